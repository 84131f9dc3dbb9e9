#include "dec/vit_hlst.h"

#include <cstdlib>
#include <cstring>

#include "dec/coef_dsc.h"
#include "dec/internal/mkv_alloc.h"
#include "dec/internal/vit_heur_internal.h"
#include "dec/internal/vit_hlst_internal.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"
#include "dec/vit_hlst_bck.h"
#include "dec/vit_pile.h"
#include "dec/vit_res.h"

// One pending expansion: the entry, the next empty transition to take, and
// the entry's head node when its expansion began, which every node it
// creates takes as predecessor.
struct VitHlstExpand {
  uint32_t entry;
  uint32_t state;
  uint32_t tr;
  uint32_t trEnd;
  int32_t head;
};

namespace {

constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

// The frame's new best: the state becomes bestState and the lattice's frame
// record takes the full offset, the score and the transition.
void NewBest(VitHlst* h, uint32_t state, int32_t score, uint32_t trans) {
  h->bestState = state;
  VitBckModBestTrm(h->bck, h->constSum + h->scoreOffset, score, trans);
}

// Pushes the pending word of entry k (if any) on the word-history tree and
// clears it. A word that finds no room is dropped; the pile reports it.
void PushPendingWord(VitHlst* h, uint32_t k) {
  VitHlstEntry& e = h->newEntries[k];
  const uint32_t msk = h->mskNumMot;
  if ((e.wordBits & ~msk) == 0) return;
  VitPile* pile = h->pile;
  if (VitPileChkAlloc(pile)) {
    uint32_t hint = h->lastElemByState[e.state];
    uint32_t el = VitPileInsertElem(pile, e.wordBits, e.pileElem, hint);
    VitPileUpdateElem(pile, el);
    e.pileElem = el;
    if (msk != 0) {
      VitPileSetElemScore(pile, el, e.score + h->scoreOffset + h->constSum);
    } else if (el != hint) {
      h->lastElemByState[e.state] = el;
    }
  }
  e.wordBits &= msk;
}

// Pushes the entry's pending word, then opens its expansion on the stack.
void BeginExpand(VitHlst* h, uint32_t k, uint32_t depth) {
  PushPendingWord(h, k);
  const VitHlstEntry& e = h->newEntries[k];
  const MkvEtat& st = h->mkvDsc->states[e.state];
  VitHlstExpand& f = h->expandStack[depth];
  f.entry = k;
  f.state = e.state;
  f.tr = st.firstEmptyTr;
  f.trEnd = st.firstEmptyTr + st.nbEmptyTr;
  f.head = VitBckGetCurEtatDebNew(h->bck, st.nbEmptyTr, k);
  h->expanding[k] = 1;
}

// The empty steps of every new entry of the frame, in order; nbNew is re-read
// because the steps append entries. Most entries of a large model are in
// states without empty transitions and have no pending word: all their step
// does is the lattice's room check for no node, which fails only when no
// frame record is free. That is the same for every step of the frame, and
// the first step, whichever it is, makes the check; so it is made once here
// and skipped entries cost two reads.
void EmptySteps(VitHlst* h) {
  if (h->nbNew > 1) VitBckCheckRoom(h->bck, 0);
  const uint8_t* withEmpty = h->withEmpty;
  const uint32_t msk = h->mskNumMot;
  for (uint32_t i = 1; i < h->nbNew; ++i) {
    const VitHlstEntry& e = h->newEntries[i];
    if ((e.wordBits & ~msk) == 0 && withEmpty[e.state] == 0) continue;
    VitHlstViterbiTransVidesEtat(h, i, i);
  }
}

}  // namespace

// One acoustic transition of an old entry as the expansion reads it: the
// transition score minus the frame's pdf cost, and the target state, stored
// together in the order the expansion takes them so that it reads one
// sequential stream instead of the transition table and the cost array.
struct VitHlstAcousStep {
  int32_t gain;
  uint32_t toState;
};

namespace {

// The steps of the acoustic transitions of every old entry that will be
// expanded in this frame (rebased score above 0), entry after entry and
// transition after transition, into h->trSteps: a cost of 0 or less in the
// frame's array is asked of the scorer, exactly as when each transition asks
// in turn. The scorer's answers depend only on the frame and the pdf, so
// taking them all before the expansion changes no cost and keeps the
// scorer's call out of the expansion loop.
void FrameSteps(VitHlst* h, const int32_t* costs, int32_t base) {
  const VitHlstEntry* olds = h->oldEntries;
  const VitHlstAcousState* states = h->acousStates;
  const MkvTrans* trans = h->mkvDsc->trans;
  PdfVar* pdf = h->pdfVar;
  VitHlstAcousStep* out = h->trSteps;
  const uint32_t nbOld = h->nbOld;
  for (uint32_t i = 1; i < nbOld; ++i) {
    if (olds[i].score - base <= 0) continue;
    const VitHlstAcousState& st = states[olds[i].state];
    const MkvTrans* t = trans + st.firstAcousTr;
    const MkvTrans* const end = t + st.nbAcousTr;
    for (; t != end; ++t) {
      int32_t c = costs[t->label];
      if (c <= 0) c = pdf->ScoreForPdf(pdf, t->label);
      *out++ = {t->score - c, t->toState};
    }
  }
}

// The working set of the acoustic step, read once per frame; nbNew is kept
// here and written back at the end of the step.
struct AcousFrame {
  VitHlst* h;
  VitHeu* heu;
  VitHlstEntry* news;
  uint32_t* newMap;
  VitBck* bck;
  uint32_t msk;
  uint32_t nbNew;
};

// The acoustic transitions st[0 .. nb-1] (numbers first, first + 1, ...) of
// old entry e with rebased score s, recording in the lattice from e's head
// node `head` when kLattice: a new head for a new or improved entry, an
// alternative node for a path that does not improve its entry (recording may
// stop on the way; the nodes then stop too). True when a transition created
// or improved an entry (e's word-history element is then alive).
template <bool kLattice>
inline bool AcousEntry(AcousFrame& f, const VitHlstEntry& e, int32_t s, int32_t head,
                       const VitHlstAcousStep* st, uint32_t first, uint32_t nb) {
  VitHeu* heu = f.heu;
  VitHlstEntry* news = f.news;
  uint32_t* newMap = f.newMap;
  const uint32_t bits = (e.wordBits & f.msk) - f.msk;
  bool reached = false;
  for (uint32_t j = 0; j < nb; ++j) {
    const int32_t sc = s + st[j].gain;
    if (!VitHeuIsStateValid(heu, sc)) continue;
    const uint32_t d = st[j].toState;
    const uint32_t k = newMap[d];
    if (k == 0) {
      const uint32_t nk = f.nbNew++;
      newMap[d] = nk;
      if (VitHeuNewState(heu, sc)) NewBest(f.h, d, sc, first + j);
      news[nk] = {sc, e.pileElem, bits, d};
      if (kLattice && f.bck->active) VitBckInsertBckNew(f.bck, d, sc, first + j, head);
      reached = true;
    } else if (sc > news[k].score) {
      VitHlstEntry& ne = news[k];
      if (VitHeuModState(heu, ne.score, sc)) NewBest(f.h, d, sc, first + j);
      ne.score = sc;
      ne.pileElem = e.pileElem;
      ne.wordBits = bits;
      if (kLattice && f.bck->active) VitBckInsertBckHead(f.bck, k, d, sc, first + j, head);
      reached = true;
    } else if (kLattice && f.bck->active) {
      VitBckInsertBckSecond(f.bck, k, d, sc, first + j, head);
    }
  }
  return reached;
}

void FreeParts(VitHlst* h) {
  VitResultFreeMemory(h->result);
  std::free(h->newEntries);
  std::free(h->newMap);
  std::free(h->oldEntries);
  std::free(h->oldMap);
  std::free(h->lastElemByState);
  VitPileFree(h->pile);
  CoefVarFreeMemory(h->coefVar);
  PdfVarFreeMemory(h->pdfVar);
  std::free(h->vocPenalty);
  std::free(h->expandStack);
  std::free(h->expanding);
  std::free(h->trSteps);
  std::free(h->acousStates);
  std::free(h->withEmpty);
  VitHeuFreeBins(&h->heu);
  if (h->bck != nullptr) {
    VitBckFreeNodes(h->bck);
    std::free(h->bck);
  }
  std::free(h);
}

}  // namespace

VitHlst* VitHlstAllocMemoryExt(MkvDsc* mkv, uint32_t block, int32_t mode, uint32_t pileSize,
                               uint32_t maxWords, uint32_t extPile) {
  if (mkv == nullptr) return nullptr;
  auto* h = static_cast<VitHlst*>(std::calloc(1, sizeof(VitHlst)));
  if (h == nullptr) return nullptr;
  h->mkvDsc = mkv;
  const size_t n = mkv->nbStates;
  h->result = VitResultAllocMemory(maxWords);
  h->newEntries = MkvCalloc<VitHlstEntry>(n + 1);
  h->newMap = MkvCalloc<uint32_t>(n);
  h->oldEntries = MkvCalloc<VitHlstEntry>(n + 1);
  h->oldMap = MkvCalloc<uint32_t>(n);
  h->lastElemByState = MkvCalloc<uint32_t>(n);
  h->pile = VitPileAllocExt(pileSize, kNoLimit, extPile);
  h->coefVar = mkv->coefDsc != nullptr ? CoefVarAllocMemory(mkv->coefDsc) : nullptr;
  h->pdfVar = mkv->pdfDsc != nullptr ? PdfVarAllocMemory(mkv->pdfDsc, block, mode) : nullptr;
  h->vocPenalty = MkvCalloc<int32_t>(mkv->nbEmptyTrans);
  h->expandStack = MkvCalloc<VitHlstExpand>(n + 1);
  h->expanding = MkvCalloc<uint8_t>(n + 1);
  size_t nbAcous = 0;
  for (size_t st = 0; st < n; ++st) nbAcous += mkv->states[st].nbAcousTr;
  h->trSteps = MkvCalloc<VitHlstAcousStep>(nbAcous);
  h->acousStates = MkvCalloc<VitHlstAcousState>(n);
  h->withEmpty = MkvCalloc<uint8_t>(n);
  if (h->acousStates != nullptr && h->withEmpty != nullptr) {
    for (size_t st = 0; st < n; ++st) {
      const MkvEtat& e = mkv->states[st];
      h->acousStates[st] = {e.firstAcousTr, e.nbAcousTr};
      h->withEmpty[st] = e.nbEmptyTr != 0 ? 1 : 0;
    }
  }
  if (h->result == nullptr || h->newEntries == nullptr || h->newMap == nullptr ||
      h->oldEntries == nullptr || h->oldMap == nullptr || h->lastElemByState == nullptr ||
      h->pile == nullptr || h->coefVar == nullptr || h->pdfVar == nullptr ||
      h->vocPenalty == nullptr || h->expandStack == nullptr || h->expanding == nullptr ||
      h->trSteps == nullptr || h->acousStates == nullptr || h->withEmpty == nullptr ||
      !VitHeuAllocBins(&h->heu, 100)) {
    FreeParts(h);
    return nullptr;
  }
  VitHeuConfigure(&h->heu, 25, 0, 200000, mkv->pdfDsc->nbCoef);
  VitPileInitFree(h->pile, 0);
  h->bck = VitBckAllocNodes(nullptr, 0, mkv->nbStates + 1, mkv->nbEmptyTrans);
  if (h->bck == nullptr) {
    FreeParts(h);
    return nullptr;
  }
  return h;
}

VitHlst* VitHlstAllocMemory(MkvDsc* mkv, uint32_t block, int32_t mode, uint32_t pileSize,
                            uint32_t maxWords) {
  return VitHlstAllocMemoryExt(mkv, block, mode, pileSize, maxWords, 0);
}

int VitHlstFreeMemory(VitHlst* h) {
  if (h != nullptr) FreeParts(h);
  return 0;
}

uint32_t VitHlstAllocNodesBck(VitHlst* h, uint32_t nodes) {
  if (h == nullptr) return 0;
  VitBckAllocNodes(h->bck, nodes, h->mkvDsc->nbStates + 1, h->mkvDsc->nbEmptyTrans);
  return VitBckGetNbAllocNodes(h->bck);
}

uint32_t VitHlstSetMskNumMot(VitHlst* h, uint32_t n) {
  if (n == 0) return ~h->mskNumMot;
  uint32_t s = n > h->mkvDsc->nbEmptyTrans ? n : h->mkvDsc->nbEmptyTrans;
  s |= s >> 1;
  s |= s >> 2;
  s |= s >> 4;
  s |= s >> 8;
  s |= s >> 16;
  h->mskNumMot = ~s;
  return s;
}

void VitHlstNewRecognition(VitHlst* h, uint32_t count, const uint32_t* initStates) {
  const MkvDsc* mkv = h->mkvDsc;
  const size_t n = mkv->nbStates;
  h->nbNew = h->nbOld = 1;
  std::memset(h->newMap, 0, n * sizeof(uint32_t));
  std::memset(h->oldMap, 0, n * sizeof(uint32_t));
  std::memset(h->lastElemByState, 0, n * sizeof(uint32_t));
  VitPileInitFree(h->pile, 0);
  VitBckResetNodes(h->bck);
  h->bestState = 0;
  h->nbFramesDone = 0;
  VitPileChgNbFrame(h->pile, 0);
  VitHeuClearBins(&h->heu);

  VitBckGetCurEtatDebNull(h->bck, count + 1);
  VitBckInsertBckNew(h->bck, 0, 0, 0, 0);
  const int32_t startNode = VitBckGetCurEtatDebNew(h->bck, count, 1);

  VitHeuUpdateSeuils(&h->heu);
  const int32_t hb = h->heu.HeurisBeam;
  h->newEntries[1] = {0, 0, 0, 0};
  h->newMap[0] = 1;
  h->nbNew = 2;
  VitHeuNewState(&h->heu, 0);

  const MkvEtat& s0 = mkv->states[0];
  for (uint32_t j = count; j-- > 0;) {
    uint32_t s = initStates[j];
    if (s >= n || h->newMap[s] != 0) continue;
    // The empty transition from state 0 to s with the highest number, 0 if none.
    uint32_t tr = 0;
    for (uint32_t t = s0.firstEmptyTr; t < s0.firstEmptyTr + s0.nbEmptyTr; ++t) {
      if (mkv->trans[t].toState == s) tr = t;
    }
    uint32_t k = h->nbNew++;
    h->newMap[s] = k;
    h->newEntries[k] = {hb, 0, 0, s};
    VitBckInsertBckNew(h->bck, s, hb, tr, startNode);
    if (VitHeuNewState(&h->heu, hb)) h->bestState = s;
  }

  h->scoreOffset = -hb;
  h->constSum = 0;
  VitBckModBestTrm(h->bck, -hb, hb, 0);
  EmptySteps(h);

  CoefVarNewRecognition(h->coefVar);
  // A failed replacement of the pdf state (VitHlstRallocMemoryPdf) leaves
  // none: the decoder then decodes no frame until a new one is made.
  if (h->pdfVar != nullptr) PdfVarNewRecognition(h->pdfVar);
  VitResultResetData(h->result);
}

void VitHlstDecodeFrame(VitHlst* h, const int32_t* costs) {
  h->nbFramesDone += 1;
  VitPileChgNbFrame(h->pile, h->nbFramesDone);
  VitBckChgNbFrame(h->bck, h->nbFramesDone);
  VitHlstViterbiTransAcous(h, costs);
  EmptySteps(h);
  VitPilePurgeElem(h->pile, 0);
  VitBckPurgeNodes(h->bck);
}

int VitHlstNewFramePdfCoef(VitHlst* h, const float* coefs) {
  if (h->pdfVar == nullptr || !PdfVarInsertNewFrame(h->pdfVar, coefs)) return 0;
  for (;;) {
    const int32_t* costs = PdfVarScoresNewFrame(h->pdfVar);
    if (costs == nullptr) return 0;
    VitHlstDecodeFrame(h, costs);
  }
}

void VitHlstViterbiTransAcous(VitHlst* h, const int32_t* costs) {
  // The previous frame's entries become the old list; the old list, whose
  // map is all zero, becomes the new one.
  VitHlstEntry* entries = h->newEntries;
  h->newEntries = h->oldEntries;
  h->oldEntries = entries;
  uint32_t* map = h->newMap;
  h->newMap = h->oldMap;
  h->oldMap = map;
  h->nbOld = h->nbNew;
  h->nbNew = 1;

  VitHlstEntry* olds = h->oldEntries;
  uint32_t* oldMap = h->oldMap;
  // Previous best first: the threshold rises early in the frame.
  if (h->bestState != 0 && h->nbOld >= 3 && olds[1].state != h->bestState) {
    uint32_t j = oldMap[h->bestState];
    VitHlstEntry t = olds[1];
    olds[1] = olds[j];
    olds[j] = t;
    oldMap[olds[1].state] = 1;
    oldMap[olds[j].state] = j;
    VitBckPermut2EtatsActifs(h->bck, 1, j);
  }

  VitHeu* heu = &h->heu;
  const int32_t base = VitHeuUpdateSeuils(heu);
  h->scoreOffset += base + costs[0];
  h->constSum += h->mkvDsc->pdfDsc->frameConst - costs[0];
  h->bestState = 0;

  FrameSteps(h, costs, base);
  const VitHlstAcousState* states = h->acousStates;
  VitBck* bck = h->bck;
  VitPile* pile = h->pile;
  AcousFrame f = {h, heu, h->newEntries, h->newMap, bck, h->mskNumMot, h->nbNew};
  const VitHlstAcousStep* st = h->trSteps;
  const uint32_t nbOld = h->nbOld;
  for (uint32_t i = 1; i < nbOld; ++i) {
    const VitHlstEntry e = olds[i];
    oldMap[e.state] = 0;
    const int32_t s = e.score - base;
    if (s <= 0) continue;
    const uint32_t first = states[e.state].firstAcousTr;
    const uint32_t nb = states[e.state].nbAcousTr;
    // As VitBckGetCurEtatDebOld: room for the state's nodes, then its head.
    const int32_t head = VitBckCheckRoom(bck, nb) ? bck->oldHeads[i] : 0;
    const bool reached = bck->active ? AcousEntry<true>(f, e, s, head, st, first, nb)
                                     : AcousEntry<false>(f, e, s, head, st, first, nb);
    st += nb;
    if (reached) VitPileUpdateElem(pile, e.pileElem);
  }
  h->nbNew = f.nbNew;
}

// The expansion runs on an explicit stack instead of recursing, and an entry
// whose expansion is already pending is not expanded a second time: a cycle
// of empty transitions with a positive total would otherwise improve and
// re-expand its entries without end. Without such a cycle an entry can never
// be improved while its own expansion is pending, so the order of the work is
// that of the plain depth-first re-expansion. Each transition reads the entry
// as it stands: a positive empty self-loop that raises it (never re-expanded)
// raises the transitions taken after it too.
void VitHlstViterbiTransVidesEtat(VitHlst* h, uint32_t entry, uint32_t limit) {
  const MkvDsc* mkv = h->mkvDsc;
  const MkvTrans* trans = mkv->trans;
  VitHlstEntry* news = h->newEntries;
  uint32_t* newMap = h->newMap;
  VitHeu* heu = &h->heu;
  VitBck* bck = h->bck;
  VitPile* pile = h->pile;
  const uint32_t msk = h->mskNumMot;

  uint32_t depth = 0;
  BeginExpand(h, entry, depth++);
  while (depth > 0) {
    VitHlstExpand& f = h->expandStack[depth - 1];
    if (f.tr == f.trEnd) {
      h->expanding[f.entry] = 0;
      --depth;
      if (depth > 0) {
        const uint32_t parentState = h->expandStack[depth - 1].state;
        VitBckGetCurEtatDebNull(bck, mkv->states[parentState].nbEmptyTr);
      }
      continue;
    }
    const uint32_t n = f.tr++;
    const MkvTrans& tr = trans[n];
    const int32_t eScore = news[f.entry].score;
    const uint32_t ePile = news[f.entry].pileElem;
    const uint32_t eHigh = news[f.entry].wordBits & msk;
    const int32_t sc = tr.score + eScore + h->vocPenalty[n];
    if (!VitHeuIsStateValid(heu, sc)) continue;
    uint32_t bits;
    if (msk == 0) {
      bits = tr.label;
    } else {
      bits = tr.label != 0 ? (eHigh | (n + 1)) : eHigh;
    }
    const uint32_t d = tr.toState;
    const uint32_t k = newMap[d];
    if (k == 0) {
      const uint32_t nk = h->nbNew++;
      newMap[d] = nk;
      news[nk] = {sc, ePile, bits, d};
      VitPileUpdateElem(pile, ePile);
      if (bck->active) VitBckInsertBckNew(bck, d, sc, n, f.head);
      if (VitHeuNewState(heu, sc)) NewBest(h, d, sc, n);
      continue;
    }
    VitHlstEntry& ne = news[k];
    if (sc <= ne.score) {
      if (bck->active) VitBckInsertBckSecond(bck, k, d, sc, n, f.head);
      continue;
    }
    if (VitHeuModState(heu, ne.score, sc)) NewBest(h, d, sc, n);
    ne.score = sc;
    ne.pileElem = ePile;
    VitPileUpdateElem(pile, ePile);
    ne.wordBits = bits;
    VitBckInsertBckHead(bck, k, d, sc, n, f.head);
    if (k < limit) {
      if (h->expanding[k]) {
        // Reached again through a positive cycle: record its word, no re-expansion.
        PushPendingWord(h, k);
      } else {
        BeginExpand(h, k, depth++);
      }
    }
  }
}
