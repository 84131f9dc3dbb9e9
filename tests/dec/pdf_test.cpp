// Pdf descriptor, scoring variable and the three scorers: arithmetic cases,
// the hand-out protocol, and a differential test of every scorer against a
// plain per-frame reference written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dec/internal/pdf_score.h"
#include "dec/pdf_1frm.h"
#include "dec/pdf_4frm.h"
#include "dec/pdf_std.h"
#include "dec/pdf_sub.h"

namespace {

// Builds small Gaussian mixture models in memory, scores frames against them and compares the
// integer costs with hand-worked values or with a double-precision reference. MakeDsc lays out the
// arrays, a test sets the parameters, and PdfVarAllocMemory then makes the scoring state from the
// finished descriptor. Frames pass through PdfVarNewRecognition, PdfVarInsertNewFrame until it
// reports a result, PdfVarScoresNewFrame until it returns null, and at the end
// PdfVarShiftLastFrames with the same draining. The scoring state is freed before its descriptor,
// which declaring the descriptor first ensures. Random inputs use fixed seeds, so a failure
// repeats with the same standard library. Splitting and text dumps are checked on the descriptor
// alone.
template <class T>
T* Alloc(size_t n) {
  return static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
}

// A descriptor of nbGauss Gaussians and one pdf per entry of `comps`, each a
// list of {gauss, logW}. Parameters are zero; the caller fills them.
struct Comp {
  int32_t gauss;
  int32_t logW;
};

// All pdfs share three flat component arrays, and each mixture points at its own slice. For comps
// of sizes 2, 1 and 3 the slices start at 0, 2 and 3. Tests rely on this layout when they write
// compCount, means or precs by flat index, with Gaussian g's coefficients at g * n up to g * n + n
// - 1.
PdfDsc* MakeDsc(uint32_t n, uint32_t nbGauss, const std::vector<std::vector<Comp>>& comps) {
  PdfDsc* d = PdfDscAllocMemory();
  d->nbCoef = n;
  d->norm = Alloc<CoefNorm>(n);
  // The entries are the used flag, a and b. With a = 0, b = 1 and the scale of 1 set below, a
  // frame value x normalises to -x / 65536, so tests that need a particular y overwrite them.
  for (uint32_t c = 0; c < n; ++c) d->norm[c] = {1, 0.0f, 1.0f};
  d->nbGauss = nbGauss;
  d->gauss = Alloc<PdfGauss>(nbGauss);
  d->nbMeans = d->nbPrecs = n * nbGauss;
  d->means = Alloc<float>(n * nbGauss);
  d->precs = Alloc<float>(n * nbGauss);
  for (uint32_t g = 0; g < nbGauss; ++g) {
    d->gauss[g].mean = d->means + g * n;
    d->gauss[g].prec = d->precs + g * n;
    // The count equals the index so that the splitting test can choose which Gaussians reach a
    // threshold.
    d->gauss[g].count = static_cast<int32_t>(g);
  }
  uint32_t total = 0;
  for (const auto& p : comps) total += static_cast<uint32_t>(p.size());
  d->nbComp = total;
  d->compGauss = Alloc<int32_t>(total);
  d->compLogW = Alloc<int32_t>(total);
  d->compCount = Alloc<int32_t>(total);
  d->nbPdf = static_cast<uint32_t>(comps.size());
  d->pdfs = Alloc<PdfMixture>(comps.size());
  // `at` runs on across pdfs. The slice pointers are taken before the inner loop advances it, so
  // they mark the first component of this pdf.
  uint32_t at = 0;
  for (size_t i = 0; i < comps.size(); ++i) {
    PdfMixture& m = d->pdfs[i];
    m.nbComp = static_cast<uint32_t>(comps[i].size());
    m.gaussIdx = d->compGauss + at;
    m.logW = d->compLogW + at;
    m.counts = d->compCount + at;
    for (const Comp& c : comps[i]) {
      d->compGauss[at] = c.gauss;
      d->compLogW[at] = c.logW;
      d->compCount[at] = 1;
      ++at;
    }
  }
  d->scale = 1.0f;
  // Wide enough that clipping stays out of the way unless a test lowers it.
  d->clip = 1e9f;
  return d;
}

// ------------------------------------------------------------ reference
// The costs written out plainly, frame by frame.

std::vector<float> RefNormalise(const PdfDsc* d, const float* x) {
  std::vector<float> y(d->nbCoef);
  for (uint32_t c = 0; c < d->nbCoef; ++c) {
    // Double arithmetic keeps the product and the difference from being rounded to float before
    // the clip. With a = 100, b = 2, scale = 0.5 and x = 30, prod is 15, t is 100 - 30 = 70 and y
    // is 70 / 65536.
    double prod = static_cast<double>(x[c]) * static_cast<double>(d->scale);
    double t = static_cast<double>(d->norm[c].a) - prod * static_cast<double>(d->norm[c].b);
    // The clip applies to t before the division by 65536, so the limits on y are clip / 65536
    // either way. A NaN fails both comparisons and passes through unclipped.
    if (t > static_cast<double>(d->clip)) t = d->clip;
    if (t < -static_cast<double>(d->clip)) t = -static_cast<double>(d->clip);
    y[c] = static_cast<float>(t / 65536.0);
  }
  return y;
}

// Converting a double outside the int32_t range is undefined in C++, so the limits are tested
// before the cast. NaN joins the upper limit, which makes an undefined sum the dearest possible
// cost. Values in range drop their fraction toward zero: 12.9 gives 12 and -3.7 gives -3.
int32_t RefTrunc(double v) {
  if (std::isnan(v) || v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::trunc(v));
}

int32_t RefGauss(const PdfDsc* d, uint32_t g, const std::vector<float>& y) {
  const PdfGauss& gs = d->gauss[g];
  double s = 0.0;
  // The loop order is part of the expected result: double addition rounds at each step, so summing
  // upwards can give another integer cost. A signed index is needed to let the loop end below 0.
  for (int c = static_cast<int>(d->nbCoef) - 1; c >= 0; --c) {
    double t = static_cast<double>(y[c]) * gs.prec[c] + gs.mean[c];
    s = s + t * t;
  }
  // The constant is added before truncation, so fractions of the scaled sum and of the constant
  // can combine into a whole unit.
  return RefTrunc(s / 4096.0 + gs.constant);
}

int32_t RefPdf(const PdfDsc* d, uint32_t p, const std::vector<float>& y) {
  const PdfMixture& m = d->pdfs[p];
  // 64 bits hold INT32_MAX minus a negative weight, for example 2147483647 + 100, without
  // overflow. Starting from INT64_MAX makes a mixture without components cost INT32_MAX after the
  // clamp.
  int64_t best = INT64_MAX;
  for (int k = static_cast<int>(m.nbComp) - 1; k >= 0; --k) {
    int64_t v = static_cast<int64_t>(RefGauss(d, m.gaussIdx[k], y)) - m.logW[k];
    if (v < best) best = v;
  }
  // The clamp comes after the minimum over components. Clamping inside the loop would not change
  // the minimum, but subtracting the weight in 32 bits would overflow.
  if (best > INT32_MAX) return INT32_MAX;
  if (best < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(best);
}

// ------------------------------------------------------------ arithmetic

struct FreeDsc {
  void operator()(PdfDsc* d) const { PdfDscFreeMemory(d); }
};
using DscPtr = std::unique_ptr<PdfDsc, FreeDsc>;
struct FreeVar {
  void operator()(PdfVar* v) const { PdfVarFreeMemory(v); }
};
using VarPtr = std::unique_ptr<PdfVar, FreeVar>;

// One frame through the eager one-frame scorer; the pdf costs.
std::vector<int32_t> ScoreOnce(PdfDsc* d, const std::vector<float>& x) {
  // Block 1 in mode 1 makes a frame ready as soon as it is inserted, with all pdf costs computed
  // at hand-out.
  VarPtr v(PdfVarAllocMemory(d, 1, 1));
  PdfVarNewRecognition(v.get());
  EXPECT_EQ(PdfVarInsertNewFrame(v.get(), x.data()), 1);
  int32_t* costs = PdfVarScoresNewFrame(v.get());
  // The costs are copied into the returned vector before v is freed at the end of the function.
  return std::vector<int32_t>(costs, costs + d->nbPdf);
}

TEST(PdfArithmetic, GaussianCostCases) {
  // One coefficient, y = 1.0 exactly (a = 65536, b = 0), one one-component pdf.
  struct Case {
    const char* name;
    float prec, mean, constant;
    int32_t logW;
    int32_t expected;
  };
  // Since y is 1, each expected cost is trunc((prec + mean)^2 / 4096 + constant) - logW, saturated
  // to 32 bits. For 63.99 the square is about 4094.7, which scales to 0.9997 and truncates to 0,
  // while 64 gives exactly 1. A log weight of -5 raises a cost of 10 to 15.
  const Case cases[] = {
      {"truncation of 12.9", 0.0f, 0.0f, 12.9f, 0, 12},
      {"-0.5 truncates to 0", 0.0f, 0.0f, -0.5f, 0, 0},
      {"negative cost toward zero", 0.0f, 0.0f, -3.7f, 0, -3},
      {"frame at the centre costs its constant", 3.0f, -3.0f, 7.75f, 0, 7},
      {"square scaled by 2^-12", 64.0f, 0.0f, 0.0f, 0, 1},  // 64^2 / 4096
      {"just below one unit", 63.99f, 0.0f, 0.0f, 0, 0},
      {"log weight subtracted", 0.0f, 0.0f, 10.0f, -5, 15},
      {"cost beyond 32 bits saturates", 0.0f, 0.0f, 3e9f, 0, INT32_MAX},
      {"below -2^31 saturates", 0.0f, 0.0f, -3e9f, 0, INT32_MIN},
      {"saturated cost minus a negative weight stays saturated", 0.0f, 0.0f, 3e9f, -100, INT32_MAX},
      {"huge square saturates", 1e20f, 0.0f, 0.0f, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DscPtr d(MakeDsc(1, 1, {{{0, c.logW}}}));
    // With b = 0 the input 123 drops out: t = 65536 - 123 * 0, and y = 65536 / 65536 = 1.
    d->norm[0] = {1, 65536.0f, 0.0f};
    d->precs[0] = c.prec;
    d->means[0] = c.mean;
    d->gauss[0].constant = c.constant;
    EXPECT_EQ(ScoreOnce(d.get(), {123.0f})[0], c.expected);
  }
}

TEST(PdfArithmetic, NormalisationClipsBeforeScaling) {
  struct Case {
    const char* name;
    float a, b, scale, clip, x;
    float expected;
  };
  // In the clipping rows x = 1e6, so t is +1e6 or -1e6 by the sign of b and ends at the limit of
  // the same sign. In the last row the scaled input is -8 * 0.125 = -1 and t = 0 - (-1 * 3) = 3.
  const Case cases[] = {
      {"inside the clip", 100.0f, 2.0f, 0.5f, 1000.0f, 30.0f, static_cast<float>(70.0 / 65536)},
      {"above the clip", 0.0f, -1.0f, 1.0f, 32759.0f, 1e6f, static_cast<float>(32759.0 / 65536)},
      {"below minus the clip", 0.0f, 1.0f, 1.0f, 32759.0f, 1e6f,
       static_cast<float>(-32759.0 / 65536)},
      {"scale applies before b", 0.0f, 3.0f, 0.125f, 1e9f, -8.0f, static_cast<float>(3.0 / 65536)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DscPtr d(MakeDsc(1, 1, {{{0, 0}}}));
    d->norm[0] = {0, c.a, c.b};  // the used flag does not matter
    d->scale = c.scale;
    d->clip = c.clip;
    VarPtr v(PdfVarAllocMemory(d.get(), 1, 2));
    PdfVarNewRecognition(v.get());
    PdfVarInsertNewFrame(v.get(), &c.x);
    // Normalisation happens at insertion, so the first stored coefficient can be read without
    // asking for scores. The comparison is exact: dividing by 65536 only changes the exponent of
    // these values.
    EXPECT_EQ(v->coefStore[0], c.expected);
  }
}

// The scorers' normalisation (four coefficients in vector lanes) against the
// plain form, clipped values and NaN included, for lengths around the lanes.
TEST(PdfArithmetic, LaneNormalisationMatchesPlain) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // Lengths 1 and 3 are shorter than a group of four, 4 fills one group exactly, and 7, 10 and 13
  // leave tails of 3, 2 and 1.
  for (uint32_t n : {1u, 3u, 4u, 7u, 10u, 13u}) {
    SCOPED_TRACE(n);
    DscPtr d(MakeDsc(n, 1, {{{0, 0}}}));
    for (uint32_t c = 0; c < n; ++c)
      d->norm[c] = {1, std::round(u(rng) * 4000.0f), std::round(500000.0f + u(rng) * 300000.0f)};
    d->scale = static_cast<float>(32 / 4096.0);
    d->clip = 32759.0f;
    VarPtr v(PdfVarAllocMemory(d.get(), 4, 2));
    PdfVarNewRecognition(v.get());
    for (int rep = 0; rep < 20; ++rep) {
      std::vector<float> x(n);
      for (float& e : x) e = std::round(u(rng) * 30000.0f);
      // Every fourth repetition keeps plain random input. The others put an outlier at the end, at
      // the start or in the middle, so that it falls in a tail or a full group depending on n.
      // Because b is positive here, +1e9 ends at the lower limit and -1e9 at the upper one.
      if (rep % 4 == 1) x[n - 1] = 1e9f;
      if (rep % 4 == 2) x[0] = -1e9f;
      if (rep % 4 == 3) x[n / 2] = std::numeric_limits<float>::quiet_NaN();
      std::vector<float> plain(n), lanes(n);
      PdfNormaliseFrame(d.get(), x.data(), plain.data());
      PdfNormaliseFrameW(d.get(), v->work, x.data(), lanes.data());
      // Bit for bit, but a NaN is any NaN (its sign is not kept by the
      // plain form under every compiler).
      for (uint32_t c = 0; c < n; ++c) {
        // memcmp also tells 0.0 from -0.0, which compare equal as floats.
        if (std::isnan(plain[c]))
          EXPECT_TRUE(std::isnan(lanes[c])) << "rep " << rep << " coefficient " << c;
        else
          EXPECT_EQ(0, std::memcmp(&plain[c], &lanes[c], sizeof(float)))
              << "rep " << rep << " coefficient " << c << ": " << plain[c] << " " << lanes[c];
      }
    }
  }
}

TEST(PdfArithmetic, MixtureTakesTheStrictMinimumLastToFirst) {
  // Gaussian costs 100 and 90 (constants), log weights -5 and -20.
  DscPtr d(MakeDsc(1, 2, {{{0, -5}, {1, -20}}, {{1, 0}}, {{0, 7}, {1, -3}}}));
  // The weights decide pdf 0: Gaussian 1 is cheaper by itself, but 90 + 20 = 110 loses to 100 + 5
  // = 105. In pdf 2 the two components tie at 100 - 7 and 90 + 3.
  d->gauss[0].constant = 100.0f;
  d->gauss[1].constant = 90.0f;
  std::vector<int32_t> costs = ScoreOnce(d.get(), {0.0f});
  EXPECT_EQ(costs[0], 105);  // min(105, 110)
  EXPECT_EQ(costs[1], 90);
  EXPECT_EQ(costs[2], 93);  // min(93, 93)
}

// Pdf costs beyond 32 bits saturate after the log weight, in every scorer:
// the eager four-frame scorer takes the four frames' minima together.
TEST(PdfArithmetic, MixtureSaturatesInEveryScorer) {
  // Gaussian costs: constants 3e9 (INT32_MAX), -3e9 (INT32_MIN), 50.
  DscPtr d(MakeDsc(1, 3,
                   {{{2, 0}},
                    {{0, -100}, {2, 2147483647}},
                    {{1, 100}},
                    {{1, 100}, {0, -5}, {2, -2147483647}},
                    {{0, 0}, {0, -1}}}));
  d->gauss[0].constant = 3e9f;
  d->gauss[1].constant = -3e9f;
  d->gauss[2].constant = 50.0f;
  // The entry 50 - 2147483647 still fits in 32 bits and must not be clamped. Pdf 2 falls to
  // INT32_MIN - 100 and pdf 4's smallest value is INT32_MAX itself, so they end at the lower and
  // upper limits. Pdf 3 mixes candidates beyond both ends, and the one below the range wins.
  const std::vector<int32_t> expected = {50, 50 - 2147483647, INT32_MIN, INT32_MIN, INT32_MAX};
  EXPECT_EQ(ScoreOnce(d.get(), {0.0f}), expected);
  // A block of 3 selects the general scorer and a block of 4 the four-frame scorer; ScoreOnce has
  // already covered the one-frame scorer.
  for (uint32_t block : {3u, 4u}) {
    SCOPED_TRACE(block);
    VarPtr v(PdfVarAllocMemory(d.get(), block, 1));
    PdfVarNewRecognition(v.get());
    const float x = 0.0f;
    // No frame is available until the block is full, so all insertions come before the first
    // request for scores.
    for (uint32_t f = 0; f < block; ++f) PdfVarInsertNewFrame(v.get(), &x);
    for (uint32_t f = 0; f < block; ++f) {
      int32_t* c = PdfVarScoresNewFrame(v.get());
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(std::vector<int32_t>(c, c + d->nbPdf), expected) << "frame " << f;
    }
  }
}

// The sum of squares runs from the last coefficient down to the first, in
// double. Here y = 1 on three coefficients with precisions 0, so the terms are
// the squared means 2^66, 6400 and 6400. Last to first, 6400 + 6400 = 12800 is
// more than half a unit of 2^66 (8192): S = 2^66 + 16384 and the cost is
// S * 2^-12 - 2^54 = 4. First to last, each 6400 is lost and the cost is 0.
// Every scorer, eager and lazy, gives 4 for every frame.
TEST(PdfArithmetic, CoefficientsSummedFromLastToFirst) {
  DscPtr d(MakeDsc(3, 1, {{{0, 0}}}));
  for (uint32_t c = 0; c < 3; ++c) d->norm[c] = {1, 65536.0f, 0.0f};
  d->means[0] = 8589934592.0f;  // 2^33
  d->means[1] = 80.0f;
  d->means[2] = 80.0f;
  d->gauss[0].constant = -18014398509481984.0f;  // -2^54
  // Six frames fill blocks of 1, 2 and 3 without a remainder but leave 2 over for a block of 4 and
  // 1 for a block of 5. The eager scorers thus also have to sum a partly filled block in the right
  // order.
  for (uint32_t block : {1u, 2u, 3u, 4u, 5u}) {
    for (int mode : {1, 2}) {
      SCOPED_TRACE("B=" + std::to_string(block) + " mode=" + std::to_string(mode));
      VarPtr v(PdfVarAllocMemory(d.get(), block, mode));
      const float x[3] = {0.0f, 0.0f, 0.0f};
      std::vector<int32_t> got;
      PdfVarNewRecognition(v.get());
      for (int f = 0; f < 6; ++f)
        if (PdfVarInsertNewFrame(v.get(), x))
          while (int32_t* c = PdfVarScoresNewFrame(v.get())) got.push_back(c[0]);
      // Frames still held after the last insertion come out here. Each successful shift is drained
      // before the next one, as in the decoder's protocol.
      while (PdfVarShiftLastFrames(v.get()))
        while (int32_t* c = PdfVarScoresNewFrame(v.get())) got.push_back(c[0]);
      // Comparing whole vectors checks the number of frames handed out as well as each cost.
      EXPECT_EQ(got, std::vector<int32_t>(6, 4));
    }
  }
}

// The block kernels against the per-frame form on a table of inputs,
// extreme magnitudes included, for every number of frames of a block.
TEST(PdfArithmetic, BlockKernelsMatchReference) {
  // Two groups of four Gaussians (the all-Gaussian kernels take four at a
  // time) and one left over.
  constexpr uint32_t kGauss = 9;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  // The magnitudes run from sums far below one cost unit to squares of about 1e13, whose scaled
  // sums can pass the 32-bit limit.
  const float mags[] = {1e-3f, 1.0f, 300.0f, 2047.0f * 8, 1e7f};
  for (float mag : mags) {
    for (uint32_t n : {1u, 3u, 8u, 13u}) {
      for (uint32_t block : {4u, 7u}) {
        SCOPED_TRACE(std::to_string(mag) + " n=" + std::to_string(n) +
                     " B=" + std::to_string(block));
        DscPtr d(MakeDsc(n, kGauss, {{{0, 0}}}));
        for (uint32_t i = 0; i < n * kGauss; ++i) {
          d->means[i] = std::round(u(rng) * mag);
          d->precs[i] = std::round(std::fabs(u(rng)) * mag);
        }
        for (uint32_t g = 0; g < kGauss; ++g) d->gauss[g].constant = u(rng) * 1000.0f;
        // Saturation below -2^31 and a NaN sum, in both groups of four.
        d->gauss[1].constant = -3e9f;
        // Floats near 2^31 are at least 128 apart, so this literal is stored as exactly -2^31.
        // Gaussian 6 therefore starts on the lower limit, and its sum of squares can lift it back
        // into range.
        d->gauss[6].constant = -2147483648.5f;
        // This is coefficient 0 of Gaussian 2. Its sum becomes NaN for every frame, which must
        // give INT32_MAX as in RefTrunc.
        d->means[2 * n] = std::numeric_limits<float>::quiet_NaN();
        VarPtr v(PdfVarAllocMemory(d.get(), block, 1));
        PdfVarNewRecognition(v.get());
        // The coefficients are written straight into the held frames, bypassing insertion and
        // normalisation, so y stays within half a unit of zero whatever the descriptor's norm
        // says.
        for (uint32_t f = 0; f < block; ++f)
          for (uint32_t c = 0; c < n; ++c) v->coefFrames[f][c] = u(rng) * 0.5f;
        // Checks the first h frames of Gaussian g twice: against the library's own per-frame form
        // and against this file's reference. If only the second check fails, the library's two
        // forms agree with each other but not with the plain formula.
        auto expectRef = [&](uint32_t g, uint32_t h) {
          for (uint32_t f = 0; f < h; ++f) {
            std::vector<float> y(v->coefFrames[f], v->coefFrames[f] + n);
            EXPECT_EQ(v->gaussFrames[f][g], PdfGaussCostRef(d->gauss[g], y.data(), n));
            EXPECT_EQ(v->gaussFrames[f][g], RefGauss(d.get(), g, y)) << "frame " << f;
          }
        };
        // Heights below the block size stand for the partly filled blocks that remain at the end
        // of an utterance.
        for (uint32_t h = 1; h <= block; ++h) {
          // The kernels read the transposed table coefT, not coefFrames, so the table has to be
          // rebuilt for each height before they run.
          PdfTransposeHeld(v.get(), h);
          for (uint32_t g = 0; g < kGauss; ++g) {
            PdfGaussCostBlock(d->gauss[g], v->work->coefT, n, v->work->stride, h, v->gaussFrames,
                              g);
            expectRef(g, h);
          }
          PdfGaussCostAllBlock(d.get(), v->work->coefT, v->work->stride, h, v->gaussFrames);
          for (uint32_t g = 0; g < kGauss; ++g) expectRef(g, h);
        }
        // The four-frame kernels take neither a stride nor a height, so they apply only when the
        // block is exactly four.
        if (block == 4) {
          PdfTransposeHeld(v.get(), 4);
          for (uint32_t g = 0; g < kGauss; ++g) {
            PdfGaussCostFour(d->gauss[g], v->work->coefT, n, v->gaussFrames, g);
            expectRef(g, 4);
          }
          PdfGaussCostAllFour(d.get(), v->work->coefT, v->gaussFrames);
          for (uint32_t g = 0; g < kGauss; ++g) expectRef(g, 4);
          // The four-frame transposition gives the same table.
          const std::vector<double> held(v->work->coefT, v->work->coefT + 4 * n);
          // Overwriting the table ensures that a match with `held` comes from PdfTransposeFour and
          // not from the values left by the earlier transposition.
          std::fill_n(v->work->coefT, 4 * n, -1.0);
          PdfTransposeFour(v.get());
          EXPECT_EQ(std::vector<double>(v->work->coefT, v->work->coefT + 4 * n), held);
          // The kernels on the double copies: groups of one to four
          // Gaussians in any order (a repeated one included), and all.
          const uint32_t groups[][4] = {{8, 0, 0, 0}, {3, 1, 0, 0}, {6, 2, 5, 0}, {7, 4, 0, 7}};
          // Row count - 1 of the table is used, and only its first `count` entries; the zeros
          // after them are padding. The row for three covers Gaussians 6 and 2, which hold the
          // limit constant and the NaN, and the row for four names Gaussian 7 twice.
          for (uint32_t count = 1; count <= 4; ++count) {
            // The fill removes the costs left by the previous kernel, which would otherwise
            // satisfy the checks even if this one wrote nothing.
            for (uint32_t f = 0; f < 4; ++f) std::fill_n(v->gaussFrames[f], kGauss, -7);
            const uint32_t* gi = groups[count - 1];
            PdfGaussCostFourD(v->work, v->work->coefT, n, gi, count, v->gaussFrames);
            for (uint32_t k = 0; k < count; ++k) expectRef(gi[k], 4);
          }
          for (uint32_t f = 0; f < 4; ++f) std::fill_n(v->gaussFrames[f], kGauss, -7);
          PdfGaussCostAllFourD(v->work, v->work->coefT, n, kGauss, v->gaussFrames);
          for (uint32_t g = 0; g < kGauss; ++g) expectRef(g, 4);
          // The first five only: no group of eight, one of four and one left.
          for (uint32_t f = 0; f < 4; ++f) std::fill_n(v->gaussFrames[f], kGauss, -7);
          // The count passed is smaller than the number of Gaussians in the descriptor, so the
          // kernel must stop at the given count.
          PdfGaussCostAllFourD(v->work, v->work->coefT, n, 5, v->gaussFrames);
          for (uint32_t g = 0; g < 5; ++g) expectRef(g, 4);
          // The fill value must survive just past the fifth Gaussian; frame 0 is the one checked
          // for a write beyond the end.
          EXPECT_EQ(v->gaussFrames[0][5], -7);
        }
      }
    }
  }
}

// ------------------------------------------------------------ allocation

TEST(PdfVarAlloc, ScorerAndModeByArguments) {
  DscPtr d(MakeDsc(2, 3, {{{0, 0}}, {{1, 0}, {2, 0}}}));
  struct Case {
    uint32_t block;
    int mode;
    // The block and mode expected after allocation, which can differ from the arguments.
    uint32_t b, m;
    PdfScoresNewFrameOp scores;
    PdfScoreForPdfOp score;
    PdfInsertNewFrameOp insert;
    bool oneFrame;  // NewRecognition and ShiftLastFrames of the one-frame scorer, else generic
  };
  // A requested block of 0 becomes 1. Mode 1 is kept, while 0 and 7 both become 2, the lazy mode.
  // A block of 1 takes the one-frame functions and 4 takes the four-frame scoring functions, which
  // share insertion with the general scorer used for 3 and 5.
  const Case cases[] = {
      {0, 1, 1, 1, PdfVar1FrmScoresNewFrame, PdfVar1FrmScoreForPdf, PdfVar1FrmInsertNewFrame, true},
      {1, 0, 1, 2, PdfVar1FrmScoresNewFrame, PdfVar1FrmScoreForPdf, PdfVar1FrmInsertNewFrame, true},
      {3, 2, 3, 2, PdfVarStdScoresNewFrame, PdfVarStdScoreForPdf, PdfVarStdInsertNewFrame, false},
      {4, 7, 4, 2, PdfVar4FrmScoresNewFrame, PdfVar4FrmScoreForPdf, PdfVarStdInsertNewFrame, false},
      {5, 1, 5, 1, PdfVarStdScoresNewFrame, PdfVarStdScoreForPdf, PdfVarStdInsertNewFrame, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    VarPtr v(PdfVarAllocMemory(d.get(), c.block, c.mode));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->block, c.b);
    EXPECT_EQ(v->mode, c.m);
    EXPECT_EQ(v->ScoresNewFrame, c.scores);
    EXPECT_EQ(v->ScoreForPdf, c.score);
    EXPECT_EQ(v->InsertNewFrame, c.insert);
    EXPECT_EQ(v->NewRecognition, c.oneFrame ? PdfVar1FrmNewRecognition : PdfVarStdNewRecognition);
    EXPECT_EQ(v->ShiftLastFrames,
              c.oneFrame ? PdfVar1FrmShiftLastFrames : PdfVarStdShiftLastFrames);
    // Each store is one contiguous array with a row per frame. The rows are 2 coefficients, 3
    // Gaussians and 2 pdfs wide here, so frame 2's Gaussian costs start at offset 6.
    for (uint32_t k = 0; k < c.b; ++k) {
      EXPECT_EQ(v->coefFrames[k], v->coefStore + k * 2);
      EXPECT_EQ(v->gaussFrames[k], v->gaussStore + k * 3);
      EXPECT_EQ(v->pdfFrames[k], v->pdfStore + k * 2);
    }
  }
  EXPECT_EQ(PdfVarFreeMemory(nullptr), nullptr);
  EXPECT_EQ(PdfDscFreeMemory(nullptr), 0);
}

TEST(PdfVarAlloc, EmptyDescriptorArrays) {
  // No Gaussians and no pdfs: zero-size arrays are valid allocations.
  PdfDsc* d = PdfDscAllocMemory();
  VarPtr v(PdfVarAllocMemory(d, 3, 2));
  EXPECT_NE(v, nullptr);
  // Released by hand because d is a raw pointer freed on the next line; left to the end of the
  // scope, v would outlive its descriptor.
  v.reset();
  PdfDscFreeMemory(d);
}

// ------------------------------------------------------------ protocol

// A one-coefficient model whose pdf 0 cost tells which frame was scored.
struct Tagged {
  // Squaring makes the frames distinguishable: frame value 3 gives y = 3, then (64 * 3)^2 / 4096 =
  // 36864 / 4096 = 9. A skipped, repeated or reordered frame shows up in the list of costs.
  DscPtr d;
  Tagged() : d(MakeDsc(1, 1, {{{0, 0}}})) {
    d->norm[0] = {1, 0.0f, -65536.0f};  // y = x
    d->precs[0] = 64.0f;                // pdf 0 costs (64 y)^2 / 4096 = x^2
  }
};

// Runs the decoder's protocol; returns pdf 0 cost per handed-out frame and
// the results of the insertions and shifts.
struct Trace {
  std::vector<int32_t> pdf0;
  std::string steps;  // per call: I0/I1 insertion, S frame handed out, s shift 1, e end
};

Trace Drive(PdfVar* v, const std::vector<float>& frames) {
  Trace t;
  // Clears what an earlier run left in v, so the same variable can be driven again.
  PdfVarNewRecognition(v);
  auto drain = [&] {
    // A null result ends the hand-out. An eager block gives several frames in a row here, a lazy
    // one a single frame.
    while (int32_t* c = PdfVarScoresNewFrame(v)) {
      t.pdf0.push_back(c[0]);
      t.steps += 'S';
    }
  };
  for (float x : frames) {
    int r = PdfVarInsertNewFrame(v, &x);
    t.steps += r ? "I1" : "I0";
    if (r) drain();
  }
  // A shift returning 0 ends the utterance. With no frames inserted, the first call already
  // returns 0 and the trace is just "e".
  while (PdfVarShiftLastFrames(v)) {
    t.steps += 's';
    drain();
  }
  t.steps += 'e';
  return t;
}

TEST(PdfVarProtocol, HandOutOrder) {
  struct Case {
    const char* name;
    uint32_t block;
    int mode;
    int frames;
    const char* steps;
  };
  // In lazy mode a full block hands out its oldest frame and then one per insertion, keeping B - 1
  // frames for the shifts: six frames with B = 4 give three during insertion and three during
  // shifting. In eager mode a full block is handed out whole, and one shift releases the
  // remainder: seven frames with B = 5 give five and then two.
  const Case cases[] = {
      {"lazy B=4 six frames", 4, 2, 6, "I0I0I0I1SI1SI1SsSsSsSe"},
      {"lazy B=4 two frames", 4, 2, 2, "I0I0sSsSe"},
      {"lazy B=4 three frames", 4, 2, 3, "I0I0I0sSsSsSe"},
      {"eager B=4 six frames", 4, 1, 6, "I0I0I0I1SSSSI0I0sSSe"},
      {"lazy B=1", 1, 2, 3, "I1SI1SI1Se"},
      {"eager B=1", 0, 1, 2, "I1SI1Se"},
      {"lazy B=3 five frames", 3, 2, 5, "I0I0I1SI1SI1SsSsSe"},
      {"eager B=5 seven frames", 5, 1, 7, "I0I0I0I0I1SSSSSI0I0sSSe"},
      {"lazy B=2 no frame", 2, 2, 0, "e"},
  };
  Tagged tg;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VarPtr v(PdfVarAllocMemory(tg.d.get(), c.block, c.mode));
    std::vector<float> frames;
    std::vector<int32_t> expected;
    // Values start at 1, so every expected cost is positive and differs from the others.
    for (int i = 1; i <= c.frames; ++i) {
      frames.push_back(static_cast<float>(i));
      expected.push_back(i * i);
    }
    Trace t = Drive(v.get(), frames);
    EXPECT_EQ(t.steps, c.steps);
    EXPECT_EQ(t.pdf0, expected);
    // A second recognition on the same state starts afresh.
    Trace again = Drive(v.get(), frames);
    EXPECT_EQ(again.pdf0, expected);
  }
}

TEST(PdfVarProtocol, LazyArrayHoldsOnlyPdfZeroUntilAsked) {
  DscPtr d(MakeDsc(1, 2, {{{0, 0}}, {{1, 0}}, {{0, 1}, {1, 2}}}));
  d->gauss[0].constant = 10.0f;
  d->gauss[1].constant = 20.0f;
  for (uint32_t block : {1u, 3u, 4u}) {
    SCOPED_TRACE(block);
    VarPtr v(PdfVarAllocMemory(d.get(), block, 2));
    PdfVarNewRecognition(v.get());
    float x = 0.0f;
    int r = 0;
    for (uint32_t i = 0; i < block; ++i) r = PdfVarInsertNewFrame(v.get(), &x);
    ASSERT_EQ(r, 1);
    int32_t* c = PdfVarScoresNewFrame(v.get());
    ASSERT_NE(c, nullptr);
    // Pdf 0 is computed as part of the hand-out, and -1 marks a pdf that has not been asked for.
    EXPECT_EQ(c[0], 10);
    EXPECT_EQ(c[1], -1);
    EXPECT_EQ(c[2], -1);
    // Pdf 2 costs min(10 - 1, 20 - 2) = 9. The call also stores the result in the handed-out
    // array, and leaves the entry of pdf 1 alone.
    EXPECT_EQ(PdfVarScoreForPdf(v.get(), 2), 9);
    EXPECT_EQ(c[2], 9);
    EXPECT_EQ(c[1], -1);
    // In lazy mode a full block gives one frame; the next needs another insertion or a shift.
    EXPECT_EQ(PdfVarScoresNewFrame(v.get()), nullptr);
  }
}

// ------------------------------------------------------------ differential

DscPtr RandomDsc(std::mt19937& rng) {
  // All draws come from the caller's generator, so adding, removing or reordering one changes
  // every model and frame that follows.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const uint32_t n = static_cast<uint32_t>(pick(1, 10));
  const uint32_t nbGauss = static_cast<uint32_t>(pick(1, 40));
  const int nbPdf = pick(1, 25);
  std::vector<std::vector<Comp>> comps(static_cast<size_t>(nbPdf));
  for (auto& p : comps) {
    int k = pick(1, 4);
    // Components are drawn independently, so a Gaussian can occur in several pdfs and more than
    // once in the same pdf.
    for (int i = 0; i < k; ++i) p.push_back({pick(0, static_cast<int>(nbGauss) - 1), pick(-60, 5)});
  }
  DscPtr d(MakeDsc(n, nbGauss, comps));
  for (uint32_t c = 0; c < n; ++c)
    d->norm[c] = {1, std::round(u(rng) * 4000.0f), std::round(500000.0f + u(rng) * 300000.0f)};
  d->scale = static_cast<float>(32 / 4096.0);
  d->clip = 32759.0f;
  for (uint32_t i = 0; i < n * nbGauss; ++i) {
    d->precs[i] = std::round(2047.0f * (1.0f + 3.0f * std::fabs(u(rng))));
    d->means[i] = std::round(u(rng) * 800.0f);
  }
  // A caller treats a cost of 0 or less as not yet computed, since the placeholder is -1. Genuine
  // costs in that range are therefore asked for again, and the repeated request must give the same
  // value.
  for (uint32_t g = 0; g < nbGauss; ++g)
    // A few Gaussians get a negative constant, so that true costs of 0 or
    // less occur and are recomputed on demand.
    d->gauss[g].constant = pick(0, 9) == 0 ? -1e6f : std::round(u(rng) * 50.0f + 60.0f);
  return d;
}

TEST(PdfDifferential, EveryScorerMatchesReference) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int iter = 0; iter < 60; ++iter) {
    DscPtr d = RandomDsc(rng);
    // Zero frames is a valid draw, and up to 11 leaves partly filled blocks of many sizes.
    const int nbFrames = std::uniform_int_distribution<int>(0, 11)(rng);
    std::vector<std::vector<float>> frames(static_cast<size_t>(nbFrames));
    for (auto& f : frames) {
      f.resize(d->nbCoef);
      for (float& v : f) v = std::round(u(rng) * 30000.0f);
      if (u(rng) > 0.8f) f[0] = 1e9f;  // clipped
    }
    // Reference: every pdf of every frame.
    std::vector<std::vector<int32_t>> ref;
    for (const auto& f : frames) {
      std::vector<float> y = RefNormalise(d.get(), f.data());
      std::vector<int32_t> row;
      for (uint32_t p = 0; p < d->nbPdf; ++p) row.push_back(RefPdf(d.get(), p, y));
      ref.push_back(row);
    }
    // Blocks 0 and 1 reach the one-frame scorer, 4 the four-frame scorer, and 2, 3 and 5 the
    // general one.
    for (uint32_t block = 0; block <= 5; ++block) {
      for (int mode : {1, 2}) {
        SCOPED_TRACE("iter " + std::to_string(iter) + " B=" + std::to_string(block) +
                     " mode=" + std::to_string(mode));
        VarPtr v(PdfVarAllocMemory(d.get(), block, mode));
        ASSERT_NE(v, nullptr);
        // The choice of pdfs has its own generator, so asking draws nothing from the one that
        // makes the models. The seed leaves out the mode, which gives both modes the same choices.
        std::mt19937 ask(static_cast<uint32_t>(iter * 31 + block));
        size_t out = 0;
        auto take = [&](int32_t* c) {
          // Guards the lookup in ref when a scorer hands out too many frames. The assertion
          // returns from this lambda only, not from the whole test.
          ASSERT_LT(out, ref.size());
          const auto& r = ref[out];
          // Checked before any request is made, because pdf 0 must be present in both modes at
          // hand-out.
          EXPECT_EQ(c[0], r[0]);
          for (uint32_t p = 0; p < d->nbPdf; ++p) {
            // Drawn for each pdf in both modes; about two thirds are asked for, and the others
            // show whether a request fills entries it should leave alone.
            bool asked = ask() % 3 != 0;
            if (mode == 1) {
              EXPECT_EQ(c[p], r[p]) << "pdf " << p;
              if (c[p] <= 0) {
                EXPECT_EQ(v->ScoreForPdf(v.get(), p), r[p]) << "pdf " << p;
              }
            } else if (asked) {
              // As the decoder does: ask only when not computed yet.
              int32_t got = c[p] <= 0 ? v->ScoreForPdf(v.get(), p) : c[p];
              EXPECT_EQ(got, r[p]) << "pdf " << p;
              // The array must hold the same cost afterwards, so that later readers need no second
              // request.
              EXPECT_EQ(c[p], r[p]) << "pdf " << p;
            } else if (p != 0) {
              EXPECT_EQ(c[p], -1) << "pdf " << p;
            }
          }
          ++out;
        };
        // The second pass meets arrays filled by the first, so costs left over would show up as
        // entries that are not -1. The generator is not reseeded, so other pdfs are asked for this
        // time.
        for (int rep = 0; rep < 2; ++rep) {
          out = 0;
          PdfVarNewRecognition(v.get());
          for (const auto& f : frames)
            if (PdfVarInsertNewFrame(v.get(), f.data()))
              while (int32_t* c = PdfVarScoresNewFrame(v.get())) take(c);
          while (PdfVarShiftLastFrames(v.get()))
            while (int32_t* c = PdfVarScoresNewFrame(v.get())) take(c);
          // Catches frames that were never handed out, which the checks inside `take` cannot see.
          EXPECT_EQ(out, frames.size());
        }
      }
    }
  }
}

// ------------------------------------------------------------ splitting

TEST(PdfSplit, SplitsGaussiansAtOrAboveTheCount) {
  // Gaussian counts are their indices (0, 1, 2, 3). Pdf 0 has two components.
  auto make = [] {
    DscPtr d(MakeDsc(2, 4, {{{1, -3}, {2, 0}}, {{1, -10}, {3, -4}}, {{2, 0}}}));
    // Old Gaussian g has means 2g and 2g + 1 and precisions 100 + 2g and 101 + 2g, so a copied
    // value tells which Gaussian it came from.
    for (uint32_t i = 0; i < 8; ++i) {
      d->means[i] = static_cast<float>(i);
      d->precs[i] = static_cast<float>(100 + i);
    }
    for (uint32_t g = 0; g < 4; ++g) d->gauss[g].constant = static_cast<float>(g) + 0.5f;
    // Static storage keeps the name valid after the lambda has returned the descriptor.
    static char name[] = "g";
    for (uint32_t g = 0; g < 4; ++g) d->gauss[g].name = name;
    // Flat indices 2 and 3 are the two components of pdf 1, since pdf 0 takes 0 and 1.
    d->compCount[2] = 5;
    d->compCount[3] = 4;
    return d;
  };
  {
    SCOPED_TRACE("nothing split");
    DscPtr d = make();
    // No Gaussian reaches a count of 100, yet the descriptor is still rebuilt: pdf 0 is reduced to
    // one component with log weight 0, and old Gaussian 0 gives way to the one made for pdf 0.
    // This is why nbComp falls from 5 to 4 while nbGauss stays 4.
    EXPECT_EQ(PdfDscSplitFunc(d.get(), 100, 1.0f, 8), 0);
    ASSERT_EQ(d->nbGauss, 4u);
    EXPECT_EQ(d->nbComp, 1u + 2u + 1u);
    EXPECT_EQ(d->nbMeans, 8u);
    EXPECT_EQ(d->pdfs[0].nbComp, 1u);
    EXPECT_EQ(d->pdfs[0].gaussIdx[0], 0);
    EXPECT_EQ(d->pdfs[0].logW[0], 0);
    // New Gaussian 0 is a copy of pdf 0's first component's Gaussian (1).
    EXPECT_EQ(d->gauss[0].mean[0], 2.0f);
    EXPECT_EQ(d->gauss[0].constant, 1.5f);
    // Gaussians that were not split lose their names; the next case shows that the halves of a
    // split one have a name.
    for (uint32_t g = 0; g < 4; ++g) EXPECT_EQ(d->gauss[g].name, nullptr);
    EXPECT_EQ(d->gauss[3].mean[1], 7.0f);
    EXPECT_EQ(d->pdfs[1].nbComp, 2u);
    EXPECT_EQ(d->pdfs[1].logW[0], -10);
    EXPECT_EQ(d->pdfs[1].counts[0], 5);
  }
  {
    SCOPED_TRACE("count 2 and 3 split, perturbation 0");
    DscPtr d = make();
    // The threshold is inclusive: Gaussian 2 with count 2 is split along with Gaussian 3. The
    // return value is the number of Gaussians split, not the new total.
    EXPECT_EQ(PdfDscSplitFunc(d.get(), 2, 0.0f, 8), 2);
    // New Gaussians: 0, old 1 -> 1, old 2 -> 2,3, old 3 -> 4,5.
    ASSERT_EQ(d->nbGauss, 6u);
    EXPECT_EQ(d->nbMeans, 12u);
    // With perturbation 0 both halves keep old Gaussian 2's first mean, 2 * 2 = 4.
    EXPECT_EQ(d->gauss[2].mean[0], 4.0f);
    EXPECT_EQ(d->gauss[3].mean[0], 4.0f);
    EXPECT_NE(d->gauss[2].name, nullptr);
    EXPECT_EQ(d->gauss[1].name, nullptr);
    EXPECT_EQ(d->gauss[5].prec[1], 107.0f);
    // Pdf 1: {old 1, -10, 5} kept; {old 3, -4, 4} -> two of -4-6 and count 2.
    const PdfMixture& m = d->pdfs[1];
    ASSERT_EQ(m.nbComp, 3u);
    EXPECT_EQ(m.gaussIdx[0], 1);
    EXPECT_EQ(m.logW[0], -10);
    EXPECT_EQ(m.counts[0], 5);
    EXPECT_EQ(m.gaussIdx[1], 4);
    EXPECT_EQ(m.gaussIdx[2], 5);
    EXPECT_EQ(m.logW[1], -10);  // log 2 * 8 = 5.545 -> 6
    // floor(4 * 0.5 + 0.5) = 2; an odd count rounds up, so the two halves of 5 get 3 each.
    EXPECT_EQ(m.counts[1], 2);
    EXPECT_EQ(d->pdfs[2].nbComp, 2u);
    EXPECT_EQ(d->pdfs[2].gaussIdx[0], 2);
    EXPECT_EQ(d->pdfs[2].counts[0], 1);  // floor(1 * 0.5 + 0.5)
    EXPECT_EQ(d->nbComp, 1u + 3u + 2u);
  }
  {
    SCOPED_TRACE("count 5 halves to 3, perturbation moves means apart");
    DscPtr d = make();
    // The first draw displaces coefficient 0 of old Gaussian 1 (mean 2) by
    // 2 * (R - 1073741823) * 2^-31.
    std::srand(1);
    const double d0 = 2.0 * (static_cast<double>(std::rand()) - 1073741823.0) / 2147483648.0;
    // The generator is reseeded so that the split draws the same first value as the prediction
    // above. Any other call to rand before that draw would break the exact comparisons of a[0] and
    // b[0].
    std::srand(1);
    EXPECT_EQ(PdfDscSplitFunc(d.get(), 1, 2.0f, 8), 3);
    const PdfMixture& m = d->pdfs[1];
    ASSERT_EQ(m.nbComp, 4u);
    EXPECT_EQ(m.counts[0], 3);
    EXPECT_EQ(m.counts[1], 3);
    EXPECT_EQ(m.logW[0], -16);
    const float* a = d->gauss[m.gaussIdx[0]].mean;
    const float* b = d->gauss[m.gaussIdx[1]].mean;
    EXPECT_EQ(a[0], static_cast<float>(2.0 + d0));
    EXPECT_EQ(b[0], static_cast<float>(2.0 - d0));
    for (int c = 0; c < 2; ++c) {
      // The two halves move by opposite amounts, so their sum stays twice the old mean of 2 + c.
      EXPECT_FLOAT_EQ(a[c] + b[c], 2.0f * (2.0f + c));
      // With RAND_MAX = 2^31 - 1, a displacement is at most 2 * 2^30 / 2^31 = 1 in size, and the
      // halves end at most 2 apart.
      EXPECT_LE(std::fabs(a[c] - b[c]), 2.0f);
    }
  }
}

// ------------------------------------------------------------ dumps

std::string Capture(const std::function<void(FILE*)>& f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  f(out);
  // Closing the stream flushes it and gives buf and len their final values, so the string is built
  // only afterwards. The buffer comes from malloc and belongs to the caller, even when nothing was
  // written.
  std::fclose(out);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST(PdfDump, RawAndReadableForms) {
  // The raw dump prints a log weight as unsigned 32 bits, so -8 appears as 2^32 - 8 = 4294967288
  // in the expected text.
  DscPtr d(MakeDsc(2, 1, {{{0, -8}}}));
  static char name[] = "aa";
  d->gauss[0].name = name;
  d->pdfs[0].name = name;
  d->gauss[0].count = 7;
  d->pdfs[0].count = 9;
  d->compCount[0] = 3;
  d->means[0] = -12.0f;
  d->means[1] = 5.0f;
  d->precs[0] = 2047.0f;
  d->precs[1] = 4094.0f;
  d->gauss[0].constant = 50.0f;
  EXPECT_EQ(Capture([&](FILE* f) { PdfDscDumpOneGauss(d.get(), f, 0, 1, 0, 0, 0, 0); }),
            "gauss :        0 : aa               :        7 :       -12        5:     2047     4094"
            " :       50\n");
  EXPECT_EQ(Capture([&](FILE* f) { PdfDscDumpOnePdf(d.get(), f, 0, 1, 1, 0, 0, 0, 0); }),
            "pdf :        0 : aa               :        9 :        1\n"
            "aa               :   0 :        3 : 4294967288\n");
  // Here each component line also carries the dump of its Gaussian, which the earlier single-pdf
  // call left out.
  std::string withGauss = Capture([&](FILE* f) { PdfDscDumpPdf(d.get(), f, 1, 0, 0, 0, 0, 0); });
  EXPECT_EQ(withGauss,
            "pdf :        0 : aa               :        9 :        1\n"
            "aa               :   0 :        3 : 4294967288 : gauss :        0 : aa               :"
            "        7 :       -12        5:     2047     4094 :       50\n");
  // Readable form: mean / (yScale * prec) * 65536, precScale / prec, and the
  // constant less n * logScale * ln(normBase), over logScale.
  std::string readable =
      Capture([&](FILE* f) { PdfDscDumpGauss(d.get(), f, 0, 4095, 2047, 8, 8); });
  char expect[256];
  // The expected numbers come from the same formulas and widths as the dump. The precisions give
  // 2047 / 2047 = 1 and 2047 / 4094 = 0.5; the constant is 50 - 16 * ln 8 = 16.73, rounded to 17
  // and divided by 8.
  std::snprintf(expect, sizeof expect,
                "gauss : %8u : %-16s : %8u : %6.2f%6.2f : %6.3g%6.3g : %6.3g\n", 0u, "aa", 7u,
                -12.0 / (4095.0 * 2047.0) * 65536, 5.0 / (4095.0 * 4094.0) * 65536, 1.0, 0.5,
                std::floor(50.0 - 2 * 8 * std::log(8.0) + 0.5) / 8);
  EXPECT_EQ(readable, expect);
  std::string pdfReadable =
      Capture([&](FILE* f) { PdfDscDumpOnePdf(d.get(), f, 0, 0, 1, 4095, 2047, 8, 8); });
  std::snprintf(expect, sizeof expect, "aa               :   0 :        3 : %6.3f\n",
                std::exp(-1.0));
  // The stored weight -8 over the log scale 8 is -1, printed as exp(-1) = 0.368. Only this
  // component line is compared; the header line is left open.
  EXPECT_NE(pdfReadable.find(expect), std::string::npos);
  EXPECT_EQ(Capture([&](FILE*) { PdfDscDumpGauss(d.get(), nullptr, 1, 0, 0, 0, 0); }), "");
}

}  // namespace
