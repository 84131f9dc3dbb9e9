// Coefficient window: turns input frames of signed 16-bit coefficients into
// output frames, each output coefficient being a weighted sum of values taken
// from the last few input frames (model's coefficient conversion table).
//
// CoefDsc is built once from the model and owned by the model descriptor;
// CoefVar is the per-decoder state (recent input frames, last output frame).
// Arrays are C library heap blocks, released with free.
#pragma once

#include <cstdint>

// One term of an output coefficient: history[index] * weight.
struct CoefPair {
  uint32_t index;  // history index j * nbIn + k: coefficient k, j frames back
  float weight;
};

// One output coefficient: nbPairs terms from firstPair.
struct CoefOutput {
  int32_t nbPairs;
  CoefPair* firstPair;
};

struct CoefDsc {
  uint32_t nbIn;        // coefficients per input frame, I
  uint32_t nbOut;       // output coefficients per output frame
  uint32_t nbBefore;    // context frames before the current one (informative)
  uint32_t nbAfter;     // context frames after it (informative)
  uint32_t window;      // nbBefore + nbAfter + 1, W
  uint32_t histLen;     // input values kept, L (L >= I, every index < L)
  CoefPair* pairs;      // all pairs, output coefficient after output coefficient
  CoefOutput* outputs;  // nbOut entries
};

struct CoefVar {
  const CoefDsc* dsc;  // not owned
  uint32_t framesIn;   // input frames since the last new recognition
  uint32_t framesOut;  // output frames since the last new recognition
  float* history;      // L values, newest input frame first
  float* output;       // nbOut values, the last output frame
};

// A new zero-filled descriptor, or null.
CoefDsc* CoefDscAllocMemory();

// Releases the pairs, the outputs and the record (null accepted); returns 0.
int CoefDscFreeMemory(CoefDsc* dsc);

// A new window for `dsc` (history of histLen values, output of nbOut values),
// or null with nothing left allocated.
CoefVar* CoefVarAllocMemory(const CoefDsc* dsc);

// Releases the history, the output and the record, not the descriptor (null
// accepted); returns 0.
int CoefVarFreeMemory(CoefVar* var);

// Sets every history and output value to 0.0 and both frame counts to 0.
void CoefVarNewRecognition(CoefVar* var);

// Pushes one input frame of nbIn values. Returns framesOut, the number of
// output frames produced so far: 0 while the window is not full yet,
// otherwise `output` holds the frame produced by this very call (valid until
// the next call).
uint32_t CoefVarNewFrame(CoefVar* var, const int16_t* frame);
