#include "dec/vit_hlst_res.h"

#include "dec/internal/vit_hlst_internal.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"
#include "dec/vit_etsyntfwd.h"
#include "dec/vit_hlst.h"
#include "dec/vit_pile.h"
#include "dec/vit_res.h"

namespace {

constexpr uint32_t kNone = kVitPileNone;

void TakeEntry(const VitHlst* h, VitResult* res, uint32_t k) {
  const VitHlstEntry& e = h->newEntries[k];
  res->score = h->scoreOffset + e.score;
  res->endState = e.state;
}

// Decodes every frame the pdf state still holds at the end of the record.
void Flush(VitHlst* h) {
  if (h->pdfVar == nullptr) return;
  while (PdfVarShiftLastFrames(h->pdfVar)) {
    while (const int32_t* costs = PdfVarScoresNewFrame(h->pdfVar)) VitHlstDecodeFrame(h, costs);
  }
}

// Words forced by the syntax after a complete decoding: the nodes of the
// chain from f that have a successor (the last one, the final root, has no word).
uint32_t FutureCount(const VitFwdNode* f) {
  uint32_t k = 0;
  for (; f != nullptr && f->next != nullptr; f = f->next) ++k;
  return k;
}

bool Reserve(VitResult* res, uint32_t n) {
  if (n <= res->capacity) return true;
  if (VitResultReallocBuffWords(res, n)) return true;
  res->nbWords = -1;
  return false;
}

// Reads the n words of the path ending at element e into the result.
void ReadWords(const VitHlst* h, VitResult* res, uint32_t e, uint32_t n) {
  const uint32_t m = h->mskNumMot;
  if (m == 0) {
    VitPileGetNbMots(h->pile, e, res->words);
    return;
  }
  VitPileGetNbMotsScore(h->pile, e, res->words, res->wordScores);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t value = res->words[i];
    res->wordFrames[i] = VitHlstWordBitsFrame(h, value);
    res->words[i] = h->mkvDsc->trans[VitHlstWordBitsTrans(h, value)].label;
  }
}

}  // namespace

VitResult* VitHlstGetOneResult(VitHlst* h, uint32_t partial, uint32_t any) {
  VitResult* res = h->result;
  VitResultResetData(res);
  res->endState = 0;
  res->partial = partial;
  uint32_t e = kNone;
  const VitFwdNode* future = nullptr;
  bool fromBest = false;

  if (partial) {
    const int32_t decided = VitPileFindCommonElem(h, h->pile, &res->complete, 0);
    if (decided >= 1 || res->complete == 1) e = VitPileGetLastSureDecod(h->pile);
    if (res->complete == 1) {
      future = VitPileGetFutureDecod(h->pile);
      const uint32_t k = VitHlstEndEntry(h, true, &fromBest);
      if (k != 0) TakeEntry(h, res, k);
    }
  } else {
    Flush(h);
    res->complete = 1;
    const uint32_t k = VitHlstEndEntry(h, any != 0, &fromBest);
    if (fromBest) res->complete = 0;
    if (k != 0) {
      e = h->newEntries[k].pileElem;
      TakeEntry(h, res, k);
    }
  }
  // The constant sum belongs to this request even when no words are read,
  // so that Gscore = score + constSum is never a previous record's.
  res->constSum = h->constSum;

  if (!VitPileIsOk(h->pile)) return res;
  if (e == kNone) {
    res->nbFrames = h->nbFramesDone;
    return res;
  }
  const uint32_t n = VitPileGetNbMots(h->pile, e, nullptr);
  if (!Reserve(res, n)) return res;
  ReadWords(h, res, e, n);

  uint32_t total = n;
  if (future != nullptr) {
    const uint32_t k = FutureCount(future);
    if (!Reserve(res, n + k)) return res;
    for (const VitFwdNode* f = future; f->next != nullptr; f = f->next) {
      res->words[total] = f->word;
      res->wordFrames[total] = h->nbFramesDone;
      ++total;
    }
  }
  for (uint32_t i = 0; i < total; ++i)
    res->wordNames[i] = MkvDscGetPtrMot(h->mkvDsc, res->words[i]);
  res->nbWords = static_cast<int32_t>(total);
  res->nbFrames = h->nbFramesDone;
  return res;
}

VitResult* VitHlstGetResult(VitHlst* h) { return VitHlstGetOneResult(h, 0, 0); }

VitResult* VitHlstGetAnyResult(VitHlst* h) { return VitHlstGetOneResult(h, 0, 1); }

VitResult* VitHlstGetPartialResult(VitHlst* h, uint32_t cut) {
  VitResult* res = VitHlstGetOneResult(h, 1, 0);
  VitPile* pile = h->pile;
  if (cut == 1 && res->nbWords >= 1 && pile->withExt) {
    const uint32_t e = pile->LastSureDecod;
    if (e != kNone && e != pile->root) {
      pile->elems[e].parent = kNone;
      pile->elems[e].word = 0;
      pile->root = e;
    }
  }
  return res;
}

uint32_t VitHlstGetMaxWord(const VitHlst* h) { return h->result->capacity; }
