// Coefficient window: output counts, weighted sums over the history, values
// before the start of a recognition, and resets.
#include "dec/coef_dsc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Term {
  uint32_t index;
  float weight;
};

// A descriptor of nbIn inputs, histLen values, window W, one output per list.
CoefDsc* MakeDsc(uint32_t nbIn, uint32_t histLen, uint32_t window,
                 const std::vector<std::vector<Term>>& outputs) {
  CoefDsc* d = CoefDscAllocMemory();
  d->nbIn = nbIn;
  d->histLen = histLen;
  d->window = window;
  d->nbOut = static_cast<uint32_t>(outputs.size());
  size_t total = 0;
  for (const auto& o : outputs) total += o.size();
  d->pairs = static_cast<CoefPair*>(std::calloc(total + 1, sizeof(CoefPair)));
  d->outputs = static_cast<CoefOutput*>(std::calloc(outputs.size() + 1, sizeof(CoefOutput)));
  CoefPair* p = d->pairs;
  for (size_t o = 0; o < outputs.size(); ++o) {
    d->outputs[o] = {static_cast<int32_t>(outputs[o].size()), p};
    for (const Term& t : outputs[o]) *p++ = {t.index, t.weight};
  }
  return d;
}

TEST(CoefVar, DefaultPassThrough) {
  std::vector<std::vector<Term>> outs;
  for (uint32_t k = 0; k < 8; ++k) outs.push_back({{k, 1.0f}});
  CoefDsc* d = MakeDsc(10, 10, 1, outs);
  CoefVar* v = CoefVarAllocMemory(d);
  ASSERT_NE(v, nullptr);
  CoefVarNewRecognition(v);
  const int16_t frames[3][10] = {{-32768, 32767, 1, 2, 3, 4, 5, 6, 7, 8},
                                 {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                 {0, 0, 0, 0, 0, 0, 0, -1, 100, 100}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CoefVarNewFrame(v, frames[i]), i + 1);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(v->output[k], static_cast<float>(frames[i][k]));
  }
  EXPECT_EQ(v->history[0], 0.0f);
  EXPECT_EQ(v->framesIn, 3u);
  CoefVarFreeMemory(v);
  CoefDscFreeMemory(d);
}

TEST(CoefVar, WindowOfFiveAndOlderFrames) {
  // Two inputs, five frames kept; output 0 weights coefficient 0 of history
  // frames 0..4 by 1, 10, 100, 1000, 10000; output 1 is coefficient 1 of the
  // oldest frame minus coefficient 1 of the newest, halved.
  CoefDsc* d = MakeDsc(
      2, 10, 5,
      {{{0, 1.0f}, {2, 10.0f}, {4, 100.0f}, {6, 1000.0f}, {8, 10000.0f}}, {{9, 0.5f}, {1, -0.5f}}});
  CoefVar* v = CoefVarAllocMemory(d);
  CoefVarNewRecognition(v);
  for (int16_t i = 1; i <= 4; ++i) {
    const int16_t f[2] = {i, static_cast<int16_t>(10 * i)};
    EXPECT_EQ(CoefVarNewFrame(v, f), 0u);
  }
  const int16_t f5[2] = {5, 50};
  EXPECT_EQ(CoefVarNewFrame(v, f5), 1u);
  EXPECT_EQ(v->output[0], 5.0f + 40.0f + 300.0f + 2000.0f + 10000.0f);
  EXPECT_EQ(v->output[1], (10.0f - 50.0f) / 2);
  const int16_t f6[2] = {6, 60};
  EXPECT_EQ(CoefVarNewFrame(v, f6), 2u);
  EXPECT_EQ(v->output[0], 6.0f + 50.0f + 400.0f + 3000.0f + 20000.0f);

  // After a new recognition the counts restart and the old frames are gone.
  CoefVarNewRecognition(v);
  EXPECT_EQ(v->framesIn, 0u);
  EXPECT_EQ(v->framesOut, 0u);
  CoefVarFreeMemory(v);
  CoefDscFreeMemory(d);
}

TEST(CoefVar, HistoryBeforeTheStartIsZero) {
  // Window 1 but the output reads the frame two frames back.
  CoefDsc* d = MakeDsc(1, 3, 1, {{{2, 1.0f}, {0, 0.25f}}});
  CoefVar* v = CoefVarAllocMemory(d);
  CoefVarNewRecognition(v);
  const float expected[] = {0.25f * 4, 0.25f * 8, 4.0f + 0.25f * 12, 8.0f + 0.25f * 16};
  for (int i = 0; i < 4; ++i) {
    const int16_t f[1] = {static_cast<int16_t>(4 * (i + 1))};
    EXPECT_EQ(CoefVarNewFrame(v, f), static_cast<uint32_t>(i + 1));
    EXPECT_EQ(v->output[0], expected[i]) << i;
  }
  // Sums are formed in double and rounded once: 16777217 is not a float.
  CoefDsc* e = MakeDsc(1, 1, 1, {{{0, 16777216.0f / 32767.0f}, {0, 1.0f / 32767.0f}}});
  CoefVar* w = CoefVarAllocMemory(e);
  CoefVarNewRecognition(w);
  const int16_t big[1] = {32767};
  CoefVarNewFrame(w, big);
  const double exact = 32767.0 * static_cast<float>(16777216.0f / 32767.0f) +
                       32767.0 * static_cast<float>(1.0f / 32767.0f);
  EXPECT_EQ(w->output[0], static_cast<float>(exact));
  CoefVarFreeMemory(w);
  CoefDscFreeMemory(e);
  CoefVarFreeMemory(v);
  CoefDscFreeMemory(d);
}

TEST(CoefVar, FreeAcceptsNull) {
  EXPECT_EQ(CoefVarFreeMemory(nullptr), 0);
  EXPECT_EQ(CoefDscFreeMemory(nullptr), 0);
  // An empty descriptor (no outputs, no history) still gives a window.
  CoefDsc* d = CoefDscAllocMemory();
  CoefVar* v = CoefVarAllocMemory(d);
  EXPECT_NE(v, nullptr);
  CoefVarFreeMemory(v);
  CoefDscFreeMemory(d);
}

}  // namespace
