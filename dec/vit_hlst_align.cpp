#include "dec/vit_hlst_align.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dec/internal/vit_hlst_bck_internal.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_bck.h"

namespace {

// Node n of a result: own nodes for n > 0, external nodes for n < 0.
const VitBckNode& ResultNode(const VitBckResult* r, int32_t n) {
  return n > 0 ? r->ownNodes[n] : r->extNodes[n];
}

// Bound of every walk along prev links: a path never holds more nodes than
// the lattice, so a longer walk can only be a cycle (an entry overwritten
// through a cycle of empty transitions); it is cut there.
uint32_t WalkBound(const VitBck* bck) { return bck->result.nbUsed + bck->nbExtNodes + 1; }

bool IsAcoustic(const VitBck* bck, const VitBckNode& node) {
  return node.transIdx >= bck->nbEmptyTrans;
}

// A lattice without nodes has no work arrays.
void ClearMarks(VitBck* bck) {
  if (bck->marks == nullptr) return;
  std::memset(bck->marks, 0, static_cast<size_t>(bck->result.nbUsed) * sizeof(uint32_t));
}

// Record of the frame `frameIdx` or the first after it, from rec on.
const BestTrmNode* RecordFrom(const BestTrmNode* rec, uint32_t frameIdx) {
  while (rec != nullptr && rec->frameIdx < frameIdx && rec->next != nullptr) rec = rec->next;
  return rec;
}

}  // namespace

uint32_t VitBckAlignementTr(VitBck* bck, const VitBckResult* r, uint32_t* transitions, uint32_t max,
                            int32_t* scores, uint32_t* frames, int32_t* fullScores) {
  if (r->endNode == 0) return 0;
  const uint32_t last = VitBckGetIndTrmEndPathBstTrm(r->firstRecord);
  const uint32_t bound = WalkBound(bck);
  uint32_t count = 0;
  uint32_t acoustic = 0;
  for (int32_t q = r->endNode; q != 0 && count < bound;) {
    const VitBckNode& node = ResultNode(r, q);
    if (node.prev == 0) break;  // the path's first node
    ++count;
    if (IsAcoustic(bck, node)) ++acoustic;
    q = node.prev;
  }

  const BestTrmNode* rec = r->firstRecord;
  const uint32_t first = rec != nullptr ? rec->frameIdx : 0;
  uint32_t endFrame = first + acoustic;
  // A path that began inside the precompiled part has fewer acoustic nodes
  // than frames: it ends at the last frame, and its own part starts there
  // minus its acoustic nodes.
  if (bck->nbExtNodes >= 1 && acoustic < last - first) {
    endFrame = last;
    rec = RecordFrom(rec, last - acoustic);
  }

  uint32_t acousticAfter = 0;
  uint32_t i = count;
  for (int32_t q = r->endNode; i > 0;) {
    const VitBckNode& node = ResultNode(r, q);
    --i;
    if (i < max) {
      transitions[i] = node.transIdx;
      if (scores != nullptr) scores[i] = node.score;
      if (frames != nullptr) frames[i] = endFrame - acousticAfter;
    }
    if (IsAcoustic(bck, node)) ++acousticAfter;
    q = node.prev;
  }

  for (uint32_t j = 0; j < count && j < max; ++j) {
    if (transitions[j] >= bck->nbEmptyTrans && rec != nullptr && rec->next != nullptr) {
      rec = rec->next;
    }
    if (scores == nullptr) continue;
    const int32_t offset = rec != nullptr ? rec->scoreOffset : 0;
    const int32_t best = rec != nullptr ? rec->bestScore : 0;
    if (fullScores != nullptr) fullScores[j] = offset + scores[j];
    scores[j] -= best;
  }
  return count;
}

uint32_t VitHlstGetBckAlignementTr(VitHlst* h, const VitBckResult* r, uint32_t* transitions,
                                   uint32_t max, int32_t* scores, uint32_t* frames,
                                   int32_t* fullScores) {
  return VitBckAlignementTr(h->bck, r, transitions, max, scores, frames, fullScores);
}

int32_t VitHlstFindPartialBck(VitBck* bck) {
  if (!bck->active) {
    bck->partialNode = 0;
    return 0;
  }
  if (bck->partialNode != 0) return bck->partialNode;
  if (bck->partialCounts == nullptr) {
    bck->partialCounts = static_cast<uint32_t*>(std::calloc(bck->nbNodes, sizeof(uint32_t)));
    if (bck->partialCounts == nullptr) return 0;
  }
  const auto used = static_cast<int32_t>(bck->result.nbUsed);
  uint32_t* counts = bck->partialCounts;
  uint32_t* marks = bck->marks;
  const VitBckNode* nodes = bck->ownBase;
  std::memset(counts, 0, static_cast<size_t>(used) * sizeof(uint32_t));
  ClearMarks(bck);

  // An entry whose head is an external node goes through no own node: it
  // counts among the active entries, so no own node can be shared by all.
  const uint32_t nActive = bck->nbNewHeads - 1;
  for (uint32_t e = 1; e < bck->nbNewHeads; ++e) {
    const int32_t head = bck->newHeads[e];
    if (head > 0) marks[head] += 1;
  }
  // marks carry path counts down to the predecessors; a predecessor newer
  // than the scan position (a re-expanded entry) is handled at once.
  const uint32_t bound = WalkBound(bck);
  for (int32_t n = used - 1; n >= 1; --n) {
    int32_t q = n;
    for (uint32_t steps = 0; marks[q] != 0 && steps < bound; ++steps) {
      const uint32_t c = marks[q];
      counts[q] += c;
      marks[q] = 0;
      const int32_t p = nodes[q].prev;
      if (p <= 0) break;
      marks[p] += c;
      if (p <= n) break;
      q = p;
    }
  }

  bck->partialNode = 0;
  if (used <= 1) return 0;
  for (int32_t n = 1; n < used; ++n) {
    const int32_t p = nodes[n].prev;
    if (p <= 0) continue;
    if (counts[p] == nActive && counts[n] > 0 && counts[n] < counts[p]) bck->partialNode = p;
  }
  return bck->partialNode;
}

int32_t VitBckGetPartial(VitBck* bck) { return VitHlstFindPartialBck(bck); }

VitBckResult* VitHlstGetPartialBckResult(VitHlst* h) {
  VitBck* bck = h->bck;
  VitBckResult* r = &bck->partialResult;
  r->endNode = VitHlstFindPartialBck(bck);
  r->firstRecord = nullptr;
  VitBckFillResult(bck, r);
  return r;
}

// The compaction renumbers own points from 0, over the point numbers of the
// external nodes: with precompiled nodes in use the lattice is never
// compacted, and nothing is removed.
void VitHlstRemovePartialBck(VitBck* bck) {
  const int32_t p = bck->partialNode;
  if (p <= 0 || !bck->active || bck->nbExtPoints != 0 || bck->partialCounts == nullptr) return;
  const uint32_t used = bck->result.nbUsed;
  uint32_t* marks = bck->marks;
  for (uint32_t n = 1; n < used; ++n) marks[n] = bck->partialCounts[n] != 0 ? n : 0;

  uint32_t k = 0;
  uint32_t steps = 0;
  const uint32_t bound = WalkBound(bck);
  for (int32_t q = p; q > 0 && steps++ < bound;) {
    const VitBckNode& node = bck->ownBase[q];
    if (node.prev != 0 && IsAcoustic(bck, node)) ++k;
    if (q != p) marks[q] = 0;
    q = node.prev;
  }
  // The current frame's record always stays: the next frame links after it.
  for (uint32_t i = 0; i < k && bck->firstRecord != nullptr && bck->firstRecord != bck->curRecord;
       ++i) {
    BestTrmNode* rec = bck->firstRecord;
    bck->firstRecord = rec->next;
    rec->next = bck->freeRecords;
    bck->freeRecords = rec;
  }
  if (bck->firstRecord != nullptr) bck->firstFrameIdx = bck->firstRecord->frameIdx;
  VitHlstCompressNodesBck(bck);
}

void VitBckPurgePartial(VitBck* bck) { VitHlstRemovePartialBck(bck); }

void VitHlstPurgePartialBck(VitHlst* h) { VitHlstRemovePartialBck(h->bck); }

uint32_t* VitBckFindTruncatePastNodes(VitBck* bck, int32_t start, uint32_t frames) {
  uint32_t* marks = bck->marks;
  ClearMarks(bck);
  if (bck->MaxNodesByState != 1) return marks;
  const VitBckNode* nodes = bck->ownBase;
  const auto used = static_cast<int32_t>(bck->result.nbUsed);

  // The start node's path over its last `frames` frames, marked with the
  // number of the frame (1 = the latest) each node lies in.
  const uint32_t bound = WalkBound(bck);
  uint32_t steps = 0;
  uint32_t f = 1;
  int32_t q = start;
  while (q > 0 && q < used && f <= frames && steps++ < bound) {
    marks[q] = f;
    if (IsAcoustic(bck, nodes[q])) ++f;
    q = nodes[q].prev;
  }
  // Nodes whose path joins a marked node.
  for (int32_t m = 1; m < used; ++m) {
    if (marks[m] != 0) continue;
    int32_t p = nodes[m].prev;
    if (p <= 0) continue;
    for (uint32_t walk = 0; p > m && marks[p] == 0 && walk < bound; ++walk) {
      p = nodes[p].prev;
      if (p <= 0) break;
    }
    if (p > 0 && marks[p] != 0) marks[m] = marks[p];
  }
  // The rest of the start node's path, back to its beginning.
  for (steps = 0; q > 0 && q < used && steps < bound; ++steps, q = nodes[q].prev) marks[q] = f;
  return marks;
}

void VitBckHistogramme(VitBck* bck) {
  // A lattice that has stopped recording still holds its nodes: they are
  // counted too. Only a lattice without nodes has nothing to label.
  if (bck->marks == nullptr) return;
  uint32_t* label = bck->marks;
  const VitBckNode* nodes = bck->ownBase;
  const auto used = static_cast<int32_t>(bck->result.nbUsed);
  const uint32_t top = bck->result.curFrame + 1;
  ClearMarks(bck);
  for (uint32_t e = 1; e < bck->nbNewHeads; ++e) {
    for (int32_t q = bck->newHeads[e]; q > 0; q = nodes[q].nextAlt) label[q] = top;
  }
  int32_t n = used - 1;
  while (n >= 1) {
    int32_t resume = 0;
    if (label[n] != 0) {
      const uint32_t lab = label[n] - (IsAcoustic(bck, nodes[n]) ? 1 : 0);
      for (int32_t q = nodes[n].prev; q > 0; q = nodes[q].nextAlt) {
        if (label[q] == 0) {
          label[q] = lab;
          if (q > n && q > resume) resume = q;
        } else if (label[q] != lab) {
          std::printf(" ????");
        }
      }
    }
    n = resume != 0 ? resume : n - 1;
  }
  std::vector<uint32_t> counts(top + 1, 0);
  for (int32_t q = 1; q < used; ++q) {
    if (label[q] <= top) counts[label[q]] += 1;
  }
  std::printf("\n");
  for (uint32_t lab = 0; lab <= top; ++lab) {
    std::printf("%c%5d", lab % 10 == 0 ? '\n' : ' ', static_cast<int>(counts[lab]));
  }
}
