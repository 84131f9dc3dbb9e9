#include "dec/pdf_4frm.h"

#include <algorithm>

#include "dec/internal/pdf_score.h"
#include "dec/pdf_std.h"

PDF_CLONES void PdfGaussCostFour(const PdfGauss& g, const double* coefT, uint32_t n,
                                 int32_t* const* gaussFrames, uint32_t gi) {
  double s[4];
  PdfSumFour(g, coefT, n, 4, s);
  PdfStoreFour(s, g.constant, gaussFrames, gi);
}

PDF_CLONES void PdfGaussCostAllFour(const PdfDsc* dsc, const double* coefT,
                                    int32_t* const* gaussFrames) {
  const uint32_t n = dsc->nbCoef;
  uint32_t g = dsc->nbGauss;
  for (; g >= 4; g -= 4) {
    double s[4][4];
    PdfSumFourX4(dsc->gauss + (g - 4), coefT, n, 4, s);
    for (uint32_t k = 4; k-- > 0;)
      PdfStoreFour(s[k], dsc->gauss[g - 4 + k].constant, gaussFrames, g - 4 + k);
  }
  while (g-- > 0) {
    const PdfGauss& gs = dsc->gauss[g];
    double s[4];
    PdfSumFour(gs, coefT, n, 4, s);
    PdfStoreFour(s, gs.constant, gaussFrames, g);
  }
}

namespace {

template <int K>
__attribute__((always_inline)) inline void FourD(const PdfVarWork* w, const double* coefT,
                                                 uint32_t n, const uint32_t* gi,
                                                 int32_t* const* gaussFrames) {
  const double* pm[K];
  for (int k = 0; k < K; ++k) pm[k] = w->gaussPM + static_cast<size_t>(gi[k]) * n * 2;
  PdfLanes s[K];
  PdfSumFourD<K>(pm, coefT, n, s);
  for (int k = K; k-- > 0;) {
    double out[4];
    __builtin_memcpy(out, &s[k], sizeof out);
    PdfStoreFour(out, w->gaussK[gi[k]], gaussFrames, gi[k]);
  }
}

}  // namespace

PDF_CLONES void PdfGaussCostFourD(const PdfVarWork* work, const double* coefT, uint32_t n,
                                  const uint32_t* gi, uint32_t count, int32_t* const* gaussFrames) {
  switch (count) {
    case 4:
      FourD<4>(work, coefT, n, gi, gaussFrames);
      break;
    case 3:
      FourD<3>(work, coefT, n, gi, gaussFrames);
      break;
    case 2:
      FourD<2>(work, coefT, n, gi, gaussFrames);
      break;
    default:
      FourD<1>(work, coefT, n, gi, gaussFrames);
      break;
  }
}

namespace {

// Gaussians base .. base+7 (group base / 8 of gaussPMT) for the four frames:
// one lane per Gaussian, one sum per frame, each over the coefficients from
// the last to the first.
__attribute__((always_inline)) inline void EightD(const PdfVarWork* w, const double* coefT,
                                                  uint32_t n, uint32_t base,
                                                  int32_t* const* gaussFrames) {
  const double* pmt = w->gaussPMT + static_cast<size_t>(base / 8) * n * 16;
  PdfLanes8 s[4] = {};
  for (uint32_t c = n; c-- > 0;) {
    PdfLanes8 p;
    PdfLanes8 m;
    __builtin_memcpy(&p, pmt + 16 * c, sizeof p);
    __builtin_memcpy(&m, pmt + 16 * c + 8, sizeof m);
    for (int f = 0; f < 4; ++f) {
      const PdfLanes8 t = coefT[4 * c + f] * p + m;
      s[f] += t * t;
    }
  }
  PdfLanes8 k;
  __builtin_memcpy(&k, w->gaussK + base, sizeof k);
  int32_t* costT = w->gaussCostT + 4 * static_cast<size_t>(base);
  for (uint32_t f = 4; f-- > 0;) {
    PdfLanes8I32 cost;
    PdfTruncLanes8(s[f] * 0.000244140625 + k, &cost);
    __builtin_memcpy(gaussFrames[f] + base, &cost, sizeof cost);
    for (int i = 0; i < 8; ++i) costT[4 * i + f] = cost[i];
  }
}

}  // namespace

// The groups of eight, from the last to the first, after the Gaussians left
// over, taken four (then one) at a time.
PDF_CLONES void PdfGaussCostAllFourD(const PdfVarWork* work, const double* coefT, uint32_t n,
                                     uint32_t nbGauss, int32_t* const* gaussFrames) {
  const uint32_t grouped = nbGauss / 8 * 8;
  uint32_t g = nbGauss;
  for (; g >= grouped + 4; g -= 4) {
    const double* pm[4];
    for (int k = 0; k < 4; ++k) pm[k] = work->gaussPM + static_cast<size_t>(g - 4 + k) * n * 2;
    PdfLanes s[4];
    PdfSumFourD<4>(pm, coefT, n, s);
    PdfStoreFourX4(s, work->gaussK + (g - 4), gaussFrames, g - 4, work->gaussCostT + 4 * (g - 4));
  }
  while (g > grouped) {
    const uint32_t one = --g;
    FourD<1>(work, coefT, n, &one, gaussFrames);
    for (uint32_t f = 0; f < 4; ++f) work->gaussCostT[4 * one + f] = gaussFrames[f][one];
  }
  for (; g >= 8; g -= 8) EightD(work, coefT, n, g - 8, gaussFrames);
}

PDF_CLONES void PdfMixCostAllFour(const PdfDsc* dsc, const PdfVarWork* work,
                                  int32_t* const* pdfFrames) {
  const int32_t* costT = work->gaussCostT;
  const PdfLanesI64 hi = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
  const PdfLanesI64 lo = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
  for (uint32_t p = dsc->nbPdf; p-- > 0;) {
    const PdfMixture& m = dsc->pdfs[p];
    PdfLanesI64 best = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    for (uint32_t k = m.nbComp; k-- > 0;) {
      PdfLanesI32 c;
      __builtin_memcpy(&c, costT + 4 * static_cast<size_t>(m.gaussIdx[k]), sizeof c);
      const PdfLanesI64 v = __builtin_convertvector(c, PdfLanesI64) - m.logW[k];
      best = v < best ? v : best;
    }
    best = best > hi ? hi : best;
    best = best < lo ? lo : best;
    const PdfLanesI32 cost = __builtin_convertvector(best, PdfLanesI32);
    for (uint32_t f = 4; f-- > 0;) pdfFrames[f][p] = cost[f];
  }
}

int32_t* PdfVar4FrmScoresNewFrame(PdfVar* var) {
  const bool eager = var->mode == PDF_MODE_EAGER;
  if (eager && var->remaining > 1) return PdfVarStdScoresNewFrame(var);
  if (var->held == 0) return nullptr;
  if (var->held != 4) return PdfVarStdScoresNewFrame(var);
  const PdfDsc* dsc = var->dsc;
  if (eager) {
    PdfTransposeFour(var);
    PdfGaussCostAllFourD(var->work, var->work->coefT, dsc->nbCoef, dsc->nbGauss, var->gaussFrames);
    PdfMixCostAllFour(dsc, var->work, var->pdfFrames);
    var->remaining = 4;
    var->held = 0;
    return var->pdfFrames[0];
  }
  if (var->handedOut != 0) return nullptr;
  PdfClearFront(var);
  PdfRotateOne(var->gaussFrames, 4);
  PdfRotateOne(var->pdfFrames, 4);
  PdfTransposeFour(var);
  PdfVar4FrmScoreForPdf(var, 0);
  var->remaining = var->held;
  var->handedOut = 1;
  return var->pdfFrames[0];
}

namespace {

// The saturated minimum over the components of pdf p at position 0, every
// Gaussian cost of it being computed: the minimum of the 64-bit values
// saturated once equals the minimum of the saturated values of PdfMixCost.
inline int32_t MixCostFront(const PdfMixture& m, const int32_t* gc) {
  int64_t best = INT64_MAX;
  for (uint32_t k = m.nbComp; k-- > 0;) {
    const int64_t v = static_cast<int64_t>(gc[m.gaussIdx[k]]) - m.logW[k];
    if (v < best) best = v;
  }
  return best > INT32_MAX ? INT32_MAX : best < INT32_MIN ? INT32_MIN : static_cast<int32_t>(best);
}

// Computes, for the four held frames, the Gaussians of the components
// 0 .. last whose cost at position 0 is missing, gathered in groups of up to
// four that are computed together (independent chains of additions).
__attribute__((noinline)) void ComputeMissing(PdfVar* var, const PdfMixture& m, uint32_t last) {
  PdfVarWork* w = var->work;
  if (w->coefTFrames != 4) PdfTransposeFour(var);
  const uint32_t n = var->dsc->nbCoef;
  const int32_t* gc = var->gaussFrames[0];
  uint32_t missing[4];
  uint32_t nbMissing = 0;
  for (uint32_t k = last + 1; k-- > 0;) {
    if (gc[m.gaussIdx[k]] >= 0) continue;
    missing[nbMissing++] = static_cast<uint32_t>(m.gaussIdx[k]);
    if (nbMissing == 4) {
      PdfGaussCostFourD(w, w->coefT, n, missing, 4, var->gaussFrames);
      nbMissing = 0;
    }
  }
  if (nbMissing != 0) PdfGaussCostFourD(w, w->coefT, n, missing, nbMissing, var->gaussFrames);
}

// ScoreForPdf of a pdf with a missing Gaussian cost: every missing one is
// computed (ComputeMissing), then the minimum is taken afresh.
__attribute__((noinline)) int32_t ScoreMissing(PdfVar* var, uint32_t pdf) {
  const PdfMixture& m = var->dsc->pdfs[pdf];
  ComputeMissing(var, m, m.nbComp - 1);
  const int32_t cost = MixCostFront(m, var->gaussFrames[0]);
  var->pdfFrames[0][pdf] = cost;
  return cost;
}

}  // namespace

// Four components at once when no pdf has more than four (work->comp4): one
// test for a missing Gaussian cost, then the minimum without branches.
// Otherwise the components are read from the last to the first. A missing
// cost hands the pdf to ScoreMissing.
int32_t PdfVar4FrmScoreForPdf(PdfVar* var, uint32_t pdf) {
  if (var->held <= 3) return PdfVarStdScoreForPdf(var, pdf);
  const PdfVarWork* w = var->work;
  const int32_t* gc = var->gaussFrames[0];
  int64_t best = INT64_MAX;
  if (w->wideMixtures == 0) {
    const PdfVarWork::Comp4& q = w->comp4[pdf];
    const int32_t c0 = gc[q.gauss[0]];
    const int32_t c1 = gc[q.gauss[1]];
    const int32_t c2 = gc[q.gauss[2]];
    const int32_t c3 = gc[q.gauss[3]];
    if ((c0 | c1 | c2 | c3) < 0) return ScoreMissing(var, pdf);
    const int64_t v0 = static_cast<int64_t>(c0) - q.logW[0];
    const int64_t v1 = static_cast<int64_t>(c1) - q.logW[1];
    const int64_t v2 = static_cast<int64_t>(c2) - q.logW[2];
    const int64_t v3 = static_cast<int64_t>(c3) - q.logW[3];
    best = std::min(std::min(v0, v1), std::min(v2, v3));
  } else {
    const PdfMixture& m = var->dsc->pdfs[pdf];
    for (uint32_t k = m.nbComp; k-- > 0;) {
      const int32_t c = gc[m.gaussIdx[k]];
      if (c < 0) return ScoreMissing(var, pdf);
      const int64_t v = static_cast<int64_t>(c) - m.logW[k];
      if (v < best) best = v;
    }
  }
  const int32_t cost = best > INT32_MAX   ? INT32_MAX
                       : best < INT32_MIN ? INT32_MIN
                                          : static_cast<int32_t>(best);
  var->pdfFrames[0][pdf] = cost;
  return cost;
}
