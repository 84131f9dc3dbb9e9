/*
 * Manages the life of the model descriptor and of the scoring state that works on it. Allocation
 * picks a scorer from the block size and stores its functions in the state, and the thin PdfVar
 * calls then go through those pointers. The state borrows the descriptor, which must outlive it
 * and keep its dimensions. The rest works on the descriptor alone: text listings that undo the
 * score scaling, and a splitting step that builds a larger set of Gaussians and swaps it in once
 * all memory is secured.
 */
#include "dec/pdf_sub.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dec/internal/mkv_alloc.h"
#include "dec/internal/pdf_score.h"
#include "dec/pdf_1frm.h"
#include "dec/pdf_4frm.h"
#include "dec/pdf_std.h"

PdfDsc* PdfDscAllocMemory() { return MkvCalloc<PdfDsc>(1); }

// The name fields of Gaussians and pdfs point into names, and the mixture runs point into the comp
// arrays, so none of them is freed separately. Absent arrays are null, which free accepts.
int PdfDscFreeMemory(PdfDsc* dsc) {
  if (dsc == nullptr) return 0;
  std::free(dsc->norm);
  std::free(dsc->gauss);
  std::free(dsc->pdfs);
  std::free(dsc->means);
  std::free(dsc->precs);
  std::free(dsc->compGauss);
  std::free(dsc->compLogW);
  std::free(dsc->compCount);
  std::free(dsc->extra);
  std::free(dsc->names);
  std::free(dsc);
  return 0;
}

namespace {

// Also cleans up after a partial allocation: the records start zero-filled, so whatever was not
// obtained is null. The scratch arrays go before work, which holds their pointers, and the
// descriptor is left alone.
void ReleaseVar(PdfVar* var) {
  std::free(var->coefFrames);
  std::free(var->coefStore);
  std::free(var->gaussFrames);
  std::free(var->gaussStore);
  std::free(var->pdfFrames);
  std::free(var->pdfStore);
  if (var->work != nullptr) {
    std::free(var->work->coefT);
    std::free(var->work->gaussPM);
    std::free(var->work->gaussK);
    std::free(var->work->gaussCostT);
    std::free(var->work->gaussPMT);
    std::free(var->work->comp4);
    std::free(var->work->normA);
    std::free(var->work->normB);
  }
  std::free(var->work);
  std::free(var);
}

}  // namespace

PdfVar* PdfVarAllocMemory(PdfDsc* dsc, uint32_t block, int mode) {
  PdfVar* var = MkvCalloc<PdfVar>(1);
  if (var == nullptr) return nullptr;
  var->dsc = dsc;
  if (block <= 1) {
    var->block = 1;
    var->NewRecognition = PdfVar1FrmNewRecognition;
    var->InsertNewFrame = PdfVar1FrmInsertNewFrame;
    var->ShiftLastFrames = PdfVar1FrmShiftLastFrames;
    var->ScoresNewFrame = PdfVar1FrmScoresNewFrame;
    var->ScoreForPdf = PdfVar1FrmScoreForPdf;
  } else {
    var->block = block;
    var->NewRecognition = PdfVarStdNewRecognition;
    var->InsertNewFrame = PdfVarStdInsertNewFrame;
    var->ShiftLastFrames = PdfVarStdShiftLastFrames;
    // The four-frame scorer uses the same ring and counters as the generic one, so insertion,
    // shifting and reset are shared and just the two scoring operations differ.
    var->ScoresNewFrame = block == 4 ? PdfVar4FrmScoresNewFrame : PdfVarStdScoresNewFrame;
    var->ScoreForPdf = block == 4 ? PdfVar4FrmScoreForPdf : PdfVarStdScoreForPdf;
  }
  var->mode = mode == 1 ? PDF_MODE_EAGER : PDF_MODE_LAZY;
  const size_t b = var->block;
  const size_t n = dsc->nbCoef;
  var->coefFrames = MkvCalloc<float*>(b);
  var->gaussFrames = MkvCalloc<int32_t*>(b);
  var->pdfFrames = MkvCalloc<int32_t*>(b);
  var->coefStore = MkvCallocTable<float>(b, n);
  var->gaussStore = MkvCallocTable<int32_t>(b, dsc->nbGauss);
  var->pdfStore = MkvCallocTable<int32_t>(b, dsc->nbPdf);
  var->work = MkvCalloc<PdfVarWork>(1);
  if (var->work != nullptr) {
    // Rounded up to a multiple of four because the kernels take frames in groups of four: 5 frames
    // give a stride of 8.
    var->work->stride = static_cast<uint32_t>((b + 3) / 4 * 4);
    var->work->coefT = MkvCallocTable<double>(n, var->work->stride);
    var->work->gaussPM = MkvCallocTable<double>(dsc->nbGauss, 2 * n);
    var->work->gaussK = MkvCalloc<double>(dsc->nbGauss);
    var->work->gaussCostT = MkvCallocTable<int32_t>(dsc->nbGauss, 4);
    // Holds complete groups of eight Gaussians: with 21 of them, 16 get a place here and the other
    // 5 are computed from gaussPM.
    var->work->gaussPMT = MkvCallocTable<double>(dsc->nbGauss / 8 * 8, 2 * n);
    var->work->comp4 = MkvCalloc<PdfVarWork::Comp4>(dsc->nbPdf);
    var->work->normA = MkvCalloc<double>((n + 3) / 4 * 4);
    var->work->normB = MkvCalloc<double>((n + 3) / 4 * 4);
  }
  // Checked once after all the requests, since ReleaseVar copes with any mixture of obtained and
  // null arrays.
  if (var->coefFrames == nullptr || var->gaussFrames == nullptr || var->pdfFrames == nullptr ||
      var->coefStore == nullptr || var->gaussStore == nullptr || var->pdfStore == nullptr ||
      var->work == nullptr || var->work->coefT == nullptr || var->work->gaussPM == nullptr ||
      var->work->gaussK == nullptr || var->work->gaussCostT == nullptr ||
      var->work->gaussPMT == nullptr || var->work->comp4 == nullptr ||
      var->work->normA == nullptr || var->work->normB == nullptr) {
    ReleaseVar(var);
    return nullptr;
  }
  for (size_t k = 0; k < b; ++k) {
    var->coefFrames[k] = var->coefStore + k * n;
    var->gaussFrames[k] = var->gaussStore + k * dsc->nbGauss;
    var->pdfFrames[k] = var->pdfStore + k * dsc->nbPdf;
  }
  return var;
}

PdfVar* PdfVarFreeMemory(PdfVar* var) {
  if (var != nullptr) ReleaseVar(var);
  return nullptr;
}

// For blocks above one this must run before the first frame: it calls PdfCopyGaussians to fill the
// scratch and sets the -1 marks that lazy scoring relies on, neither of which allocation does.
void PdfVarNewRecognition(PdfVar* var) { var->NewRecognition(var); }

int PdfVarInsertNewFrame(PdfVar* var, const float* coefs) {
  return var->InsertNewFrame(var, coefs);
}

int PdfVarShiftLastFrames(PdfVar* var) { return var->ShiftLastFrames(var); }

int32_t* PdfVarScoresNewFrame(PdfVar* var) { return var->ScoresNewFrame(var); }

int32_t PdfVarScoreForPdf(PdfVar* var, uint32_t pdf) { return var->ScoreForPdf(var, pdf); }

// ---------------------------------------------------------------- dumps

void PdfDscDumpOneGauss(const PdfDsc* dsc, FILE* out, uint32_t g, int fmt, int yScale,
                        int precScale, int logScale, int normBase) {
  if (out == nullptr) return;
  const PdfGauss& gs = dsc->gauss[g];
  const uint32_t n = dsc->nbCoef;
  std::fprintf(out, "gauss : %8u : ", g);
  if (gs.name != nullptr) std::fprintf(out, "%-16s : ", gs.name);
  std::fprintf(out, "%8u : ", static_cast<unsigned>(gs.count));
  if (fmt != 1) {
    const double ys = static_cast<float>(yScale);
    // Stored means carry the precision as a factor, so it is divided out again: a stored 2 with
    // precision 4 and yScale 65536 prints as 0.50.
    for (uint32_t c = 0; c < n; ++c)
      std::fprintf(
          out, "%6.2f",
          static_cast<double>(gs.mean[c]) / (ys * static_cast<double>(gs.prec[c])) * 65536.0);
    std::fprintf(out, " : ");
    for (uint32_t c = 0; c < n; ++c)
      std::fprintf(out, "%6.3g", static_cast<double>(precScale) / static_cast<double>(gs.prec[c]));
    // Removes the share that depends on the dimension and rounds to a whole score unit before
    // scaling. A constant of 1000 with n = 2, logScale 100 and normBase 10 gives 1000 - 460.5,
    // rounded to 539, printed as 5.39.
    const double k = std::floor(static_cast<double>(gs.constant) -
                                n * static_cast<double>(logScale) * std::log(normBase) + 0.5);
    std::fprintf(out, " : %6.3g", k / logScale);
  } else {
    for (uint32_t c = 0; c < n; ++c) std::fprintf(out, " %8d", PdfTruncCost(gs.mean[c]));
    std::fprintf(out, ":");
    for (uint32_t c = 0; c < n; ++c) std::fprintf(out, " %8d", PdfTruncCost(gs.prec[c]));
    std::fprintf(out, " : %8d", PdfTruncCost(gs.constant));
  }
  std::fprintf(out, "\n");
}

void PdfDscDumpOnePdf(const PdfDsc* dsc, FILE* out, uint32_t p, int fmt, int noGauss, int yScale,
                      int precScale, int logScale, int normBase) {
  if (out == nullptr) return;
  const PdfMixture& m = dsc->pdfs[p];
  std::fprintf(out, "pdf : %8u : ", p);
  if (m.name != nullptr) std::fprintf(out, "%-16s : ", m.name);
  std::fprintf(out, "%8u : ", static_cast<unsigned>(m.count));
  std::fprintf(out, "%8u\n", m.nbComp);
  for (uint32_t k = 0; k < m.nbComp; ++k) {
    if (m.name != nullptr) std::fprintf(out, "%-16s : ", m.name);
    // The readable form turns the log weight back into a probability: -69 with logScale 100 prints
    // as 0.502.
    if (fmt != 1)
      std::fprintf(out, "%3u : %8u : %6.3f", k, static_cast<unsigned>(m.counts[k]),
                   std::exp(static_cast<double>(m.logW[k]) / logScale));
    else
      std::fprintf(out, "%3u : %8u : %8u", k, static_cast<unsigned>(m.counts[k]),
                   static_cast<unsigned>(m.logW[k]));
    // The Gaussian listing ends the line itself, so a newline is written here just when it is left
    // out.
    if (noGauss == 0) {
      std::fprintf(out, " : ");
      PdfDscDumpOneGauss(dsc, out, static_cast<uint32_t>(m.gaussIdx[k]), fmt, yScale, precScale,
                         logScale, normBase);
    } else {
      std::fprintf(out, "\n");
    }
  }
}

void PdfDscDumpGauss(const PdfDsc* dsc, FILE* out, int fmt, int yScale, int precScale, int logScale,
                     int normBase) {
  if (out == nullptr) return;
  for (uint32_t g = 0; g < dsc->nbGauss; ++g)
    PdfDscDumpOneGauss(dsc, out, g, fmt, yScale, precScale, logScale, normBase);
}

void PdfDscDumpPdf(const PdfDsc* dsc, FILE* out, int fmt, int noGauss, int yScale, int precScale,
                   int logScale, int normBase) {
  if (out == nullptr) return;
  for (uint32_t p = 0; p < dsc->nbPdf; ++p)
    PdfDscDumpOnePdf(dsc, out, p, fmt, noGauss, yScale, precScale, logScale, normBase);
}

// ---------------------------------------------------------------- splitting

namespace {

// Owns the new arrays while a split is being built. On success all but map pass to the descriptor;
// on failure Release frees whatever was obtained.
struct SplitArrays {
  PdfGauss* gauss = nullptr;
  float* means = nullptr;
  float* precs = nullptr;
  uint32_t* map = nullptr;  // two new indices per old Gaussian
  int32_t* compGauss = nullptr;
  int32_t* compLogW = nullptr;
  int32_t* compCount = nullptr;

  bool Ok() const { return gauss && means && precs && map && compGauss && compLogW && compCount; }
  void Release() {
    std::free(gauss);
    std::free(means);
    std::free(precs);
    std::free(map);
    std::free(compGauss);
    std::free(compLogW);
    std::free(compCount);
  }
};

// The counting and filling passes both rely on this test, so it must give the same answer in each
// or the new arrays would be missized. The unsigned comparison makes a negative count very large,
// so -1 qualifies for practically any minCount.
bool IsSplit(const PdfDsc* dsc, int32_t g, uint32_t minCount) {
  return static_cast<uint32_t>(dsc->gauss[g].count) >= minCount;
}

// New Gaussian `to` as a plain copy of `from` (name dropped).
void CopyGauss(const PdfGauss& from, PdfGauss& to, float* mean, float* prec, uint32_t n) {
  to.name = nullptr;
  to.count = from.count;
  to.constant = from.constant;
  to.mean = mean;
  to.prec = prec;
  // The values are copied, not shared, because the old arrays are freed at the end of the split.
  std::memcpy(mean, from.mean, n * sizeof(float));
  std::memcpy(prec, from.prec, n * sizeof(float));
}

}  // namespace

int32_t PdfDscSplitFunc(PdfDsc* dsc, uint32_t minCount, float perturb, int32_t logScale) {
  // Pdf 0 and its first component are read unconditionally further down, so an empty model has to
  // leave here.
  if (dsc->nbGauss == 0 || dsc->nbPdf == 0) return 0;
  const uint32_t n = dsc->nbCoef;
  // Halving a weight means subtracting ln 2 in score units: logScale 100 gives 69.3, rounded to
  // 69.
  const int32_t half =
      static_cast<int32_t>(std::floor(std::log(2.0) * static_cast<double>(logScale) + 0.5));

  // Gaussian 0 is exempt from splitting and counts once. With four Gaussians of which 1 and 2
  // qualify, the total is 1 + 2 + 2 + 1 = 6.
  size_t newGauss = 1;
  for (uint32_t g = 1; g < dsc->nbGauss; ++g)
    newGauss += IsSplit(dsc, static_cast<int32_t>(g), minCount) ? 2 : 1;
  size_t newComp = 1;
  for (uint32_t p = 1; p < dsc->nbPdf; ++p) {
    const PdfMixture& m = dsc->pdfs[p];
    for (uint32_t k = 0; k < m.nbComp; ++k)
      newComp += IsSplit(dsc, m.gaussIdx[k], minCount) ? 2 : 1;
  }

  SplitArrays a;
  a.gauss = MkvCalloc<PdfGauss>(newGauss);
  a.means = MkvCallocTable<float>(newGauss, n);
  a.precs = MkvCallocTable<float>(newGauss, n);
  a.map = MkvCalloc<uint32_t>(static_cast<size_t>(dsc->nbGauss) * 2);
  a.compGauss = MkvCalloc<int32_t>(newComp);
  a.compLogW = MkvCalloc<int32_t>(newComp);
  a.compCount = MkvCalloc<int32_t>(newComp);
  // Nothing in the descriptor has been modified up to this point, which is what makes the failure
  // return harmless to it.
  if (!a.Ok()) {
    a.Release();
    return -1;
  }

  const PdfMixture& pdf0 = dsc->pdfs[0];
  CopyGauss(dsc->gauss[pdf0.gaussIdx[0]], a.gauss[0], a.means, a.precs, n);
  uint32_t next = 1;
  int32_t nbSplit = 0;
  for (uint32_t g = 1; g < dsc->nbGauss; ++g) {
    const PdfGauss& old = dsc->gauss[g];
    if (!IsSplit(dsc, static_cast<int32_t>(g), minCount)) {
      CopyGauss(old, a.gauss[next], a.means + size_t{next} * n, a.precs + size_t{next} * n, n);
      a.map[2 * g] = next++;
      continue;
    }
    PdfGauss& g1 = a.gauss[next];
    PdfGauss& g2 = a.gauss[next + 1];
    CopyGauss(old, g1, a.means + size_t{next} * n, a.precs + size_t{next} * n, n);
    CopyGauss(old, g2, a.means + size_t{next + 1} * n, a.precs + size_t{next + 1} * n, n);
    // CopyGauss cleared the names, and both halves take the parent's back. They also keep its full
    // count, so a repeated call with the same minCount splits them again.
    g1.name = old.name;
    g2.name = old.name;
    for (uint32_t c = 0; c < n; ++c) {
      const double r = static_cast<double>(std::rand());
      // Where RAND_MAX is 2147483647 the factor maps the draw to about -0.5 to 0.5, so perturb 0.2
      // moves a value by at most 0.1. Adding d to one half and subtracting it from the other keeps
      // the pair centred on the old mean. The result depends on the state of std::rand.
      const double d = static_cast<double>(perturb) * (r - 1073741823.0) * 4.656612873077393e-10;
      g1.mean[c] = static_cast<float>(static_cast<double>(old.mean[c]) + d);
      g2.mean[c] = static_cast<float>(static_cast<double>(old.mean[c]) - d);
    }
    a.map[2 * g] = next;
    a.map[2 * g + 1] = next + 1;
    next += 2;
    ++nbSplit;
  }

  // Pdf 0 keeps a single component on the new Gaussian 0.
  a.compGauss[0] = 0;
  // A log weight of 0 is a weight of 1, as fits a single component.
  a.compLogW[0] = 0;
  a.compCount[0] = 0;
  PdfMixture* pdfs = dsc->pdfs;
  pdfs[0].nbComp = 1;
  pdfs[0].gaussIdx = a.compGauss;
  pdfs[0].logW = a.compLogW;
  pdfs[0].counts = a.compCount;
  size_t at = 1;
  for (uint32_t p = 1; p < dsc->nbPdf; ++p) {
    PdfMixture& m = pdfs[p];
    const size_t start = at;
    // Reads the old run through m while writing the new one, so nbComp and the run pointers may
    // change only after this loop.
    for (uint32_t k = 0; k < m.nbComp; ++k) {
      const int32_t g = m.gaussIdx[k];
      if (!IsSplit(dsc, g, minCount)) {
        a.compGauss[at] = static_cast<int32_t>(a.map[2 * g]);
        a.compLogW[at] = m.logW[k];
        a.compCount[at] = m.counts[k];
        ++at;
        continue;
      }
      // Rounds half up, so an odd count grows slightly: 5 becomes 3 for each of the two
      // components.
      const int32_t cnt = static_cast<int32_t>(std::floor(m.counts[k] * 0.5 + 0.5));
      for (int i = 0; i < 2; ++i) {
        a.compGauss[at] = static_cast<int32_t>(a.map[2 * g + i]);
        a.compLogW[at] = m.logW[k] - half;
        a.compCount[at] = cnt;
        ++at;
      }
    }
    m.nbComp = static_cast<uint32_t>(at - start);
    m.gaussIdx = a.compGauss + start;
    m.logW = a.compLogW + start;
    m.counts = a.compCount + start;
  }

  // The old arrays can go now that every mixture points into the new ones. The pdfs array and
  // names stay, as they are still in use.
  std::free(dsc->gauss);
  std::free(dsc->means);
  std::free(dsc->precs);
  std::free(dsc->compGauss);
  std::free(dsc->compLogW);
  std::free(dsc->compCount);
  std::free(a.map);
  dsc->gauss = a.gauss;
  dsc->means = a.means;
  dsc->precs = a.precs;
  dsc->compGauss = a.compGauss;
  dsc->compLogW = a.compLogW;
  dsc->compCount = a.compCount;
  // Scoring states size their cost arrays from nbGauss when allocated but loop up to its current
  // value, so a state created before a split that added Gaussians must not be used afterwards.
  dsc->nbGauss = static_cast<uint32_t>(newGauss);
  dsc->nbMeans = static_cast<uint32_t>(newGauss * n);
  dsc->nbPrecs = static_cast<uint32_t>(newGauss * n);
  dsc->nbComp = static_cast<uint32_t>(newComp);
  return nbSplit;
}
