// Back-track lattice: creation without nodes, purge timing, marking and
// compaction (dense numbers, same order), results.
#include "dec/vit_hlst_bck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Owns one lattice for the length of a test. The destructor needs both calls, in this order:
// VitBckFreeNodes gives up what the lattice holds, then std::free releases the struct itself. The
// constructor can only use EXPECT_NE, because fatal gtest assertions return from the function and
// are not allowed in a constructor.
struct Lattice {
  explicit Lattice(uint32_t nodes, uint32_t slots = 8) {
    b = VitBckAllocNodes(nullptr, nodes, slots, 2);
    EXPECT_NE(b, nullptr);
  }
  ~Lattice() {
    VitBckFreeNodes(b);
    std::free(b);
  }
  VitBck* b;
};

// A lattice of 0 nodes must accept the whole call sequence and stay inactive: an insertion returns
// 0, maxUsed stays 0 across frames and a result request gives endNode 0.
TEST(VitBck, WithoutNodesRecordsNothing) {
  Lattice l(0);
  VitBck* b = l.b;
  EXPECT_EQ(VitBckGetNbAllocNodes(b), 0u);
  EXPECT_EQ(VitBckGetNbAllocNodes(nullptr), 0u);
  EXPECT_EQ(VitBckResetNodes(b), 0u);
  EXPECT_EQ(b->active, 0u);
  EXPECT_EQ(VitBckGetCurEtatDebNull(b, 1), 0);
  EXPECT_EQ(VitBckInsertBckNew(b, 1, 10, 3, 0), 0u);
  VitBckChgNbFrame(b, 1);
  VitBckChgNbFrame(b, 2);
  EXPECT_EQ(b->result.maxUsed, 0u);
  EXPECT_EQ(VitBckGetOneResult(b, 1, 5)->endNode, 0);
  EXPECT_EQ(VitBckGetFirstBestTrmNode(b), nullptr);
  EXPECT_EQ(VitBckGetIndTrmEndPathBstTrm(nullptr), 0u);
  VitBckFreeNodes(nullptr);
}

TEST(VitBck, ReallocationOfTheSameSizeKeepsTheArrays) {
  Lattice l(50);
  VitBckNode* nodes = l.b->ownNodeArray;
  l.b->result.maxUsed = 9;
  EXPECT_EQ(VitBckAllocNodes(l.b, 50, 8, 2), l.b);
  EXPECT_EQ(l.b->ownNodeArray, nodes);
  EXPECT_EQ(l.b->result.maxUsed, 0u);
  EXPECT_EQ(VitBckGetFreqPurgeNodes(l.b), 16u);
  // A period of 0 is raised to 1, so the stored period is not 0 after this call.
  VitBckSetFreqPurgeNodes(l.b, 0);
  EXPECT_EQ(VitBckGetFreqPurgeNodes(l.b), 1u);
}

TEST(VitBck, PurgeTiming) {
  struct Case {
    const char* name;
    uint32_t period;
    uint32_t frames;
    uint32_t used;
    bool purged;
  } cases[] = {
      {"full period", 16, 16, 3, true},
      {"half period, more than half full", 16, 8, 52, true},
      {"half period, half full", 16, 8, 50, false},
      {"quarter period, more than three quarters full", 16, 4, 77, true},
      {"quarter period, three quarters full", 16, 4, 75, false},
      {"below a quarter", 16, 3, 99, false},
      {"period -1 never", 0xFFFFFFFFu, 4000, 99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lattice l(100);
    VitBck* b = l.b;
    VitBckSetFreqPurgeNodes(b, c.period);
    VitBckResetNodes(b);
    VitBckChgNbFrame(b, c.frames);
    // used - 1 nodes in one chain, the last one the head of entry 1.
    int32_t prev = 0;
    // Starts at 1 because nbUsed already counts the reserved node 0, which stands for "no node".
    // For used = 52 the loop inserts 51 nodes.
    for (uint32_t i = 1; i < c.used; ++i) {
      ASSERT_EQ(VitBckGetCurEtatDebNull(b, 1), 0);
      // Setting the count back to 1 lets every round use entry 1 again; its former head lives on
      // only as prev of the next node.
      b->nbNewHeads = 1;
      VitBckInsertBckNew(b, 1, 0, 5, prev);
      prev = b->newHeads[1];
    }
    ASSERT_EQ(b->result.nbUsed, c.used);
    VitBckPurgeNodes(b);
    // lastPurgeFrame equals the current frame only if this call purged. With 100 nodes and period
    // 16, frame 8 purges at 52 used nodes but not at 50, as the limit must be exceeded.
    EXPECT_EQ(b->lastPurgeFrame == c.frames, c.purged);
  }
}

// Writes node n by hand.
void Put(VitBck* b, int32_t n, int32_t nextAlt, int32_t prev, uint32_t point) {
  // transIdx gets the node's own number, so a test can still tell which node it was after
  // compaction has moved it.
  b->ownBase[n] = {nextAlt, prev, 10 * n, static_cast<uint32_t>(n), point};
}

TEST(VitBck, CompactionKeepsLivePathsDenseAndInOrder) {
  Lattice l(20);
  VitBck* b = l.b;
  VitBckResetNodes(b);
  // Frame 1: points 1, 2, 3 (nodes 1, 2, 3). Frame 2: entry 1 = point 4 with
  // head 4 (from 1) and alternative 6 (from 2); dead node 5 (point 5, from 3).
  Put(b, 1, 0, 0, 1);
  Put(b, 2, 0, 0, 2);
  Put(b, 3, 0, 0, 3);
  Put(b, 4, 6, 1, 4);
  Put(b, 5, 0, 3, 5);
  Put(b, 6, 0, 2, 4);
  // Both counters are one above the last number in use: nodes 1 to 6 and points 1 to 5, with 0
  // reserved.
  b->result.nbUsed = 7;
  b->nbPointIds = 6;
  b->newHeads[1] = 4;
  b->nbNewHeads = 2;
  // A live node is marked with its own number and a dead one with 0. Node 3 dies too, since only
  // the dead node 5 leads to it.
  uint32_t* marks = VitHlstFindFreeNodesBck(b);
  EXPECT_EQ(std::vector<uint32_t>(marks + 1, marks + 7), (std::vector<uint32_t>{1, 2, 0, 4, 0, 6}));
  EXPECT_EQ(VitHlstCompressNodesBck(b), 5u);
  EXPECT_EQ(b->nbPointIds, 4u);
  // Heads are renumbered along with the nodes: old node 4 moves to 3 because one dead node lay
  // below it.
  EXPECT_EQ(b->newHeads[1], 3);
  // Old 1, 2, 4, 6 are now 1, 2, 3, 4, in the same order.
  EXPECT_EQ(b->ownBase[1].transIdx, 1u);
  EXPECT_EQ(b->ownBase[2].transIdx, 2u);
  EXPECT_EQ(b->ownBase[3].transIdx, 4u);
  EXPECT_EQ(b->ownBase[4].transIdx, 6u);
  EXPECT_EQ(b->ownBase[3].nextAlt, 4);
  EXPECT_EQ(b->ownBase[3].prev, 1);
  EXPECT_EQ(b->ownBase[4].prev, 2);
  EXPECT_EQ(b->ownBase[1].pointId, 1u);
  EXPECT_EQ(b->ownBase[2].pointId, 2u);
  // Alternatives of one point keep a common id. Points 3 and 5 are gone, so point 4 becomes 3 for
  // both nodes.
  EXPECT_EQ(b->ownBase[3].pointId, 3u);
  EXPECT_EQ(b->ownBase[4].pointId, 3u);
  // The peak is taken before compaction, so it stays at 7 although 5 are in use now.
  EXPECT_EQ(b->result.maxUsed, 7u);
}

TEST(VitBck, OneNodePerStateFollowsLinksToNewerNodes) {
  Lattice l(20);
  VitBck* b = l.b;
  VitBckSetMaxNodesByState(b, 1);
  VitBckResetNodes(b);
  // Head 2 was overwritten and points to the newer node 5, which leads to 3
  // and then 1; node 4 is dead.
  Put(b, 1, 0, 0, 1);
  // prev is larger than the node's own number here, so one pass from high to low numbers would
  // miss nodes 5 and 3.
  Put(b, 2, 0, 5, 2);
  Put(b, 3, 0, 1, 3);
  Put(b, 4, 0, 1, 4);
  Put(b, 5, 0, 3, 5);
  b->result.nbUsed = 6;
  b->nbPointIds = 6;
  b->newHeads[1] = 2;
  b->nbNewHeads = 2;
  uint32_t* marks = VitHlstFindFreeNodesBck(b);
  EXPECT_EQ(std::vector<uint32_t>(marks + 1, marks + 6), (std::vector<uint32_t>{1, 2, 3, 0, 5}));
}

TEST(VitBck, ResultRequests) {
  Lattice l(20);
  VitBck* b = l.b;
  VitBckResetNodes(b);
  VitBckModBestTrm(b, -40, 40, 0);
  VitBckChgNbFrame(b, 1);
  VitBckGetCurEtatDebNull(b, 2);
  EXPECT_EQ(VitBckInsertBckNew(b, 3, 25, 7, 0), 1u);
  VitBckInsertBckHead(b, 1, 3, 30, 8, 0);
  // The second goes right behind the head whatever its score, so the list runs 2, 3, 1 with scores
  // 30, 20, 25. Only the head is sure to be the best.
  VitBckInsertBckSecond(b, 1, 3, 20, 9, 0);
  VitBckResult* r = VitBckGetOneResult(b, 1, 100);
  EXPECT_EQ(r->endNode, 2);
  // The head's score 30 plus the offset 100 passed in the request.
  EXPECT_EQ(r->score, 130);
  EXPECT_EQ(r->firstScoreOffset, -40);
  EXPECT_EQ(r->nbPoints, 2u);
  EXPECT_EQ(r->ownNodes[2].nextAlt, 3);
  EXPECT_EQ(r->ownNodes[3].nextAlt, 1);
  EXPECT_EQ(r->firstRecord, VitBckGetFirstBestTrmNode(b));
  EXPECT_EQ(VitBckGetIndTrmEndPathBstTrm(r->firstRecord), 1u);
  EXPECT_EQ(VitBckGetIndTrmFirstBestTrmNode(b), 0u);
  // Entry 0 means "no entry": the request must clear every field, leaving nothing of the result
  // before it.
  r = VitBckGetOneResult(b, 0, 100);
  EXPECT_EQ(r->endNode, 0);
  EXPECT_EQ(r->score, 0);
  EXPECT_EQ(r->firstScoreOffset, 0);
  EXPECT_EQ(r->nbPoints, 0u);
  EXPECT_EQ(r->firstRecord, nullptr);
}

}  // namespace
