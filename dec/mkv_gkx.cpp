/*
 * Turns a GKX record into the decoder's model descriptor. The reader loads the file into a
 * temporary record, converts the coefficient window, the pdfs and the network in that order, stops
 * at the first failure and then releases the record. The window and pdf converters check counts,
 * indices and offsets before they allocate, so their filling loops run without further range
 * tests.
 */
#include "dec/mkv_gkx.h"

#include <cmath>
#include <cstdlib>

#include "dec/internal/mkv_alloc.h"
#include "dec/internal/mkv_conv.h"
#include "speechdata/gkx_data.h"

CoefDsc* MkvConvertCoefs(const ModelExtension& ext, int32_t nbCoef) {
  const int32_t* t = ext.convTable;
  const int32_t size = ext.x[MODEL_X_CONV_SIZE];
  const int32_t before = ext.x[MODEL_X_CTX_BEFORE], after = ext.x[MODEL_X_CTX_AFTER];
  const int32_t divisor = ext.x[MODEL_X_CONV_DIVISOR];
  if (t == nullptr || size < 3 || before < 0 || after < 0 || divisor == 0) return nullptr;
  // After these three words the table holds, for each output, a pair count and then that many
  // (index, weight) pairs. For example {2, 4, 1, 2, 0, 5, 3, -1} has one output made of the pairs
  // (0, 5) and (3, -1); with divisor 10 their weights become 0.5 and -0.1.
  const int32_t nbIn = t[0], histLen = t[1], nbOut = t[2];
  // The pdfs score exactly the window's outputs, and the history holds at
  // least the newest frame.
  if (nbIn < 0 || histLen < nbIn || nbOut != nbCoef) return nullptr;

  // Every output's pairs lie inside the table and every index inside the history.
  int64_t pos = 3, total = 0;
  for (int32_t o = 0; o < nbOut; ++o) {
    if (pos >= size) return nullptr;
    const int32_t cnt = t[pos++];
    // The remaining room is halved instead of doubling cnt, which could overflow for a huge count.
    // With size 8 and pos 4, at most 2 pairs are accepted.
    if (cnt < 0 || cnt > (size - pos) / 2) return nullptr;
    for (int32_t i = 0; i < cnt; ++i, pos += 2)
      if (t[pos] < 0 || t[pos] >= histLen) return nullptr;
    total += cnt;
  }

  CoefDsc* dsc = CoefDscAllocMemory();
  if (dsc == nullptr) return nullptr;
  dsc->nbIn = static_cast<uint32_t>(nbIn);
  dsc->nbOut = static_cast<uint32_t>(nbOut);
  dsc->nbBefore = static_cast<uint32_t>(before);
  dsc->nbAfter = static_cast<uint32_t>(after);
  // The window is the current frame plus its context on both sides: 3 before and 3 after give 7.
  dsc->window = static_cast<uint32_t>(before) + static_cast<uint32_t>(after) + 1;
  dsc->histLen = static_cast<uint32_t>(histLen);
  dsc->pairs = MkvCalloc<CoefPair>(static_cast<size_t>(total));
  dsc->outputs = MkvCalloc<CoefOutput>(static_cast<size_t>(nbOut));
  if (dsc->pairs == nullptr || dsc->outputs == nullptr) {
    CoefDscFreeMemory(dsc);
    return nullptr;
  }
  // The inverse is rounded to single precision first, then multiplied in double and rounded again.
  // Dividing directly by the divisor could change the last bits of the weights.
  const float scale = static_cast<float>(1.0 / divisor);
  CoefPair* pair = dsc->pairs;
  // The second walk takes the same steps as the checking one. All pairs sit in one block of
  // `total` entries and each output points at its own run in it, so the block must not be moved
  // afterwards.
  pos = 3;
  for (int32_t o = 0; o < nbOut; ++o) {
    const int32_t cnt = t[pos++];
    dsc->outputs[o].nbPairs = cnt;
    dsc->outputs[o].firstPair = pair;
    for (int32_t i = 0; i < cnt; ++i, ++pair, pos += 2) {
      pair->index = static_cast<uint32_t>(t[pos]);
      pair->weight = static_cast<float>(static_cast<double>(scale) * t[pos + 1]);
    }
  }
  return dsc;
}

CoefDsc* MkvDscConvertCoefsFromGkx(const GkxModel* model) {
  return MkvConvertCoefs(model->ext, model->header[GKX_H_NB_COEFS]);
}

namespace {

// Checks of the pdf part: at least one distribution (pdf 0 is scored every
// frame), room for nbCoef parameters per distribution, name offsets inside
// the text.
bool GkxPdfsValid(const GkxModel* m) {
  const int32_t* h = m->header;
  const int32_t n = h[GKX_H_NB_COEFS], d = h[GKX_H_NB_DISTRIBS], nbParams = h[GKX_H_NB_PARAMS];
  const int32_t textSize = h[GKX_H_DISTRIB_TEXT_SIZE];
  // The product is taken in 64 bits so that large counts cannot wrap and pass. More parameters
  // than d x n are accepted; the surplus is copied but belongs to no Gaussian.
  if (n < 0 || d < 1 || textSize < 0 || int64_t{d} * n > nbParams) return false;
  if (m->distribs == nullptr || m->coefStats == nullptr || m->distribWeights == nullptr ||
      (nbParams > 0 && (m->means == nullptr || m->precisions == nullptr)))
    return false;
  for (int32_t i = 0; i < d; ++i)
    if (!MkvOffsetOk(m->distribs[i].nameOffset, textSize)) return false;
  return true;
}

// Sets the counts and allocates the arrays; Gaussians, pdfs and components all number d. On
// failure the arrays already obtained stay in the descriptor, and the caller releases them with
// it.
bool GkxAllocPdfs(PdfDsc* p, const GkxModel* m) {
  const int32_t* h = m->header;
  const size_t n = static_cast<size_t>(h[GKX_H_NB_COEFS]);
  const size_t d = static_cast<size_t>(h[GKX_H_NB_DISTRIBS]);
  const size_t params = static_cast<size_t>(h[GKX_H_NB_PARAMS]);
  p->nbCoef = static_cast<uint32_t>(n);
  p->nbGauss = static_cast<uint32_t>(d);
  p->nbPdf = static_cast<uint32_t>(d);
  p->nbMeans = static_cast<uint32_t>(params);
  p->nbPrecs = static_cast<uint32_t>(params);
  p->nbComp = static_cast<uint32_t>(d);
  p->nameSize = static_cast<uint32_t>(h[GKX_H_DISTRIB_TEXT_SIZE]);
  p->norm = MkvCalloc<CoefNorm>(n);
  p->gauss = MkvCalloc<PdfGauss>(d);
  p->pdfs = MkvCalloc<PdfMixture>(d);
  p->means = MkvCalloc<float>(params);
  p->precs = MkvCalloc<float>(params);
  p->compGauss = MkvCalloc<int32_t>(d);
  p->compLogW = MkvCalloc<int32_t>(d);
  p->compCount = MkvCalloc<int32_t>(d);
  p->names = MkvCopyText(m->distribText, h[GKX_H_DISTRIB_TEXT_SIZE]);
  return p->norm && p->gauss && p->pdfs && p->means && p->precs && p->compGauss && p->compLogW &&
         p->compCount && p->names;
}

}  // namespace

PdfDsc* MkvDscConvertPdfsFromGkx(const GkxModel* m) {
  if (!GkxPdfsValid(m)) return nullptr;
  PdfDsc* p = PdfDscAllocMemory();
  if (p == nullptr) return nullptr;
  if (!GkxAllocPdfs(p, m)) {
    PdfDscFreeMemory(p);
    return nullptr;
  }
  const uint32_t n = p->nbCoef;
  // The factor is stored in units of 1/4096, so 2048 gives 0.5.
  p->scale = static_cast<float>(m->norm[MODEL_N_PDF_SCALE] * (1.0 / 4096.0));
  p->clip = static_cast<float>(m->norm[MODEL_N_PDF_CLIP]);
  for (uint32_t c = 0; c < n; ++c) {
    const ModelCoefStat& s = m->coefStats[c];
    p->norm[c].used = s.used != 0 ? 1 : 0;
    p->norm[c].a = static_cast<float>(s.offset);
    p->norm[c].b = static_cast<float>(s.scale);
  }
  for (uint32_t i = 0; i < p->nbMeans; ++i) {
    p->means[i] = static_cast<float>(m->means[i]);
    p->precs[i] = static_cast<float>(m->precisions[i]);
  }
  for (uint32_t d = 0; d < p->nbGauss; ++d) {
    const char* name = p->names + m->distribs[d].nameOffset;
    const int32_t weight = m->distribWeights[d];
    PdfGauss& g = p->gauss[d];
    g.name = name;
    g.count = weight;
    g.constant = static_cast<float>(m->distribs[d].constant);
    // Each Gaussian owns n consecutive parameters: with n = 10, Gaussian 2 starts at 20. The
    // product is widened to size_t before the pointer is moved.
    g.mean = p->means + size_t{d} * n;
    g.prec = p->precs + size_t{d} * n;
    PdfMixture& x = p->pdfs[d];
    x.name = name;
    x.count = weight;
    x.nbComp = 1;
    x.gaussIdx = p->compGauss + d;
    x.logW = p->compLogW + d;
    x.counts = p->compCount + d;
    p->compGauss[d] = static_cast<int32_t>(d);
    // A single component has weight 1, whose logarithm is 0. Pdf d therefore refers to Gaussian d
    // alone.
    p->compLogW[d] = 0;
    p->compCount[d] = weight;
  }
  // Per-frame constant: the log scales summed in single precision.
  float sum = 0.0f;
  for (uint32_t c = 0; c < n; ++c)
    sum += static_cast<float>(std::log(static_cast<double>(m->coefStats[c].scale)));
  // This equals the log factor times the sum of ln(scale / norm[0]). Two coefficients with scale
  // 200 and norm[0] = 100 give the factor times 2 ln 2, about 1.386 times the factor.
  const double k = static_cast<double>(m->norm[MODEL_N_LOG_FACTOR]) *
                   (static_cast<double>(sum) - n * std::log(static_cast<double>(m->norm[0])));
  if (!MkvRoundToInt32(k, &p->frameConst)) {
    PdfDscFreeMemory(p);
    return nullptr;
  }
  return p;
}

int MkvDscConvertNetworkFromGkx(MkvDsc* dsc, const GkxModel* model) {
  // GKX scores are already integers, so this conversion hook copies them and cannot fail.
  return MkvConvertNetwork(dsc, *model, [](const GkxTrans& t, int32_t* out) {
    *out = t.score;
    return true;
  });
}

MkvDsc* MkvDscReadFromGkx(const char* path) {
  GkxModel* model = MkvCalloc<GkxModel>(1);
  if (model == nullptr) return nullptr;
  if (gkx2_read(path, model) == 0) {
    std::free(model);
    return nullptr;
  }
  MkvDsc* dsc = MkvDscAllocMemory();
  bool ok = dsc != nullptr;
  // Each part is stored in the descriptor before it is tested, so a later failure releases the
  // parts already built through MkvDscFreeMemory.
  if (ok) ok = (dsc->coefDsc = MkvDscConvertCoefsFromGkx(model)) != nullptr;
  if (ok) ok = (dsc->pdfDsc = MkvDscConvertPdfsFromGkx(model)) != nullptr;
  if (ok) ok = MkvDscConvertNetworkFromGkx(dsc, model) == 0;
  // The record goes away on success and on failure alike, so the descriptor must keep no pointer
  // into it.
  gkx2_free(model);
  std::free(model);
  if (!ok) return MkvDscFreeMemory(dsc);
  return dsc;
}
