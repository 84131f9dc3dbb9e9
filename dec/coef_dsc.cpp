/*
 * Keeps a sliding history of input frames and computes each output frame from it as weighted sums.
 * A CoefVar borrows its descriptor, which must outlive it. CoefVarNewRecognition restarts the
 * stream, then CoefVarNewFrame runs once per input frame.
 */
#include "dec/coef_dsc.h"

#include <cstdlib>
#include <cstring>

#include "dec/internal/mkv_alloc.h"

CoefDsc* CoefDscAllocMemory() { return static_cast<CoefDsc*>(std::calloc(1, sizeof(CoefDsc))); }

int CoefDscFreeMemory(CoefDsc* dsc) {
  if (dsc == nullptr) return 0;
  std::free(dsc->pairs);
  std::free(dsc->outputs);
  std::free(dsc);
  return 0;
}

CoefVar* CoefVarAllocMemory(const CoefDsc* dsc) {
  CoefVar* var = MkvCalloc<CoefVar>(1);
  if (var == nullptr) return nullptr;
  var->dsc = dsc;
  var->history = MkvCalloc<float>(dsc->histLen);
  var->output = MkvCalloc<float>(dsc->nbOut);
  if (var->history == nullptr || var->output == nullptr) {
    // The record came zero-filled, so an array that failed to allocate is null, which free
    // accepts.
    CoefVarFreeMemory(var);
    return nullptr;
  }
  return var;
}

int CoefVarFreeMemory(CoefVar* var) {
  if (var == nullptr) return 0;
  std::free(var->history);
  std::free(var->output);
  std::free(var);
  return 0;
}

void CoefVarNewRecognition(CoefVar* var) {
  const CoefDsc* dsc = var->dsc;
  for (uint32_t i = 0; i < dsc->histLen; ++i) var->history[i] = 0.0f;
  for (uint32_t o = 0; o < dsc->nbOut; ++o) var->output[o] = 0.0f;
  var->framesIn = 0;
  var->framesOut = 0;
}

uint32_t CoefVarNewFrame(CoefVar* var, const int16_t* frame) {
  const CoefDsc* dsc = var->dsc;
  const uint32_t nIn = dsc->nbIn;
  const uint32_t len = dsc->histLen;
  float* hist = var->history;
  // The oldest frame's values fall off the end; the new frame goes in front.
  if (len > nIn) std::memmove(hist + nIn, hist, (len - nIn) * sizeof(float));
  // With nbIn 2 and histLen 6, the older values now sit at 2 to 5 and the frame fills 0 and 1.
  for (uint32_t k = 0; k < nIn && k < len; ++k) hist[k] = static_cast<float>(frame[k]);
  ++var->framesIn;
  // With a window of 3, the first two calls return 0 and leave the output untouched; the third
  // returns 1.
  if (var->framesIn < dsc->window) return var->framesOut;
  for (uint32_t o = 0; o < dsc->nbOut; ++o) {
    const CoefOutput& out = dsc->outputs[o];
    double sum = 0.0;
    for (int32_t i = 0; i < out.nbPairs; ++i) {
      const CoefPair& p = out.firstPair[i];
      sum += static_cast<double>(hist[p.index]) * static_cast<double>(p.weight);
    }
    var->output[o] = static_cast<float>(sum);
  }
  return ++var->framesOut;
}
