// Arithmetic shared by the pdf scorers: frame normalisation, Gaussian cost,
// pdf cost. The plain per-frame forms (PdfGaussCostRef, PdfMixCost) define
// the costs; the block kernels compute four frames at once in vector lanes and
// gives identical integers (every lane runs the same double operations in the
// same order).
#pragma once

#include <algorithm>
#include <cstdint>

#include "dec/pdf_sub.h"

// Scorer scratch owned by a PdfVar: the held frames transposed into double
// lanes, coefficient c of frame f at c * stride + f (stride = B rounded up to
// a multiple of 4, the kernels' lane group).
//
// The four-frame kernels read the Gaussians from double copies made at the
// first new recognition of the scoring state (allocated with it; the
// descriptor is read-only from then on):
// Gaussian g's precision and mean of coefficient c at gaussPM[(g * n + c) * 2]
// and the next entry, its constant at gaussK[g]. The copies are exact, so the
// kernels run the same double operations as the per-frame form.
struct PdfVarWork {
  double* coefT;
  uint32_t stride;
  uint32_t coefTFrames;  // frames 0 .. coefTFrames-1 of coefFrames are in coefT; 0: stale
  double* gaussPM;
  double* gaussK;
  int32_t* gaussCostT;  // eager four-frame scorer: Gaussian g's four costs at 4 * g
  // The same parameters by groups of eight Gaussians (the last nbGauss % 8
  // are not in it), one lane per Gaussian: for group j and coefficient c, the
  // eight precisions at gaussPMT[(j * n + c) * 16], then the eight means.
  double* gaussPMT;
  // Lazy four-frame scorer: the components of each pdf, four per pdf (a pdf
  // of fewer repeats its first one, which leaves the minimum unchanged);
  // used only when no pdf has more than four (wideMixtures 0).
  struct Comp4 {
    int32_t gauss[4];
    int32_t logW[4];
  } * comp4;
  uint32_t wideMixtures;
  // The normalisation's a and b of each coefficient as doubles, nbCoef
  // rounded up to a multiple of 4 (zeros after the last).
  double* normA;
  double* normB;
  uint32_t copied;  // the copies above are made (PdfCopyGaussians)
};

// Fills the copies of `work` from the descriptor, once: the scorers'
// NewRecognition calls it, so that nothing reads the parameters before a
// recognition.
inline void PdfCopyGaussians(const PdfDsc* dsc, PdfVarWork* work) {
  if (work->copied != 0) return;
  work->copied = 1;
  const uint32_t n = dsc->nbCoef;
  for (uint32_t g = 0; g < dsc->nbGauss; ++g) {
    const PdfGauss& gs = dsc->gauss[g];
    double* pm = work->gaussPM + static_cast<size_t>(g) * n * 2;
    for (uint32_t c = 0; c < n; ++c) {
      pm[2 * c] = gs.prec[c];
      pm[2 * c + 1] = gs.mean[c];
    }
    work->gaussK[g] = gs.constant;
  }
  for (uint32_t c = 0; c < n; ++c) {
    work->normA[c] = dsc->norm[c].a;
    work->normB[c] = dsc->norm[c].b;
  }
  work->wideMixtures = 0;
  for (uint32_t p = 0; p < dsc->nbPdf; ++p) {
    const PdfMixture& m = dsc->pdfs[p];
    if (m.nbComp > 4) work->wideMixtures = 1;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t from = k < m.nbComp ? k : 0;
      work->comp4[p].gauss[k] = m.gaussIdx[from];
      work->comp4[p].logW[k] = m.logW[from];
    }
  }
  for (uint32_t g = 0; g < dsc->nbGauss / 8 * 8; ++g) {
    const PdfGauss& gs = dsc->gauss[g];
    double* pm = work->gaussPMT + static_cast<size_t>(g / 8) * n * 16 + g % 8;
    for (uint32_t c = 0; c < n; ++c) {
      pm[16 * c] = gs.prec[c];
      pm[16 * c + 8] = gs.mean[c];
    }
  }
}

// Truncation toward zero into 32 bits, saturating out-of-range values (and
// NaN, taken as the worst cost).
inline int32_t PdfTruncCost(double v) {
  if (v >= 2147483648.0) return INT32_MAX;
  if (v > -2147483649.0) return static_cast<int32_t>(v);
  if (v != v) return INT32_MAX;
  return INT32_MIN;
}

// Gaussian cost minus log weight, saturating in 32 bits.
inline int32_t PdfCompValue(int32_t gaussCost, int32_t logW) {
  int64_t v = static_cast<int64_t>(gaussCost) - logW;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// y[c] = clamp(a - x[c] * scale * b, -clip, clip) * 2^-16, rounded to float.
inline void PdfNormaliseFrame(const PdfDsc* dsc, const float* x, float* y) {
  const double scale = dsc->scale;
  const double clip = dsc->clip;
  const CoefNorm* norm = dsc->norm;
  for (uint32_t c = 0; c < dsc->nbCoef; ++c) {
    double t = static_cast<double>(norm[c].a) -
               (static_cast<double>(x[c]) * scale) * static_cast<double>(norm[c].b);
    if (t > clip) t = clip;
    if (t < -clip) t = -clip;
    y[c] = static_cast<float>(t * 1.52587890625e-05);
  }
}

// Cost of Gaussian g on one normalised frame: the sum of
// (y[c] * prec[c] + mean[c])^2 from the last coefficient down to the first, in
// double, times 2^-12, plus the constant, truncated toward zero.
inline int32_t PdfGaussCostRef(const PdfGauss& g, const float* y, uint32_t n) {
  double s = 0.0;
  for (uint32_t c = n; c-- > 0;) {
    double t =
        static_cast<double>(y[c]) * static_cast<double>(g.prec[c]) + static_cast<double>(g.mean[c]);
    s += t * t;
  }
  return PdfTruncCost(s * 0.000244140625 + static_cast<double>(g.constant));
}

// Cost of a pdf from one frame's Gaussian costs: the strict minimum over the
// components, taken from the last to the first.
inline int32_t PdfMixCost(const PdfMixture& p, const int32_t* gaussCost) {
  uint32_t k = p.nbComp - 1;
  int32_t best = PdfCompValue(gaussCost[p.gaussIdx[k]], p.logW[k]);
  while (k-- > 0) {
    int32_t v = PdfCompValue(gaussCost[p.gaussIdx[k]], p.logW[k]);
    if (v < best) best = v;
  }
  return best;
}

// Cost of a pdf for the frame whose Gaussian costs are gaussCost (-1 where
// not computed yet): `gauss(g)` fills in the missing cost of Gaussian g, then
// the strict minimum over the components is taken from the last to the first,
// as PdfMixCost does.
template <class GaussFn>
inline int32_t PdfLazyMixCost(const PdfMixture& p, const int32_t* gaussCost, GaussFn gauss) {
  const int32_t* idx = p.gaussIdx;
  const int32_t* logW = p.logW;
  uint32_t k = p.nbComp - 1;
  int32_t g = idx[k];
  if (gaussCost[g] < 0) gauss(g);
  int32_t best = PdfCompValue(gaussCost[g], logW[k]);
  while (k-- > 0) {
    g = idx[k];
    if (gaussCost[g] < 0) gauss(g);
    const int32_t v = PdfCompValue(gaussCost[g], logW[k]);
    if (v < best) best = v;
  }
  return best;
}

// Transposes the frames at positions 0 .. h-1 into work->coefT.
inline void PdfTransposeHeld(PdfVar* var, uint32_t h) {
  const uint32_t n = var->dsc->nbCoef;
  PdfVarWork* w = var->work;
  const uint32_t stride = w->stride;
  double* t = w->coefT;
  for (uint32_t f = 0; f < h; ++f) {
    const float* y = var->coefFrames[f];
    for (uint32_t c = 0; c < n; ++c) t[c * stride + f] = y[c];
  }
  w->coefTFrames = h;
}

// PdfTransposeHeld(var, 4) for the four-frame scorer (stride 4): the four
// values of a coefficient are stored together.
inline void PdfTransposeFour(PdfVar* var) {
  const uint32_t n = var->dsc->nbCoef;
  PdfVarWork* w = var->work;
  double* t = w->coefT;
  const float* y0 = var->coefFrames[0];
  const float* y1 = var->coefFrames[1];
  const float* y2 = var->coefFrames[2];
  const float* y3 = var->coefFrames[3];
  for (uint32_t c = 0; c < n; ++c) {
    const double v[4] = {y0[c], y1[c], y2[c], y3[c]};
    __builtin_memcpy(t + 4 * c, v, sizeof v);
  }
  w->coefTFrames = 4;
}

// Block kernels (pdf_std.cpp, pdf_4frm.cpp), built for AVX-512, AVX2 and the base
// instruction set and chosen at load time; the all-Gaussian ones take four
// Gaussians at a time. Each lane runs the double operations of
// PdfGaussCostRef in the same order, so the costs are identical.
//
// Cost of Gaussian g for the frames 0 .. h-1 of coefT (h <= stride), stored
// at position f of gaussFrames.
//
// GCC builds the kernels' per-CPU clones (PDF_CLONES on the definitions, the
// declarations stay plain). Clang resolves a clone set only through
// declarations that carry the attribute, so it compiles the kernels once, for
// the target it is given.
#ifndef PDF_CLONES
#if defined(__clang__)
#define PDF_CLONES
#else
#define PDF_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
#endif
void PdfGaussCostBlock(const PdfGauss& g, const double* coefT, uint32_t n, uint32_t stride,
                       uint32_t h, int32_t* const* gaussFrames, uint32_t gi);
// The same for exactly four frames (stride 4), in one group of four sums.
void PdfGaussCostFour(const PdfGauss& g, const double* coefT, uint32_t n,
                      int32_t* const* gaussFrames, uint32_t gi);
// Every Gaussian of the descriptor, from the last to the first, for the
// frames 0 .. h-1 of coefT.
void PdfGaussCostAllBlock(const PdfDsc* dsc, const double* coefT, uint32_t stride, uint32_t h,
                          int32_t* const* gaussFrames);
void PdfGaussCostAllFour(const PdfDsc* dsc, const double* coefT, int32_t* const* gaussFrames);

// From the double copies of `work`, four frames (stride 4): the Gaussians
// gi[0 .. count-1] (count 1 to 4, computed together), and every Gaussian of
// the descriptor (nbGauss of them).
void PdfGaussCostFourD(const PdfVarWork* work, const double* coefT, uint32_t n, const uint32_t* gi,
                       uint32_t count, int32_t* const* gaussFrames);
void PdfGaussCostAllFourD(const PdfVarWork* work, const double* coefT, uint32_t n, uint32_t nbGauss,
                          int32_t* const* gaussFrames);
// The costs of every pdf for four frames from the Gaussian costs in
// work->gaussCostT (as PdfGaussCostAllFourD leaves them), stored at
// pdfFrames[f][p]; equal to PdfMixCost of each frame.
void PdfMixCostAllFour(const PdfDsc* dsc, const PdfVarWork* work, int32_t* const* pdfFrames);

// Four double lanes: the frames of one lane group of the block kernels.
typedef double PdfLanes __attribute__((vector_size(32)));

// PdfNormaliseFrame with the normalisation's doubles of `work`, four
// coefficients at a time in vector lanes (the same operations per lane).
inline void PdfNormaliseFrameW(const PdfDsc* dsc, const PdfVarWork* work, const float* x,
                               float* y) {
  typedef float Floats4 __attribute__((vector_size(16)));
  const double scale = dsc->scale;
  const double clip = dsc->clip;
  const uint32_t n = dsc->nbCoef;
  uint32_t c = 0;
  for (; c + 4 <= n; c += 4) {
    Floats4 xf;
    PdfLanes a;
    PdfLanes b;
    __builtin_memcpy(&xf, x + c, sizeof xf);
    __builtin_memcpy(&a, work->normA + c, sizeof a);
    __builtin_memcpy(&b, work->normB + c, sizeof b);
    PdfLanes t = a - (__builtin_convertvector(xf, PdfLanes) * scale) * b;
    const PdfLanes hi = {clip, clip, clip, clip};
    t = t > clip ? hi : t;
    t = t < -clip ? -hi : t;
    const Floats4 out = __builtin_convertvector(t * 1.52587890625e-05, Floats4);
    __builtin_memcpy(y + c, &out, sizeof out);
  }
  for (; c < n; ++c) {
    double t = work->normA[c] - (static_cast<double>(x[c]) * scale) * work->normB[c];
    if (t > clip) t = clip;
    if (t < -clip) t = -clip;
    y[c] = static_cast<float>(t * 1.52587890625e-05);
  }
}

// Sums of (y * prec + mean)^2 over the coefficients, last to first, for the
// four frames of one lane group. Inlined into each instruction-set variant
// of the block kernels.
__attribute__((always_inline)) inline void PdfSumFour(const PdfGauss& g, const double* coefT,
                                                      uint32_t n, uint32_t stride, double* out) {
  PdfLanes s = {0.0, 0.0, 0.0, 0.0};
  for (uint32_t c = n; c-- > 0;) {
    const double p = g.prec[c];
    const double m = g.mean[c];
    PdfLanes y;
    __builtin_memcpy(&y, coefT + c * stride, sizeof y);
    const PdfLanes t = y * p + m;
    s += t * t;
  }
  __builtin_memcpy(out, &s, sizeof s);
}

// The same for four Gaussians g[0 .. 3] at once: four independent sums in
// flight instead of one chain of dependent additions, each still taken from
// the last coefficient to the first.
__attribute__((always_inline)) inline void PdfSumFourX4(const PdfGauss* g, const double* coefT,
                                                        uint32_t n, uint32_t stride,
                                                        double (*out)[4]) {
  PdfLanes s[4] = {};
  const float* p[4] = {g[0].prec, g[1].prec, g[2].prec, g[3].prec};
  const float* m[4] = {g[0].mean, g[1].mean, g[2].mean, g[3].mean};
  for (uint32_t c = n; c-- > 0;) {
    PdfLanes y;
    __builtin_memcpy(&y, coefT + c * stride, sizeof y);
    for (int k = 0; k < 4; ++k) {
      const PdfLanes t = y * static_cast<double>(p[k][c]) + static_cast<double>(m[k][c]);
      s[k] += t * t;
    }
  }
  for (int k = 0; k < 4; ++k) __builtin_memcpy(out[k], &s[k], sizeof s[k]);
}

// Four int32 and four int64 lanes, for the costs of one lane group.
typedef int32_t PdfLanesI32 __attribute__((vector_size(16)));
typedef int64_t PdfLanesI64 __attribute__((vector_size(32)));

// PdfTruncCost of four lanes together: the saturated lanes (NaN with the
// high ones) are replaced by the bounds in double, then every lane lies
// inside the 32-bit range and converts exactly.
__attribute__((always_inline)) inline PdfLanesI32 PdfTruncLanes(const PdfLanes& value) {
  PdfLanes v = value;
  const PdfLanes maxV = {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
  const PdfLanes minV = {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0};
  v = v < 2147483648.0 ? v : maxV;
  v = v > -2147483649.0 ? v : minV;
  return __builtin_convertvector(v, PdfLanesI32);
}

// Eight double lanes, one Gaussian each, and their costs.
typedef double PdfLanes8 __attribute__((vector_size(64)));
typedef int32_t PdfLanes8I32 __attribute__((vector_size(32)));

// PdfTruncLanes on eight lanes, into *out.
__attribute__((always_inline)) inline void PdfTruncLanes8(const PdfLanes8& value,
                                                          PdfLanes8I32* out) {
  PdfLanes8 v = value;
  const PdfLanes8 maxV = {2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0,
                          2147483647.0, 2147483647.0, 2147483647.0, 2147483647.0};
  const PdfLanes8 minV = {-2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0,
                          -2147483648.0, -2147483648.0, -2147483648.0, -2147483648.0};
  v = v < 2147483648.0 ? v : maxV;
  v = v > -2147483649.0 ? v : minV;
  *out = __builtin_convertvector(v, PdfLanes8I32);
}

// PdfTruncCost(s[f] * 2^-12 + k) stored at gaussFrames[f][gi] for the four
// frames of a lane group, on the lanes together.
__attribute__((always_inline)) inline void PdfStoreFour(const double* s, double k,
                                                        int32_t* const* gaussFrames, uint32_t gi) {
  PdfLanes v;
  __builtin_memcpy(&v, s, sizeof v);
  const PdfLanesI32 cost = PdfTruncLanes(v * 0.000244140625 + k);
  for (uint32_t f = 4; f-- > 0;) gaussFrames[f][gi] = cost[f];
}

// The sums of PdfSumFour for K Gaussians at once from their double copies
// (pm[k]: precision and mean of each coefficient, see PdfVarWork), K
// independent chains of additions, each from the last coefficient to the
// first; the four frames of coefT have stride 4.
template <int K>
__attribute__((always_inline)) inline void PdfSumFourD(const double* const* pm, const double* coefT,
                                                       uint32_t n, PdfLanes* s) {
  for (int k = 0; k < K; ++k) s[k] = PdfLanes{0.0, 0.0, 0.0, 0.0};
  for (uint32_t c = n; c-- > 0;) {
    PdfLanes y;
    __builtin_memcpy(&y, coefT + c * 4, sizeof y);
    for (int k = 0; k < K; ++k) {
      const PdfLanes t = y * pm[k][2 * c] + pm[k][2 * c + 1];
      s[k] += t * t;
    }
  }
}

// The costs of four consecutive Gaussians gi .. gi+3 from their four sums
// s[k] and constants k[k]: the 4 x 4 values are turned frame-major, so that
// each frame's four costs go out in one store; costT[4 * k + f] gets them
// Gaussian-major as well.
__attribute__((always_inline)) inline void PdfStoreFourX4(const PdfLanes* s, const double* k,
                                                          int32_t* const* gaussFrames, uint32_t gi,
                                                          int32_t* costT) {
  PdfLanes v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = s[i] * 0.000244140625 + k[i];
    const PdfLanesI32 cost = PdfTruncLanes(v[i]);
    __builtin_memcpy(costT + 4 * i, &cost, sizeof cost);
  }
  const PdfLanes a0 = __builtin_shufflevector(v[0], v[1], 0, 4, 2, 6);
  const PdfLanes a1 = __builtin_shufflevector(v[0], v[1], 1, 5, 3, 7);
  const PdfLanes a2 = __builtin_shufflevector(v[2], v[3], 0, 4, 2, 6);
  const PdfLanes a3 = __builtin_shufflevector(v[2], v[3], 1, 5, 3, 7);
  const PdfLanes w[4] = {
      __builtin_shufflevector(a0, a2, 0, 1, 4, 5), __builtin_shufflevector(a1, a3, 0, 1, 4, 5),
      __builtin_shufflevector(a0, a2, 2, 3, 6, 7), __builtin_shufflevector(a1, a3, 2, 3, 6, 7)};
  for (uint32_t f = 4; f-- > 0;) {
    const PdfLanesI32 cost = PdfTruncLanes(w[f]);
    __builtin_memcpy(gaussFrames[f] + gi, &cost, sizeof cost);
  }
}

__attribute__((always_inline)) inline void PdfStoreLanes(const double* s, double k, uint32_t lanes,
                                                         int32_t* const* gaussFrames, uint32_t gi) {
  for (uint32_t f = lanes; f-- > 0;) gaussFrames[f][gi] = PdfTruncCost(s[f] * 0.000244140625 + k);
}

// Moves every pointer of a B-entry ring down one position; position 0 goes to B - 1.
template <class T>
inline void PdfRotateOne(T** ring, uint32_t b) {
  T* first = ring[0];
  if (b == 4) {  // the four-frame scorer's ring, without a library call
    ring[0] = ring[1];
    ring[1] = ring[2];
    ring[2] = ring[3];
    ring[3] = first;
    return;
  }
  for (uint32_t k = 1; k < b; ++k) ring[k - 1] = ring[k];
  ring[b - 1] = first;
}

// Sets the Gaussian and pdf costs at position 0 to -1 (not computed). The
// counts are read once: the cost stores could alias them otherwise.
inline void PdfClearFront(PdfVar* var) {
  const uint32_t nbGauss = var->dsc->nbGauss;
  const uint32_t nbPdf = var->dsc->nbPdf;
  std::fill_n(var->gaussFrames[0], nbGauss, -1);
  std::fill_n(var->pdfFrames[0], nbPdf, -1);
}
