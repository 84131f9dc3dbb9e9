// Back-track lattice of the Viterbi decoder.
//
// For every frame and every active entry of that frame (a point) the lattice
// records the node of the best path into it and, unless it keeps one node per
// state and frame, a node for every other path that reached it; each node
// links to the node it came from. One record per frame keeps the frame's best
// score and the score offsets that turn the nodes' relative scores back into
// full scores. Nodes come from one array allocated per run; a purge keeps only
// the nodes still reachable from the current points and compacts them. When
// the nodes or the frame records run out, recording stops for the rest of the
// record (the Viterbi search goes on).
//
// Node numbers are signed: n > 0 is own node n, n < 0 the external node n
// positions from the external base (precompiled back tracking), 0 no node.
#pragma once

#include <cstdint>

struct VitBckNode {
  int32_t nextAlt;    // next node of the same point; 0 at the end
  int32_t prev;       // node of the point the path came from; 0 at the start
  int32_t score;      // path score, relative to the frame base of its frame
  uint32_t transIdx;  // transition taken into the point (< nbEmptyTrans: empty)
  uint32_t pointId;   // point number, shared by all nodes of one entry of one frame
};

// Frame record.
struct BestTrmNode {
  BestTrmNode* next;    // next frame's record
  int32_t scoreOffset;  // the decoder's constSum + scoreOffset when the best was recorded
  int32_t bestScore;    // that best relative score
  uint32_t bestTrans;   // transition of that best
  uint32_t frameIdx;    // 0 for the record opened at the reset, then one more per frame
};

// Answer of a lattice result request.
struct VitBckResult {
  int32_t endNode;           // head node of the chosen entry; 0 = no path
  VitBckNode* extNodes;      // base of the external nodes (negative numbers)
  VitBckNode* ownNodes;      // base of the own nodes (positive numbers)
  uint32_t nbExt;            // external nodes
  uint32_t nbUsed;           // own nodes in use
  uint32_t maxUsed;          // most own nodes in use at any time of the record
  uint32_t curFrame;         // frame number of the last frame
  int32_t score;             // the decoder's scoreOffset + the end node's score
  int32_t firstScoreOffset;  // scoreOffset of the first frame record
  uint32_t nbPoints;         // point numbers in use
  BestTrmNode* firstRecord;  // first frame record of the record
};

constexpr uint32_t kVitBckRecords = 5000;  // frame records per record (utterance)

struct VitBck {
  VitBckNode* ownNodeArray;    // nbNodes own nodes; owned
  VitBckResult result;         // answer of VitBckGetOneResult; its nbUsed, maxUsed and
                               // curFrame are the lattice's live counters
  VitBckResult partialResult;  // answer of the partial result request
  uint32_t nbNodes;            // own nodes allocated; 0 = no back-tracking
  uint32_t usedAtFrameStart;   // nbUsed when the current frame began
  uint32_t nbPointIds;         // next point number
  uint32_t active;             // 1 while recording
  uint32_t MaxNodesByState;    // 1 = one node per point (no alternatives)
  VitBckNode* extBase;         // base of the external nodes; not owned
  VitBckNode* ownBase;         // base of the own nodes (ownNodeArray)
  uint32_t nbExtNodes;         // external nodes
  int32_t* EtBack;             // per state, its external node or 0; not owned; may be null
  uint32_t nbEmptyTrans;       // the model's empty transitions
  int32_t* oldHeads;           // head node of each entry of the previous frame; owned
  int32_t* newHeads;           // head node of each entry of the current frame; owned
  uint32_t nbNewHeads;         // next entry index of the current frame
  uint32_t nbSlots;            // size of the head arrays: states + 1
  uint32_t nbExtPoints;        // point numbers taken by the external nodes; not 0: no purge
  uint32_t* pointMap;          // compaction work array, nbNodes entries; owned
  uint32_t* marks;             // purge work array, nbNodes entries (non-zero = kept); owned
  uint32_t lastPurgeFrame;     // curFrame at the last compaction
  uint32_t purgePeriod;        // purge period in frames; 16 when not set
  int32_t partialNode;         // node found by the partial back-track in this frame
  uint32_t* partialCounts;     // partial back-track work array (allocated at first use); owned
  BestTrmNode* recordPool;     // kVitBckRecords frame records, allocated once; owned
  BestTrmNode* freeRecords;    // free list of frame records
  BestTrmNode* curRecord;      // record of the current frame
  BestTrmNode* firstRecord;    // record of the first frame still held
  uint32_t firstFrameIdx;      // frameIdx of firstRecord
};

// Node n of the lattice: own nodes for n > 0, external nodes for n < 0.
inline VitBckNode* VitBckNodeAt(const VitBck* bck, int32_t n) {
  return n > 0 ? bck->ownBase + n : bck->extBase + n;
}

// Room for `need` more own nodes and a free frame record; when there is
// none, recording stops for the rest of the record. False when not
// recording. The room check of the three VitBckGetCurEtatDeb operations,
// inline for the decoder's per-entry calls.
inline bool VitBckCheckRoom(VitBck* bck, uint32_t need) {
  if (!bck->active) return false;
  if (static_cast<uint64_t>(bck->result.nbUsed) + need <= bck->nbNodes &&
      bck->freeRecords != nullptr) {
    return true;
  }
  bck->active = 0;
  return false;
}

// Creates (bck null) or re-sizes the lattice for `nodes` nodes and `slots`
// entry slots. With nodes 0, or when an allocation fails, the lattice has no
// nodes. Null only when a new record cannot be allocated.
VitBck* VitBckAllocNodes(VitBck* bck, uint32_t nodes, uint32_t slots, uint32_t nbEmptyTrans);

// nbNodes; 0 for null.
uint32_t VitBckGetNbAllocNodes(const VitBck* bck);

// Frees the arrays and the record pool, not the record; null accepted.
void VitBckFreeNodes(VitBck* bck);

// Start of a record: empties the lattice, switches recording on when it has
// nodes, opens the record of frame 0. Returns nbNodes.
uint32_t VitBckResetNodes(VitBck* bck);

// Start of frame `frame`: updates the counters, then VitBckNewFrame.
void VitBckChgNbFrame(VitBck* bck, uint32_t frame);

// Opens the frame's record (when recording and a record is free) and swaps
// the head arrays.
void VitBckNewFrame(VitBck* bck);

// Room checks for `need` more nodes: when there is no room (or no free frame
// record) recording stops. They answer oldHeads[entry], newHeads[entry] and 0
// respectively, or 0 when not recording.
int32_t VitBckGetCurEtatDebOld(VitBck* bck, uint32_t need, uint32_t entry);
int32_t VitBckGetCurEtatDebNew(VitBck* bck, uint32_t need, uint32_t entry);
int32_t VitBckGetCurEtatDebNull(VitBck* bck, uint32_t need);

// The three recording operations are inline: the decoder records a node for
// nearly every transition it takes.

// True when the state has an external node (precompiled back tracking).
inline bool VitBckHasExtNode(const VitBck* bck, uint32_t state) {
  return bck->EtBack != nullptr && bck->EtBack[state] != 0;
}

// Own node nbUsed with the given fields; nbUsed grows by one.
inline int32_t VitBckNewNode(VitBck* bck, int32_t nextAlt, int32_t prev, int32_t score,
                             uint32_t trans, uint32_t pointId) {
  auto n = static_cast<int32_t>(bck->result.nbUsed++);
  bck->ownBase[n] = {nextAlt, prev, score, trans, pointId};
  return n;
}

// Node of a new entry (or its external node); returns the entry index.
inline uint32_t VitBckInsertBckNew(VitBck* bck, uint32_t state, int32_t score, uint32_t trans,
                                   int32_t prev) {
  if (!bck->active) return 0;
  uint32_t e = bck->nbNewHeads++;
  if (VitBckHasExtNode(bck, state)) {
    bck->newHeads[e] = bck->EtBack[state];
  } else {
    bck->newHeads[e] = VitBckNewNode(bck, 0, prev, score, trans, bck->nbPointIds++);
  }
  return e;
}

// Better path into entry `entry`: new head (overwritten with one node per state).
inline void VitBckInsertBckHead(VitBck* bck, uint32_t entry, uint32_t state, int32_t score,
                                uint32_t trans, int32_t prev) {
  if (!bck->active || VitBckHasExtNode(bck, state)) return;
  int32_t head = bck->newHeads[entry];
  VitBckNode* h = bck->ownBase + head;
  if (bck->MaxNodesByState == 1) {
    h->score = score;
    h->transIdx = trans;
    h->prev = prev;
    return;
  }
  bck->newHeads[entry] = VitBckNewNode(bck, head, prev, score, trans, h->pointId);
}

// Worse or equal path into entry `entry`: second node of its chain.
inline void VitBckInsertBckSecond(VitBck* bck, uint32_t entry, uint32_t state, int32_t score,
                                  uint32_t trans, int32_t prev) {
  if (!bck->active || VitBckHasExtNode(bck, state) || bck->MaxNodesByState == 1) return;
  VitBckNode* h = bck->ownBase + bck->newHeads[entry];
  uint32_t pointId = h->pointId;
  int32_t after = h->nextAlt;
  int32_t n = VitBckNewNode(bck, after, prev, score, trans, pointId);
  bck->ownBase[bck->newHeads[entry]].nextAlt = n;
}

// Records the frame's new best in the current frame record.
void VitBckModBestTrm(VitBck* bck, int32_t offset, int32_t score, uint32_t trans);

// Exchanges oldHeads[i] and oldHeads[j] (when recording).
void VitBckPermut2EtatsActifs(VitBck* bck, uint32_t i, uint32_t j);

// Purges the lattice when due (never with external nodes); returns nbUsed.
uint32_t VitBckPurgeNodes(VitBck* bck);

// Marks the nodes reachable from the current points (marks[n] = n); returns marks.
uint32_t* VitHlstFindFreeNodesBck(VitBck* bck);

// Compacts the marked nodes (dense node and point numbers, same relative
// order); returns the new nbUsed.
uint32_t VitHlstCompressNodesBck(VitBck* bck);

// Result for entry `entry` of the current frame with the decoder's score
// offset; points into the lattice, valid until the next record.
VitBckResult* VitBckGetOneResult(VitBck* bck, uint32_t entry, int32_t offset);

// frameIdx of the last record reached by following next; 0 for null.
uint32_t VitBckGetIndTrmEndPathBstTrm(const BestTrmNode* rec);

// Purge period in frames, its reading, and the nodes kept per state and
// frame (1: no alternatives); the setters return bck.
VitBck* VitBckSetFreqPurgeNodes(VitBck* bck, uint32_t period);  // 0 taken as 1
uint32_t VitBckGetFreqPurgeNodes(const VitBck* bck);
VitBck* VitBckSetMaxNodesByState(VitBck* bck, uint32_t v);

// Precompiled back tracking: per-state external nodes, their base and count.
// From the next reset on, own point numbers start after the external ones.
void VitBckSetEtBack(VitBck* bck, int32_t* etBack, VitBckNode* extBase, uint32_t count);

// First frame record kept (null when none; owned by the lattice) and its
// frame index as last set (0 after a reset).
BestTrmNode* VitBckGetFirstBestTrmNode(const VitBck* bck);
uint32_t VitBckGetIndTrmFirstBestTrmNode(const VitBck* bck);
