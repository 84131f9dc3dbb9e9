#include "dec/vit_hlst_acc.h"

#include "dec/coef_dsc.h"
#include "dec/internal/vit_heur_internal.h"
#include "dec/internal/vit_hlst_internal.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_align.h"
#include "dec/vit_hlst_bck.h"

namespace {

// Keeps the best state's path and the paths that join it within its last
// `frames` frames; every other current entry gets the impossible score, so
// that the next frame drops it. Only a lattice of one node per state and
// frame without precompiled nodes can be trimmed this way: with
// alternatives the marking keeps nothing, and the compaction would renumber
// own points over the external ones.
void TruncatePast(VitHlst* h, uint32_t frames) {
  VitBck* bck = h->bck;
  if (bck->MaxNodesByState != 1 || bck->nbExtPoints != 0) return;
  const uint32_t k = h->newMap[h->bestState];
  if (k == 0) return;
  const int32_t start = VitBckGetCurEtatDebNew(bck, 0, k);
  if (start <= 0) return;
  VitBckFindTruncatePastNodes(bck, start, frames);
  VitHlstCompressNodesBck(bck);
  for (uint32_t i = 1; i < h->nbNew && i < bck->nbNewHeads; ++i) {
    if (bck->newHeads[i] == 0) h->newEntries[i].score = kVitImpossible;
  }
}

}  // namespace

uint32_t VitHlstGetnbFramesDone(const VitHlst* h) { return h->nbFramesDone; }

PdfVar* VitHlstGetPdfVar(const VitHlst* h) { return h->pdfVar; }

CoefVar* VitHlstGetCoefVar(const VitHlst* h) { return h->coefVar; }

MkvDsc* VitHlstGetMkvDsc(const VitHlst* h) { return h->mkvDsc; }

void VitHlstSetVocPenalty(VitHlst* h, const int32_t* penalty) {
  const MkvDsc* m = h->mkvDsc;
  for (uint32_t t = 0; t < m->nbEmptyTrans; ++t) {
    const uint32_t w = m->trans[t].label;
    h->vocPenalty[t] = w != 0 ? penalty[w] : 0;
  }
}

void VitHlstResetVocPenalty(VitHlst* h) {
  for (uint32_t t = 0; t < h->mkvDsc->nbEmptyTrans; ++t) h->vocPenalty[t] = 0;
}

int32_t VitHlstMaxPenalty() { return kVitImpossible; }

PdfVar* VitHlstRallocMemoryPdf(VitHlst* h, uint32_t block, int32_t mode) {
  PdfVarFreeMemory(h->pdfVar);
  h->pdfVar = PdfVarAllocMemory(h->mkvDsc->pdfDsc, block, mode);
  return h->pdfVar;
}

int VitHlstNewFrame(VitHlst* h, const int16_t* raw) {
  if (CoefVarNewFrame(h->coefVar, raw) == 0) return 0;
  return VitHlstNewFramePdfCoef(h, h->coefVar->output);
}

int VitHlstNewFrameTruncatePast(VitHlst* h, const int16_t* raw, int32_t frames) {
  if (frames >= 0) TruncatePast(h, static_cast<uint32_t>(frames));
  return VitHlstNewFrame(h, raw);
}

void VitHlstSetHeurEx(VitHlst* h, int32_t factor, int32_t minimum, int32_t maximum) {
  VitHeuConfigure(&h->heu, factor, minimum, maximum, h->mkvDsc->pdfDsc->nbCoef);
}

void VitHlstSetHeuristiques(VitHlst* h, int32_t factor) {
  VitHlstSetHeurEx(h, factor, h->heu.minActive, h->heu.maxActive);
}

int32_t VitHlstGetHeurisBeam(const VitHlst* h) { return h->heu.HeurisBeam; }

void VitHlstSetFreqPurgeBck(VitHlst* h, int32_t period) {
  VitBckSetFreqPurgeNodes(h->bck, static_cast<uint32_t>(period));
}

int32_t VitHlstGetFreqPurgeBck(const VitHlst* h) {
  return static_cast<int32_t>(VitBckGetFreqPurgeNodes(h->bck));
}

void VitHlstSetMaxNodesByState(VitHlst* h, uint32_t v) { VitBckSetMaxNodesByState(h->bck, v); }

void VitHlstSetEtBack(VitHlst* h, int32_t* etBack, VitBckNode* extBase, uint32_t count) {
  VitBckSetEtBack(h->bck, etBack, extBase, count);
}

VitBckResult* VitHlstGetBckResult(VitHlst* h) {
  return VitBckGetOneResult(h->bck, VitHlstEndEntry(h, false), h->scoreOffset);
}

VitBckResult* VitHlstGetAnyBckResult(VitHlst* h) {
  return VitBckGetOneResult(h->bck, VitHlstEndEntry(h, true), h->scoreOffset);
}
