#include "dec/vit_hlst_bck.h"

#include <cstdlib>
#include <cstring>

#include "dec/internal/mkv_alloc.h"
#include "dec/internal/vit_hlst_bck_internal.h"

namespace {

void FreeArrays(VitBck* bck) {
  std::free(bck->ownNodeArray);
  std::free(bck->pointMap);
  std::free(bck->marks);
  std::free(bck->partialCounts);
  std::free(bck->oldHeads);
  std::free(bck->newHeads);
  bck->ownNodeArray = nullptr;
  bck->pointMap = bck->marks = bck->partialCounts = nullptr;
  bck->oldHeads = bck->newHeads = nullptr;
  bck->ownBase = nullptr;
  bck->nbSlots = 0;
}

}  // namespace

VitBck* VitBckAllocNodes(VitBck* bck, uint32_t nodes, uint32_t slots, uint32_t nbEmptyTrans) {
  if (bck == nullptr) {
    bck = static_cast<VitBck*>(std::calloc(1, sizeof(VitBck)));
    if (bck == nullptr) return nullptr;
  }
  bck->nbEmptyTrans = nbEmptyTrans;
  if (bck->active == 1 && nodes == bck->nbNodes && slots == bck->nbSlots) {
    bck->result.nbUsed = bck->result.maxUsed = 0;
    return bck;
  }
  VitBckFreeNodes(bck);
  if (bck->purgePeriod == 0) bck->purgePeriod = 16;
  if (nodes != 0) {
    bck->ownNodeArray = static_cast<VitBckNode*>(std::calloc(nodes, sizeof(VitBckNode)));
    bck->pointMap = static_cast<uint32_t*>(std::calloc(nodes, sizeof(uint32_t)));
    bck->marks = static_cast<uint32_t*>(std::calloc(nodes, sizeof(uint32_t)));
    bck->oldHeads = MkvCalloc<int32_t>(slots);
    bck->newHeads = MkvCalloc<int32_t>(slots);
    bck->recordPool = static_cast<BestTrmNode*>(std::calloc(kVitBckRecords, sizeof(BestTrmNode)));
    if (bck->recordPool != nullptr) {
      for (uint32_t i = 0; i + 1 < kVitBckRecords; ++i) {
        bck->recordPool[i].next = &bck->recordPool[i + 1];
      }
      bck->freeRecords = bck->recordPool;
    }
    if (bck->ownNodeArray != nullptr && bck->pointMap != nullptr && bck->marks != nullptr &&
        bck->oldHeads != nullptr && bck->newHeads != nullptr && bck->recordPool != nullptr) {
      bck->nbNodes = nodes;
      bck->result.nbUsed = bck->result.maxUsed = 0;
      bck->active = 1;
      bck->nbSlots = slots;
    } else {
      VitBckFreeNodes(bck);
    }
  }
  bck->ownBase = bck->ownNodeArray;
  return bck;
}

uint32_t VitBckGetNbAllocNodes(const VitBck* bck) { return bck == nullptr ? 0 : bck->nbNodes; }

void VitBckFreeNodes(VitBck* bck) {
  if (bck == nullptr) return;
  FreeArrays(bck);
  std::free(bck->recordPool);
  bck->recordPool = nullptr;
  bck->freeRecords = bck->firstRecord = bck->curRecord = nullptr;
  bck->active = 0;
  bck->result.nbUsed = bck->result.maxUsed = 0;
  bck->nbNodes = 0;
}

uint32_t VitBckResetNodes(VitBck* bck) {
  bck->result.nbUsed = bck->result.maxUsed = bck->result.curFrame = 0;
  bck->usedAtFrameStart = bck->lastPurgeFrame = 0;
  bck->partialNode = 0;
  bck->active = bck->nbNodes != 0 ? 1 : 0;
  if (bck->EtBack == nullptr) {
    bck->nbExtPoints = 0;
    bck->nbPointIds = 1;
  } else {
    bck->nbPointIds = bck->nbExtPoints;
  }
  if (bck->firstRecord != nullptr) {
    BestTrmNode* last = bck->firstRecord;
    while (last->next != nullptr) last = last->next;
    last->next = bck->freeRecords;
    bck->freeRecords = bck->firstRecord;
  }
  bck->firstRecord = bck->curRecord = nullptr;
  VitBckNewFrame(bck);
  bck->firstFrameIdx = 0;
  // Node 0 is reserved; a lattice without nodes keeps its counters at 0 so
  // that the used-node maximum of a run without lattice reads 0.
  bck->result.nbUsed = bck->nbNodes != 0 ? 1 : 0;
  bck->nbNewHeads = 1;
  return bck->nbNodes;
}

void VitBckChgNbFrame(VitBck* bck, uint32_t frame) {
  if (bck->active) {
    bck->result.curFrame = frame;
    bck->usedAtFrameStart = bck->result.nbUsed;
    bck->partialNode = 0;
  }
  if (bck->result.maxUsed < bck->result.nbUsed) bck->result.maxUsed = bck->result.nbUsed;
  VitBckNewFrame(bck);
}

void VitBckNewFrame(VitBck* bck) {
  if (bck->active && bck->freeRecords != nullptr) {
    BestTrmNode* rec = bck->freeRecords;
    bck->freeRecords = rec->next;
    *rec = {nullptr, 0, 0, 0, 0};
    if (bck->curRecord != nullptr) {
      rec->frameIdx = bck->curRecord->frameIdx + 1;
      bck->curRecord->next = rec;
    } else {
      bck->firstRecord = rec;
    }
    bck->curRecord = rec;
  }
  int32_t* t = bck->oldHeads;
  bck->oldHeads = bck->newHeads;
  bck->newHeads = t;
  bck->nbNewHeads = 1;
}

int32_t VitBckGetCurEtatDebOld(VitBck* bck, uint32_t need, uint32_t entry) {
  return VitBckCheckRoom(bck, need) ? bck->oldHeads[entry] : 0;
}

int32_t VitBckGetCurEtatDebNew(VitBck* bck, uint32_t need, uint32_t entry) {
  return VitBckCheckRoom(bck, need) ? bck->newHeads[entry] : 0;
}

int32_t VitBckGetCurEtatDebNull(VitBck* bck, uint32_t need) {
  VitBckCheckRoom(bck, need);
  return 0;
}

void VitBckModBestTrm(VitBck* bck, int32_t offset, int32_t score, uint32_t trans) {
  if (!bck->active || bck->curRecord == nullptr) return;
  bck->curRecord->scoreOffset = offset;
  bck->curRecord->bestScore = score;
  bck->curRecord->bestTrans = trans;
}

void VitBckPermut2EtatsActifs(VitBck* bck, uint32_t i, uint32_t j) {
  if (!bck->active) return;
  int32_t t = bck->oldHeads[i];
  bck->oldHeads[i] = bck->oldHeads[j];
  bck->oldHeads[j] = t;
}

uint32_t VitBckPurgeNodes(VitBck* bck) {
  uint32_t used = bck->result.nbUsed;
  if (!bck->active) return used;
  uint64_t d = bck->result.curFrame - bck->lastPurgeFrame;
  uint64_t period = bck->purgePeriod;
  uint64_t nodes = bck->nbNodes;
  bool due = d >= period || (2 * d >= period && 2 * static_cast<uint64_t>(used) > nodes) ||
             (4 * d >= period && 4 * static_cast<uint64_t>(used) > 3 * nodes);
  if (!due || bck->nbExtPoints != 0) return used;
  VitHlstFindFreeNodesBck(bck);
  return VitHlstCompressNodesBck(bck);
}

namespace {

// All-ones when b, else 0: selects without a branch, where a branch on the
// marks would be unpredictable (about half of the nodes survive a purge).
inline uint32_t MaskOf(bool b) { return 0u - static_cast<uint32_t>(b); }
inline int32_t Select(bool b, int32_t yes, int32_t no) {
  return no ^ static_cast<int32_t>(static_cast<uint32_t>(yes ^ no) & MaskOf(b));
}

}  // namespace

uint32_t* VitHlstFindFreeNodesBck(VitBck* bck) {
  uint32_t* marks = bck->marks;
  const VitBckNode* nodes = bck->ownBase;
  const auto used = static_cast<int32_t>(bck->result.nbUsed);
  std::memset(marks, 0, static_cast<size_t>(used) * sizeof(uint32_t));
  if (bck->MaxNodesByState == 1) {
    for (uint32_t e = 1; e < bck->nbNewHeads; ++e) {
      int32_t h = bck->newHeads[e];
      if (h > 0) marks[h] = static_cast<uint32_t>(h);
    }
    for (int32_t n = used - 1; n >= 1; --n) {
      const int32_t prev = nodes[n].prev;
      int32_t q = Select(marks[n] != 0, prev, 0);
      if (q <= 0 || marks[q] != 0) continue;
      marks[q] = static_cast<uint32_t>(q);
      // An overwritten head can point to a newer node: follow the path while
      // it stays above the scan position, which reaches the rest later.
      while (q > n) {
        int32_t r = nodes[q].prev;
        if (r <= 0 || marks[r] != 0) break;
        marks[r] = static_cast<uint32_t>(r);
        q = r;
      }
    }
    return marks;
  }
  // Every node marked has the rest of its chain marked with it, so a chain
  // walk can stop at the first node already marked.
  for (uint32_t e = 1; e < bck->nbNewHeads; ++e) {
    for (int32_t q = bck->newHeads[e]; q > 0 && marks[q] == 0; q = nodes[q].nextAlt) {
      marks[q] = static_cast<uint32_t>(q);
    }
  }
  int32_t n = used - 1;
  while (n >= 1) {
    int32_t resume = 0;
    // An unmarked node starts no walk (q = 0), without a branch of its own:
    // about half of the nodes are marked.
    const int32_t prev = nodes[n].prev;
    for (int32_t q = Select(marks[n] != 0, prev, 0); q > 0 && marks[q] == 0; q = nodes[q].nextAlt) {
      marks[q] = static_cast<uint32_t>(q);
      if (q > n && q > resume) resume = q;
    }
    n = resume != 0 ? resume : n - 1;
  }
  return marks;
}

// The compaction's passes select with masks instead of branching on the
// marks. A node not kept is copied onto node 0, which is reserved and put
// back at the end.
uint32_t VitHlstCompressNodesBck(VitBck* bck) {
  uint32_t* marks = bck->marks;
  uint32_t* pointMap = bck->pointMap;
  VitBckNode* nodes = bck->ownBase;
  const uint32_t used = bck->result.nbUsed;
  std::memset(pointMap, 0, static_cast<size_t>(bck->nbPointIds) * sizeof(uint32_t));
  pointMap[0] = 1;
  marks[0] = 0;
  // New node numbers 1, 2, ... in order; the points of the kept nodes are
  // flagged (an unkept node flags point 0, which is flagged already).
  uint32_t kept = 0;
  for (uint32_t n = 1; n < used; ++n) {
    const bool keep = marks[n] != 0;
    kept += keep;
    marks[n] = kept & MaskOf(keep);
    pointMap[nodes[n].pointId & MaskOf(keep)] = 1;
  }
  uint32_t points = 0;
  for (uint32_t p = 0; p < bck->nbPointIds; ++p) {
    const bool flagged = pointMap[p] != 0;
    pointMap[p] = points & MaskOf(flagged);
    points += flagged;
  }
  auto renum = [marks](int32_t x) { return x > 0 ? static_cast<int32_t>(marks[x]) : x; };
  for (uint32_t e = 1; e < bck->nbNewHeads; ++e) bck->newHeads[e] = renum(bck->newHeads[e]);
  // Each kept node moves to its new number with its links and point
  // renumbered; the old place needs no update, since it is either rewritten
  // by a later move or left past the nodes in use. Moving in increasing
  // order overwrites only nodes already moved (a new number is never above
  // the old one).
  const bool alts = bck->MaxNodesByState != 1;
  const VitBckNode node0 = nodes[0];
  for (uint32_t n = 1; n < used; ++n) {
    const VitBckNode x = nodes[n];
    const uint32_t to = marks[n];
    const bool renumPrev = (to != 0) & (x.prev > 0);
    const bool renumAlt = (to != 0) & alts & (x.nextAlt > 0);
    const auto prevMark =
        static_cast<int32_t>(marks[static_cast<uint32_t>(x.prev) & MaskOf(renumPrev)]);
    const auto altMark =
        static_cast<int32_t>(marks[static_cast<uint32_t>(x.nextAlt) & MaskOf(renumAlt)]);
    const int32_t prev = Select(renumPrev, prevMark, x.prev);
    const int32_t nextAlt = Select(renumAlt, altMark, x.nextAlt);
    nodes[to] = {nextAlt, prev, x.score, x.transIdx, pointMap[x.pointId & MaskOf(to != 0)]};
  }
  nodes[0] = node0;
  if (bck->result.maxUsed < used) bck->result.maxUsed = used;
  bck->nbPointIds = points;
  bck->lastPurgeFrame = bck->result.curFrame;
  bck->result.nbUsed = 1 + kept;
  bck->partialNode = 0;
  return bck->result.nbUsed;
}

void VitBckFillResult(const VitBck* bck, VitBckResult* r) {
  if (r->endNode != 0) {
    r->nbPoints = bck->nbPointIds;
    r->firstScoreOffset = bck->firstRecord != nullptr ? bck->firstRecord->scoreOffset : 0;
    r->extNodes = bck->extBase;
    r->ownNodes = bck->ownBase;
    r->nbExt = bck->nbExtNodes;
    r->firstRecord = bck->firstRecord;
  } else {
    r->score = r->firstScoreOffset = 0;
    r->nbPoints = 0;
  }
}

VitBckResult* VitBckGetOneResult(VitBck* bck, uint32_t entry, int32_t offset) {
  VitBckResult* r = &bck->result;
  r->firstRecord = nullptr;
  r->endNode = 0;
  if (bck->active && entry != 0 && entry < bck->nbSlots) {
    r->endNode = bck->newHeads[entry];
    if (r->endNode != 0) r->score = offset + VitBckNodeAt(bck, r->endNode)->score;
  }
  VitBckFillResult(bck, r);
  return r;
}

uint32_t VitBckGetIndTrmEndPathBstTrm(const BestTrmNode* rec) {
  if (rec == nullptr) return 0;
  while (rec->next != nullptr) rec = rec->next;
  return rec->frameIdx;
}

VitBck* VitBckSetFreqPurgeNodes(VitBck* bck, uint32_t period) {
  bck->purgePeriod = period == 0 ? 1 : period;
  return bck;
}

uint32_t VitBckGetFreqPurgeNodes(const VitBck* bck) { return bck->purgePeriod; }

VitBck* VitBckSetMaxNodesByState(VitBck* bck, uint32_t v) {
  bck->MaxNodesByState = v;
  return bck;
}

void VitBckSetEtBack(VitBck* bck, int32_t* etBack, VitBckNode* extBase, uint32_t count) {
  bck->EtBack = etBack;
  bck->extBase = extBase;
  bck->nbExtNodes = bck->nbExtPoints = count;
}

BestTrmNode* VitBckGetFirstBestTrmNode(const VitBck* bck) { return bck->firstRecord; }

uint32_t VitBckGetIndTrmFirstBestTrmNode(const VitBck* bck) { return bck->firstFrameIdx; }
