#include "dec/pdf_4frm.h"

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

inline void GaussForFour(PdfVar* var, uint32_t g) {
  const PdfDsc* dsc = var->dsc;
  PdfGaussCostFour(dsc->gauss[g], var->work->coefT, dsc->nbCoef, var->gaussFrames, g);
}

}  // namespace

int32_t* PdfVar4FrmScoresNewFrame(PdfVar* var) {
  const bool eager = var->mode == PDF_MODE_EAGER;
  if (eager && var->remaining > 1) return PdfVarStdScoresNewFrame(var);
  if (var->held == 0) return nullptr;
  if (var->held != 4) return PdfVarStdScoresNewFrame(var);
  const PdfDsc* dsc = var->dsc;
  if (eager) {
    PdfTransposeHeld(var, 4);
    PdfGaussCostAllFour(dsc, var->work->coefT, var->gaussFrames);
    int32_t* const* gf = var->gaussFrames;
    int32_t* const* pf = var->pdfFrames;
    for (uint32_t p = dsc->nbPdf; p-- > 0;) {
      const PdfMixture& m = dsc->pdfs[p];
      pf[3][p] = PdfMixCost(m, gf[3]);
      pf[2][p] = PdfMixCost(m, gf[2]);
      pf[1][p] = PdfMixCost(m, gf[1]);
      pf[0][p] = PdfMixCost(m, gf[0]);
    }
    var->remaining = 4;
    var->held = 0;
    return var->pdfFrames[0];
  }
  if (var->handedOut != 0) return nullptr;
  PdfClearFront(var);
  PdfRotateOne(var->gaussFrames, 4);
  PdfRotateOne(var->pdfFrames, 4);
  PdfTransposeHeld(var, 4);
  PdfVar4FrmScoreForPdf(var, 0);
  var->remaining = var->held;
  var->handedOut = 1;
  return var->pdfFrames[0];
}

int32_t PdfVar4FrmScoreForPdf(PdfVar* var, uint32_t pdf) {
  if (var->held <= 3) return PdfVarStdScoreForPdf(var, pdf);
  if (var->work->coefTFrames != 4) PdfTransposeHeld(var, 4);
  const int32_t best = PdfLazyMixCost(var->dsc->pdfs[pdf], var->gaussFrames[0], [var](int32_t g) {
    GaussForFour(var, static_cast<uint32_t>(g));
  });
  var->pdfFrames[0][pdf] = best;
  return best;
}
