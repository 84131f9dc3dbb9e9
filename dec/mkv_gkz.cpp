/*
 * Turns a GKZ record into the same kind of descriptor as the GKX path, quantising the
 * floating-point parameters on the way. Gaussian 0 is the reference: its means and scales set the
 * normalisation of the coefficients, and each Gaussian is stored relative to them. The
 * normalisation, the quantised Gaussians and the frame constant thus form one system and must be
 * changed together. Checks come first, then allocation, then filling, and a value that cannot be
 * converted makes the whole descriptor fail.
 */
#include "dec/mkv_gkz.h"

#include <cmath>
#include <cstdlib>

#include "dec/internal/mkv_alloc.h"
#include "dec/internal/mkv_conv.h"
#include "speechdata/gkz_data.h"

namespace {

// Score units of a log-domain value: floor(7.9882874 * v + 0.5), the product
// and sum in double.
bool GkzScore(float v, int32_t* out) {
  // For example, -2.5 gives -19.97 and so a score of -20. The result of the rounding is passed on,
  // so that callers can refuse the model.
  return MkvRoundToInt32(static_cast<double>(MKV_GKZ_LOG_FACTOR) * static_cast<double>(v), out);
}

// Checks of the pdf part: at least one Gaussian (the reference of the
// quantisation) with positive scales, at least one distribution (pdf 0 is
// scored every frame), every distribution with at least one component on a
// Gaussian of the table, name offsets inside the text, sizes that fit.
bool GkzPdfsValid(const GkzModel* m, uint64_t* nbComp) {
  const int32_t* h = m->header;
  const int32_t n = h[GKZ_H_NB_COEFS], g = h[GKZ_H_NB_GAUSS], d = h[GKZ_H_NB_DISTRIBS];
  const int32_t textSize = h[GKZ_H_DISTRIB_TEXT_SIZE];
  if (n < 0 || g < 1 || d < 1 || textSize < 0) return false;
  // The number of means is stored in 32 bits, so the product is checked in 64 bits first.
  if (uint64_t(n) * uint64_t(g) > UINT32_MAX) return false;
  if (m->distribs == nullptr || m->gaussCounts == nullptr || m->coefStats == nullptr ||
      m->distribWeights == nullptr || m->gaussWeights == nullptr ||
      (n > 0 && (m->means == nullptr || m->scales == nullptr)))
    return false;
  // These scales are divisors and arguments of a logarithm later on. The negated comparison also
  // refuses NaN. The scales of the other Gaussians are judged by their constant in
  // GkzQuantiseGauss.
  for (int32_t c = 0; c < n; ++c)
    if (!(m->scales[c] > 0.0f)) return false;
  uint64_t total = 0;
  for (int32_t i = 0; i < d; ++i) {
    const GkzDistrib& x = m->distribs[i];
    const int32_t k = m->gaussCounts[i];
    if (k < 1 || x.gaussIndex == nullptr || x.logWeights == nullptr || x.compCounts == nullptr)
      return false;
    if (!MkvOffsetOk(x.nameOffset, textSize)) return false;
    // The indices are copied unchanged into the component table, so one outside the Gaussian table
    // has to be refused here.
    for (int32_t j = 0; j < k; ++j)
      if (x.gaussIndex[j] < 0 || x.gaussIndex[j] >= g) return false;
    total += static_cast<uint64_t>(k);
  }
  if (total > UINT32_MAX) return false;
  *nbComp = total;
  return true;
}

bool GkzAllocPdfs(PdfDsc* p, const GkzModel* m, uint64_t nbComp) {
  const int32_t* h = m->header;
  const size_t n = static_cast<size_t>(h[GKZ_H_NB_COEFS]);
  const size_t g = static_cast<size_t>(h[GKZ_H_NB_GAUSS]);
  const size_t d = static_cast<size_t>(h[GKZ_H_NB_DISTRIBS]);
  p->nbCoef = static_cast<uint32_t>(n);
  p->nbGauss = static_cast<uint32_t>(g);
  p->nbPdf = static_cast<uint32_t>(d);
  // GkzPdfsValid has shown that n x g fits in 32 bits, so the cast loses nothing.
  p->nbMeans = static_cast<uint32_t>(n * g);
  p->nbPrecs = static_cast<uint32_t>(n * g);
  p->nbComp = static_cast<uint32_t>(nbComp);
  p->nameSize = static_cast<uint32_t>(h[GKZ_H_DISTRIB_TEXT_SIZE]);
  p->norm = MkvCalloc<CoefNorm>(n);
  p->gauss = MkvCalloc<PdfGauss>(g);
  p->pdfs = MkvCalloc<PdfMixture>(d);
  p->means = MkvCalloc<float>(n * g);
  p->precs = MkvCalloc<float>(n * g);
  p->compGauss = MkvCalloc<int32_t>(nbComp);
  p->compLogW = MkvCalloc<int32_t>(nbComp);
  p->compCount = MkvCalloc<int32_t>(nbComp);
  p->names = MkvCopyText(m->distribText, h[GKZ_H_DISTRIB_TEXT_SIZE]);
  return p->norm && p->gauss && p->pdfs && p->means && p->precs && p->compGauss && p->compLogW &&
         p->compCount && p->names;
}

// Quantises Gaussian gi against Gaussian 0 (means m0, scales q0); false when
// its constant is not finite (a scale that is zero or negative).
bool GkzQuantiseGauss(PdfDsc* p, const GkzModel* m, uint32_t gi) {
  const uint32_t n = p->nbCoef;
  const float* m0 = m->means;
  const float* q0 = m->scales;
  const float* mg = m->means + size_t{gi} * n;
  const float* qg = m->scales + size_t{gi} * n;
  PdfGauss& g = p->gauss[gi];
  float logSum = 0.0f;
  for (uint32_t c = 0; c < n; ++c) {
    // The scale ratio is capped at 8, which bounds the stored precision: a ratio of 1 gives 2047,
    // a ratio of 8 gives 16376.
    double r = static_cast<double>(qg[c]) / static_cast<double>(q0[c]);
    if (r > 8.0) r = 8.0;
    float e = static_cast<float>((static_cast<double>(mg[c]) - static_cast<double>(m0[c])) *
                                 static_cast<double>(q0[c]));
    // The logarithm is taken after the cap, so the constant agrees with the precision actually
    // stored. The sum is narrowed to single precision at each step, and another grouping could
    // change the rounded constant.
    logSum = static_cast<float>(static_cast<double>(logSum) -
                                static_cast<double>(static_cast<float>(std::log(r))));
    const double rf = static_cast<float>(r);
    g.prec[c] = static_cast<float>(std::floor(2047.0 * rf + 0.5));
    // The mean's distance from Gaussian 0, in units of the reference scale, is held within -8 to
    // 8. With the ratio cap this keeps the stored mean within -8186 to 8186; a distance of 1 at
    // ratio 1 gives 128.
    if (e > 8.0f) e = 8.0f;
    if (e < -8.0f) e = -8.0f;
    g.mean[c] = static_cast<float>(std::floor(127.90626525878906 * rf * e + 0.5));
  }
  // logSum is the sum of -ln(r), so adding n ln 8 gives the sum of ln(8 / r), which is zero when
  // each ratio is at the cap. Two coefficients at ratio 1 give 7.988 x 4.159 = 33.2, stored as 33.
  const double k =
      std::floor(7.988287448883057 * (static_cast<double>(logSum) + n * std::log(8.0)) + 0.5);
  g.constant = static_cast<float>(k);
  return std::isfinite(g.constant);
}

}  // namespace

CoefDsc* MkvDscConvertCoefsFromGkz(const GkzModel* model) {
  return MkvConvertCoefs(model->ext, model->header[GKZ_H_NB_COEFS]);
}

PdfDsc* MkvDscConvertPdfsFromGkz(const GkzModel* m) {
  uint64_t nbComp = 0;
  if (!GkzPdfsValid(m, &nbComp)) return nullptr;
  PdfDsc* p = PdfDscAllocMemory();
  if (p == nullptr) return nullptr;
  if (!GkzAllocPdfs(p, m, nbComp)) {
    PdfDscFreeMemory(p);
    return nullptr;
  }
  const uint32_t n = p->nbCoef;
  const float* m0 = m->means;
  const float* q0 = m->scales;
  p->scale = static_cast<float>(m->norm[MODEL_N_PDF_SCALE] * (1.0 / 4096.0));
  p->clip = static_cast<float>(m->norm[MODEL_N_PDF_CLIP]);
  for (uint32_t c = 0; c < n; ++c) {
    CoefNorm& nc = p->norm[c];
    nc.used = m->coefStats[c].used != 0 ? 1 : 0;
    // The offset and the factor come from the reference Gaussian: a mean of 0.5 with scale 2 gives
    // a = 4095 and b = 1048576.
    nc.a = static_cast<float>(std::floor(4095.0 * m0[c] * q0[c] + 0.5));
    nc.b = static_cast<float>(std::floor(524288.0 * q0[c] + 0.5));
  }
  bool ok = true;
  for (uint32_t gi = 0; gi < p->nbGauss && ok; ++gi) {
    PdfGauss& g = p->gauss[gi];
    // Gaussians get no name of their own here: they all point at the start of the name text.
    g.name = p->names;
    g.count = m->gaussWeights[gi];
    g.mean = p->means + size_t{gi} * n;
    g.prec = p->precs + size_t{gi} * n;
    // The mean and prec pointers must be set before this call, which writes through them.
    ok = GkzQuantiseGauss(p, m, gi);
  }
  // `at` runs on across the distributions and packs their components without gaps. With counts 2
  // and 3, the second distribution owns entries 2 to 4.
  size_t at = 0;
  for (uint32_t d = 0; d < p->nbPdf && ok; ++d) {
    const GkzDistrib& x = m->distribs[d];
    PdfMixture& mix = p->pdfs[d];
    mix.name = p->names + x.nameOffset;
    mix.count = m->distribWeights[d];
    mix.nbComp = static_cast<uint32_t>(m->gaussCounts[d]);
    mix.gaussIdx = p->compGauss + at;
    mix.logW = p->compLogW + at;
    mix.counts = p->compCount + at;
    for (uint32_t k = 0; k < mix.nbComp && ok; ++k, ++at) {
      p->compGauss[at] = x.gaussIndex[k];
      // A weight that cannot be converted clears ok, which ends both loops and leads to the
      // release below.
      ok = GkzScore(x.logWeights[k], &p->compLogW[at]);
      p->compCount[at] = x.compCounts[k];
    }
  }
  // Per-frame constant: the log scales of Gaussian 0 summed in single
  // precision, scaled in single precision, rounded.
  float s0 = 0.0f;
  for (uint32_t c = 0; c < n; ++c) s0 += static_cast<float>(std::log(static_cast<double>(q0[c])));
  const float r = MKV_GKZ_LOG_FACTOR * s0;
  if (!ok || !MkvRoundToInt32(static_cast<double>(r), &p->frameConst)) {
    PdfDscFreeMemory(p);
    return nullptr;
  }
  return p;
}

int MkvDscConvertNetworkFromGkz(MkvDsc* dsc, const GkzModel* model) {
  return MkvConvertNetwork(dsc, *model,
                           [](const GkzTrans& t, int32_t* out) { return GkzScore(t.score, out); });
}

MkvDsc* MkvDscReadFromGkz(const char* path) {
  GkzModel* model = MkvCalloc<GkzModel>(1);
  if (model == nullptr) return nullptr;
  if (gkz_read(path, model) == 0) {
    std::free(model);
    return nullptr;
  }
  MkvDsc* dsc = MkvDscAllocMemory();
  bool ok = dsc != nullptr;
  if (ok) ok = (dsc->coefDsc = MkvDscConvertCoefsFromGkz(model)) != nullptr;
  if (ok) ok = (dsc->pdfDsc = MkvDscConvertPdfsFromGkz(model)) != nullptr;
  if (ok) ok = MkvDscConvertNetworkFromGkz(dsc, model) == 0;
  // The record is released before the outcome is examined, so both outcomes share this path.
  gkz_free(model);
  std::free(model);
  if (!ok) return MkvDscFreeMemory(dsc);
  return dsc;
}
