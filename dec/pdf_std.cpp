/*
 * Scores mixtures over a ring of B frames in two ways. Eager mode waits for a full block, computes
 * its costs in one go and hands the frames out by rotating row pointers. Lazy mode hands out one
 * frame per insertion and computes a Gaussian when a pdf needs it, for the later held frames too,
 * so they find the cost waiting once rotated to the front.
 */
#include "dec/pdf_std.h"

#include <algorithm>

#include "dec/internal/pdf_score.h"

namespace {

// Cost of Gaussian g for the frames at positions h-1 down to 0.
inline void GaussForHeld(PdfVar* var, uint32_t g, uint32_t h) {
  if (h == 0) return;
  PdfVarWork* w = var->work;
  // The transposed copy must cover exactly h frames; inserting, shifting and resetting zero its
  // count to force a rebuild.
  if (w->coefTFrames != h) PdfTransposeHeld(var, h);
  PdfGaussCostBlock(var->dsc->gauss[g], w->coefT, var->dsc->nbCoef, w->stride, h, var->gaussFrames,
                    g);
}

}  // namespace

PDF_CLONES void PdfGaussCostBlock(const PdfGauss& g, const double* coefT, uint32_t n,
                                  uint32_t stride, uint32_t h, int32_t* const* gaussFrames,
                                  uint32_t gi) {
  const double k = g.constant;
  // Each pass yields four sums, and lanes limits what is stored: h = 6 stores four results, then
  // two, as no rows exist beyond the block.
  for (uint32_t f0 = 0; f0 < h; f0 += 4) {
    const uint32_t lanes = h - f0 < 4 ? h - f0 : 4;
    double s[4];
    PdfSumFour(g, coefT + f0, n, stride, s);
    PdfStoreLanes(s, k, lanes, gaussFrames + f0, gi);
  }
}

PDF_CLONES void PdfGaussCostAllBlock(const PdfDsc* dsc, const double* coefT, uint32_t stride,
                                     uint32_t h, int32_t* const* gaussFrames) {
  const uint32_t n = dsc->nbCoef;
  uint32_t g = dsc->nbGauss;
  for (; g >= 4; g -= 4) {
    for (uint32_t f0 = 0; f0 < h; f0 += 4) {
      const uint32_t lanes = h - f0 < 4 ? h - f0 : 4;
      double s[4][4];
      PdfSumFourX4(dsc->gauss + (g - 4), coefT + f0, n, stride, s);
      for (uint32_t k = 4; k-- > 0;)
        PdfStoreLanes(s[k], dsc->gauss[g - 4 + k].constant, lanes, gaussFrames + f0, g - 4 + k);
    }
  }
  while (g-- > 0) {
    const PdfGauss& gs = dsc->gauss[g];
    for (uint32_t f0 = 0; f0 < h; f0 += 4) {
      const uint32_t lanes = h - f0 < 4 ? h - f0 : 4;
      double s[4];
      PdfSumFour(gs, coefT + f0, n, stride, s);
      PdfStoreLanes(s, gs.constant, lanes, gaussFrames + f0, g);
    }
  }
}

void PdfVarStdNewRecognition(PdfVar* var) {
  PdfCopyGaussians(var->dsc, var->work);
  const PdfDsc* dsc = var->dsc;
  // Rotations during the last recognition left the row pointers permuted, so they return to store
  // order.
  for (uint32_t k = 0; k < var->block; ++k) {
    var->coefFrames[k] = var->coefStore + static_cast<size_t>(k) * dsc->nbCoef;
    var->gaussFrames[k] = var->gaussStore + static_cast<size_t>(k) * dsc->nbGauss;
    var->pdfFrames[k] = var->pdfStore + static_cast<size_t>(k) * dsc->nbPdf;
  }
  var->handedOut = 0;
  var->held = 0;
  var->remaining = 0;
  var->work->coefTFrames = 0;
  // Eager scoring writes each cost before handing it out, so the -1 marks matter to lazy mode
  // alone.
  if (var->mode != PDF_MODE_EAGER) {
    std::fill_n(var->gaussStore, static_cast<size_t>(var->block) * dsc->nbGauss, -1);
    std::fill_n(var->pdfStore, static_cast<size_t>(var->block) * dsc->nbPdf, -1);
  }
}

int PdfVarStdInsertNewFrame(PdfVar* var, const float* coefs) {
  const uint32_t b = var->block;
  PdfRotateOne(var->coefFrames, b);
  PdfNormaliseFrameW(var->dsc, var->work, coefs, var->coefFrames[b - 1]);
  var->work->coefTFrames = 0;
  var->handedOut = 0;
  // Lazy mode stops counting at B. With B = 3 the calls return 0, 0, 1, and lazy mode then returns
  // 1 for each further frame.
  if (var->mode == PDF_MODE_EAGER || var->held < b) ++var->held;
  return var->held >= b ? 1 : 0;
}

int32_t* PdfVarStdScoresNewFrame(PdfVar* var) {
  const uint32_t b = var->block;
  const bool eager = var->mode == PDF_MODE_EAGER;
  // The count includes the frame already handed out, hence the test above 1: a block of 3 takes
  // one scoring call and two rotations.
  if (eager && var->remaining > 1) {
    PdfRotateOne(var->gaussFrames, b);
    PdfRotateOne(var->pdfFrames, b);
    --var->remaining;
    return var->pdfFrames[0];
  }
  if (var->held == 0) return nullptr;
  const PdfDsc* dsc = var->dsc;
  if (eager) {
    const uint32_t h = var->held < b ? var->held : b;  // frames beyond the ring do not exist
    PdfTransposeHeld(var, h);
    PdfGaussCostAllBlock(dsc, var->work->coefT, var->work->stride, h, var->gaussFrames);
    for (uint32_t p = dsc->nbPdf; p-- > 0;)
      for (uint32_t f = h; f-- > 0;)
        var->pdfFrames[f][p] = PdfMixCost(dsc->pdfs[p], var->gaussFrames[f]);
    var->remaining = h;
    var->held = 0;
    return var->pdfFrames[0];
  }
  // A second call without an insertion or shift would rotate the cost rows out of step with the
  // coefficient ring.
  if (var->handedOut != 0) return nullptr;
  // The costs at position 0 belonged to the frame that has just left the
  // ring; cleared and rotated, they serve the newest frame.
  PdfClearFront(var);
  PdfRotateOne(var->gaussFrames, b);
  PdfRotateOne(var->pdfFrames, b);
  PdfVarStdScoreForPdf(var, 0);
  var->remaining = var->held;
  var->handedOut = 1;
  return var->pdfFrames[0];
}

int32_t PdfVarStdScoreForPdf(PdfVar* var, uint32_t pdf) {
  const int32_t best = PdfLazyMixCost(var->dsc->pdfs[pdf], var->gaussFrames[0], [var](int32_t g) {
    GaussForHeld(var, static_cast<uint32_t>(g), var->held);
  });
  var->pdfFrames[0][pdf] = best;
  return best;
}

int PdfVarStdShiftLastFrames(PdfVar* var) {
  const uint32_t b = var->block;
  uint32_t shift;
  // After a lazy score the front frame is finished and dropped. Otherwise the held frames sit at
  // the end of the ring: with B = 4 and 3 held, a shift of 1 brings the oldest to position 0.
  if (var->mode != PDF_MODE_EAGER && var->remaining != 0) {
    if (var->held > 0) {
      --var->held;
      if (var->held == 0) var->remaining = 0;
    }
    shift = 1;
  } else {
    shift = b - var->held;
  }
  if (var->held == 0) return 0;
  std::rotate(var->coefFrames, var->coefFrames + shift % b, var->coefFrames + b);
  var->work->coefTFrames = 0;
  var->handedOut = 0;
  return 1;
}
