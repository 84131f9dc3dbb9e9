/*
 * Scores one frame at a time from the coefficients normalised at insertion. Eager mode computes
 * all costs when the scores are requested; otherwise only pdf 0 is scored then, and further pdfs
 * are computed on request. A recognition must be started before the first frame, and a frame
 * inserted before its scores are requested.
 */
#include "dec/pdf_1frm.h"

#include <algorithm>

#include "dec/internal/pdf_score.h"

namespace {

void ClearCosts(PdfVar* var) {
  const PdfDsc* dsc = var->dsc;
  // Resetting both stores to -1 keeps costs of an earlier frame from being taken for the current
  // one.
  std::fill_n(var->gaussStore, dsc->nbGauss, -1);
  std::fill_n(var->pdfStore, dsc->nbPdf, -1);
}

}  // namespace

void PdfVar1FrmNewRecognition(PdfVar* var) {
  PdfCopyGaussians(var->dsc, var->work);
  var->handedOut = 0;
  var->held = 0;
  var->remaining = 0;
  if (var->mode != PDF_MODE_EAGER) ClearCosts(var);
}

int PdfVar1FrmInsertNewFrame(PdfVar* var, const float* coefs) {
  PdfNormaliseFrameW(var->dsc, var->work, coefs, var->coefStore);
  var->handedOut = 0;
  var->held = 1;
  return 1;
}

int PdfVar1FrmShiftLastFrames(PdfVar* var) {
  if (var->held > 0) --var->held;
  return 0;
}

int32_t* PdfVar1FrmScoresNewFrame(PdfVar* var) {
  if (var->held == 0) return nullptr;
  const PdfDsc* dsc = var->dsc;
  if (var->mode == PDF_MODE_EAGER) {
    const float* y = var->coefStore;
    // Gaussians come first because the mixtures below read their costs.
    for (uint32_t g = dsc->nbGauss; g-- > 0;)
      var->gaussStore[g] = PdfGaussCostRef(dsc->gauss[g], y, dsc->nbCoef);
    for (uint32_t p = dsc->nbPdf; p-- > 0;)
      var->pdfStore[p] = PdfMixCost(dsc->pdfs[p], var->gaussStore);
    var->remaining = var->held;
    // Eager mode consumes the frame here, so a second request returns null; the other mode keeps
    // it held and relies on handedOut.
    var->held = 0;
    return var->pdfStore;
  }
  if (var->handedOut != 0) return nullptr;
  ClearCosts(var);
  PdfVar1FrmScoreForPdf(var, 0);
  var->remaining = var->held;
  var->handedOut = 1;
  return var->pdfStore;
}

int32_t PdfVar1FrmScoreForPdf(PdfVar* var, uint32_t pdf) {
  const PdfDsc* dsc = var->dsc;
  int32_t* gc = var->gaussStore;
  const float* y = var->coefStore;
  // Gaussian costs go into the frame's common store, where pdfs sharing a Gaussian can find them.
  const int32_t best = PdfLazyMixCost(dsc->pdfs[pdf], gc, [dsc, gc, y](int32_t g) {
    gc[g] = PdfGaussCostRef(dsc->gauss[g], y, dsc->nbCoef);
  });
  var->pdfStore[pdf] = best;
  return best;
}
