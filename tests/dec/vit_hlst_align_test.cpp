// Lattice alignment (transitions, end frames, relative and full scores of
// the best path, checked against a brute-force search), the partial
// back-track and its removal, the truncation marking, precompiled (negative)
// nodes, and the per-frame node print.
#include "dec/vit_hlst_align.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "dec/vit_etsynt.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_hlst_bck.h"
#include "dec/vit_hlst_res.h"
#include "dec/vit_res.h"
#include "vit_test_models.h"
#include "vitres_test_support.h"

namespace {

using vitres::Costs;
using vitres::Decoder;
using vitres::kWideFactor;
using vitres::SmallNet;
using vittest::BruteForce;
using vittest::BuildModel;
using vittest::Tr;

struct Alignment {
  uint32_t count = 0;
  std::vector<uint32_t> trans;
  std::vector<int32_t> scores;
  std::vector<uint32_t> frames;
  std::vector<int32_t> full;
};

Alignment Align(VitHlst* h, const VitBckResult* r, uint32_t max = 100) {
  Alignment a;
  a.trans.assign(max, 0xDEAD);
  a.scores.assign(max, 0);
  a.frames.assign(max, 0);
  a.full.assign(max, 0);
  a.count = VitHlstGetBckAlignementTr(h, r, a.trans.data(), max, a.scores.data(), a.frames.data(),
                                      a.full.data());
  const uint32_t n = a.count < max ? a.count : max;
  a.trans.resize(n);
  a.scores.resize(n);
  a.frames.resize(n);
  a.full.resize(n);
  return a;
}

// Full score of a path after each of its transitions, from the start score.
std::vector<int64_t> PathScores(const MkvDsc* m, const Costs& costs,
                                const std::vector<uint32_t>& trans, int64_t start) {
  std::vector<int64_t> s;
  uint32_t frame = 0;
  for (uint32_t t : trans) {
    const MkvTrans& tr = m->trans[t];
    start += tr.score;
    if (t >= m->nbEmptyTrans) start += m->pdfDsc->frameConst - costs[frame++][tr.label];
    s.push_back(start);
  }
  return s;
}

// Checks an alignment of the final path against the model and the costs:
// a connected path from state 0 to the final state, one acoustic transition
// per frame, its frames and full scores, relative scores not above 0.
void CheckAlignment(const MkvDsc* m, const Costs& costs, int32_t startBeam, const Alignment& a,
                    int64_t best) {
  ASSERT_EQ(a.trans.size(), a.count);
  ASSERT_GT(a.count, 0u);
  EXPECT_EQ(m->trans[a.trans[0]].fromState, 0u);
  EXPECT_EQ(m->trans[a.trans.back()].toState, m->nbStates - 1);
  uint32_t frame = 0;
  for (uint32_t i = 0; i < a.count; ++i) {
    if (i > 0) {
      EXPECT_EQ(m->trans[a.trans[i]].fromState, m->trans[a.trans[i - 1]].toState);
    }
    if (a.trans[i] >= m->nbEmptyTrans) ++frame;
    EXPECT_EQ(a.frames[i], frame);
    EXPECT_LE(a.scores[i], 0);
  }
  EXPECT_EQ(frame, costs.size());
  std::vector<int64_t> s = PathScores(m, costs, a.trans, -startBeam);
  for (uint32_t i = 0; i < a.count; ++i) EXPECT_EQ(a.full[i], s[i]) << "position " << i;
  EXPECT_EQ(s.back(), best);
}

TEST(VitBckAlignment, BestPathOfHandBuiltModels) {
  struct Case {
    const char* name;
    uint32_t nbStates;
    std::vector<Tr> trans;
    uint32_t nbPdf;
    Costs costs;
  } cases[] = {
      {"small net", 3, SmallNet(), 3, {{10, 5, 20}, {10, 30, 4}}},
      {"small net, second word", 3, SmallNet(), 3, {{10, 50, 2}, {10, 30, 4}, {3, 3, 3}}},
      {"words between frames",
       5,
       {{0, 1, 1, -2, true},
        {1, 2, 0, -1, false},
        {2, 3, 2, -4, true},
        {3, 3, 0, -3, false},
        {3, 4, 0, -1, false},
        {4, 4, 0, -2, false}},
       1,
       {{5}, {6}, {7}, {8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t one : {0u, 1u}) {
      SCOPED_TRACE(one);
      Decoder d(BuildModel(c.nbStates, c.trans, c.nbPdf, 3, 6), kWideFactor, 1000);
      VitHlstSetMaxNodesByState(d.h(), one);
      d.Start();
      d.Feed(c.costs);
      BruteForce bf(d.model(), c.costs, d.startBeam(), {});
      VitBckResult* r = VitHlstGetBckResult(d.h());
      ASSERT_NE(r->endNode, 0);
      Alignment a = Align(d.h(), r);
      EXPECT_EQ(a.trans, bf.best().trans);
      CheckAlignment(d.model(), c.costs, d.startBeam(), a, bf.best().score);
    }
  }
}

TEST(VitBckAlignment, RandomModelsGiveABestPath) {
  std::mt19937 rng(77);
  int checked = 0;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    const uint32_t n = 2 + static_cast<uint32_t>(rng() % 5);
    const uint32_t nbPdf = 1 + static_cast<uint32_t>(rng() % 3);
    std::vector<Tr> t = vitres::RandomTransitions(rng, n, nbPdf, 4);
    Costs costs = vitres::RandomCosts(rng, 1 + static_cast<uint32_t>(rng() % 6), nbPdf);
    Decoder d(BuildModel(n, t, nbPdf, 4, static_cast<int32_t>(rng() % 20)), kWideFactor, 5000);
    VitHlstSetFreqPurgeBck(d.h(), 1 + static_cast<int32_t>(rng() % 3));
    VitHlstSetMaxNodesByState(d.h(), iter % 2);
    d.Start();
    d.Feed(costs);
    BruteForce bf(d.model(), costs, d.startBeam(), {});
    VitBckResult* r = VitHlstGetBckResult(d.h());
    ASSERT_EQ(r->endNode != 0, bf.best().found);
    if (!bf.best().found) continue;
    ++checked;
    CheckAlignment(d.model(), costs, d.startBeam(), Align(d.h(), r), bf.best().score);
  }
  EXPECT_GT(checked, 100);
}

TEST(VitBckAlignment, ShortArraysAndMissingPath) {
  Decoder d(BuildModel(3, SmallNet(), 3, 3), kWideFactor, 1000);
  d.Start();
  d.Feed({{10, 5, 20}, {10, 30, 4}, {1, 2, 3}});
  VitBckResult* r = VitHlstGetBckResult(d.h());
  Alignment whole = Align(d.h(), r);
  ASSERT_GT(whole.count, 2u);
  // Only the first two positions, the earliest transitions, are written.
  std::vector<uint32_t> tr(4, 0xDEAD);
  std::vector<uint32_t> fr(4, 0xDEAD);
  EXPECT_EQ(VitBckAlignementTr(d.h()->bck, r, tr.data(), 2, nullptr, fr.data(), nullptr),
            whole.count);
  EXPECT_EQ(tr, (std::vector<uint32_t>{whole.trans[0], whole.trans[1], 0xDEAD, 0xDEAD}));
  EXPECT_EQ(fr, (std::vector<uint32_t>{whole.frames[0], whole.frames[1], 0xDEAD, 0xDEAD}));
  // No end node: nothing written.
  VitBckResult none = *r;
  none.endNode = 0;
  EXPECT_EQ(VitBckAlignementTr(d.h()->bck, &none, tr.data(), 4, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(tr[2], 0xDEADu);
}

// 0 -> 1 (empty), 1 -> 2 (one frame), then two words from 2 into the loops
// 3 and 4, both ending in the final state 5.
std::vector<Tr> Fork() {
  return {{0, 1, 0, 0, true},   {2, 3, 1, 0, true},   {2, 4, 2, -1, true},
          {1, 2, 0, 0, false},  {3, 3, 0, -1, false}, {4, 4, 0, -1, false},
          {3, 5, 0, -2, false}, {4, 5, 0, -2, false}, {5, 5, 0, -1, false}};
}

TEST(VitBckPartial, FindsTheNodeWherePathsBranch) {
  Decoder d(BuildModel(6, Fork(), 1, 3), kWideFactor, 1000);
  VitHlstSetFreqPurgeBck(d.h(), -1);
  d.Start();
  VitBck* b = d.h()->bck;
  d.Feed({{4}});
  // The node of state 2 in frame 1: every path goes through it.
  const int32_t fork = b->newHeads[d.h()->newMap[2]];
  EXPECT_EQ(VitHlstFindPartialBck(b), fork);
  EXPECT_EQ(b->partialNode, fork);
  EXPECT_EQ(VitBckGetPartial(b), fork);  // found once per frame
  d.Feed({{4}});
  EXPECT_EQ(b->partialNode, 0);  // a new frame clears it
  EXPECT_EQ(VitHlstFindPartialBck(b), fork);
  VitBckResult* pr = VitHlstGetPartialBckResult(d.h());
  EXPECT_EQ(pr->endNode, fork);
  EXPECT_EQ(pr->firstRecord, VitBckGetFirstBestTrmNode(b));
  EXPECT_EQ(pr->nbPoints, b->nbPointIds);
  EXPECT_EQ(pr->ownNodes, b->ownBase);
}

TEST(VitBckPartial, NoSharedNode) {
  struct Case {
    const char* name;
    Costs costs;
  } cases[] = {{"one entry after a frame", {{4}}},
               {"one entry after four frames", {{4}, {4}, {4}, {4}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tr> t = {{0, 1, 0, 0, true}, {1, 1, 0, 0, false}};
    Decoder d(BuildModel(2, t, 1, 1), kWideFactor, 1000);
    d.Start();
    d.Feed(c.costs);
    EXPECT_EQ(d.h()->nbNew, 2u);
    EXPECT_EQ(VitHlstFindPartialBck(d.h()->bck), 0);
    EXPECT_EQ(VitHlstGetPartialBckResult(d.h())->endNode, 0);
    EXPECT_EQ(VitHlstGetPartialBckResult(d.h())->nbPoints, 0u);
    VitHlstPurgePartialBck(d.h());  // nothing to remove
  }
  // Without a lattice.
  Decoder d(BuildModel(6, Fork(), 1, 3));
  d.Start();
  d.Feed({{4}});
  EXPECT_EQ(VitHlstFindPartialBck(d.h()->bck), 0);
}

TEST(VitBckPartial, RemovalKeepsTheRecentPathsWhole) {
  // Two decoders on the same frames; one drops its lattice before the fork
  // after frame 2. The final alignments agree after the fork, whichever of
  // the three entry points does the removal.
  struct Remover {
    const char* name;
    void (*remove)(VitHlst*);
  } removers[] = {
      {"VitHlstPurgePartialBck", [](VitHlst* h) { VitHlstPurgePartialBck(h); }},
      {"VitHlstRemovePartialBck", [](VitHlst* h) { VitHlstRemovePartialBck(h->bck); }},
      {"VitBckPurgePartial", [](VitHlst* h) { VitBckPurgePartial(h->bck); }},
  };
  for (const Remover& rm : removers) {
    SCOPED_TRACE(rm.name);
    const Costs costs = {{4}, {4}, {3}, {5}};
    Decoder plain(BuildModel(6, Fork(), 1, 3, 2), kWideFactor, 1000);
    Decoder cut(BuildModel(6, Fork(), 1, 3, 2), kWideFactor, 1000);
    for (Decoder* d : {&plain, &cut}) {
      VitHlstSetFreqPurgeBck(d->h(), -1);
      d->Start();
      d->Feed({costs[0], costs[1]});
    }
    VitBck* b = cut.h()->bck;
    const int32_t fork = VitHlstFindPartialBck(b);
    ASSERT_NE(fork, 0);
    const uint32_t usedBefore = b->result.nbUsed;
    rm.remove(cut.h());
    EXPECT_LT(b->result.nbUsed, usedBefore);
    EXPECT_EQ(VitBckGetIndTrmFirstBestTrmNode(b), 1u);  // one frame before the fork
    EXPECT_EQ(VitBckGetFirstBestTrmNode(b)->frameIdx, 1u);
    EXPECT_EQ(b->partialNode, 0);
    for (Decoder* d : {&plain, &cut}) d->Feed({costs[2], costs[3]});

    VitResult* r1 = VitHlstGetResult(plain.h());
    const int32_t s1 = r1->score;
    VitResult* r2 = VitHlstGetResult(cut.h());
    EXPECT_EQ(r2->score, s1);
    Alignment a1 = Align(plain.h(), VitHlstGetBckResult(plain.h()));
    VitBckResult* br = VitHlstGetBckResult(cut.h());
    EXPECT_EQ(br->score, s1);
    Alignment a2 = Align(cut.h(), br);
    // The cut path starts after the fork node (frame 1: 0 -> 1, 1 -> 2 dropped).
    ASSERT_EQ(a2.count + 2, a1.count);
    for (uint32_t i = 0; i < a2.count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(a2.trans[i], a1.trans[i + 2]);
      EXPECT_EQ(a2.frames[i], a1.frames[i + 2]);
      EXPECT_EQ(a2.scores[i], a1.scores[i + 2]);
      EXPECT_EQ(a2.full[i], a1.full[i + 2]);
    }
  }
}

TEST(VitBckTruncation, MarksTheRecentPast) {
  // Two branches from state 0; after two frames the best path is in state 1.
  std::vector<Tr> t = {{0, 1, 1, 0, true},   {0, 2, 2, 0, true},   {1, 1, 0, 0, false},
                       {2, 2, 0, -1, false}, {1, 3, 0, -1, false}, {3, 3, 0, 0, false}};
  for (uint32_t one : {0u, 1u}) {
    SCOPED_TRACE(one);
    Decoder d(BuildModel(4, t, 1, 3), kWideFactor, 1000);
    VitHlstSetMaxNodesByState(d.h(), one);
    VitHlstSetFreqPurgeBck(d.h(), -1);
    d.Start();
    d.Feed({{4}, {4}});
    VitBck* b = d.h()->bck;
    const int32_t best = b->newHeads[d.h()->newMap[1]];
    const int32_t other = b->newHeads[d.h()->newMap[2]];
    const int32_t fin = b->newHeads[d.h()->newMap[3]];
    struct Case {
      uint32_t frames;
      bool otherKept;
    } cases[] = {{0, false}, {1, false}, {2, false}, {3, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.frames);
      uint32_t* marks = VitBckFindTruncatePastNodes(b, best, c.frames);
      if (one == 0) {
        for (uint32_t n = 0; n < b->result.nbUsed; ++n) EXPECT_EQ(marks[n], 0u);
        continue;
      }
      // The whole best path down to the start node.
      for (int32_t q = best; q > 0; q = b->ownBase[q].prev) EXPECT_NE(marks[q], 0u);
      EXPECT_EQ(marks[other] != 0, c.otherKept);
      // The final state's path leaves the best path in the frame before.
      EXPECT_EQ(marks[fin] != 0, c.frames >= 2);
    }
  }
}

TEST(VitBckTruncation, LatticeWithoutNodesHasNoMarks) {
  // No back-tracking nodes: no work arrays to clear or to hand back.
  std::vector<Tr> t = {{0, 1, 0, 0, true}, {1, 1, 0, 0, false}};
  Decoder d(BuildModel(2, t, 1, 1));
  VitHlstSetMaxNodesByState(d.h(), 1);
  d.Start();
  d.Feed({{4}, {4}});
  EXPECT_EQ(VitBckFindTruncatePastNodes(d.h()->bck, 1, 3), nullptr);
  testing::internal::CaptureStdout();
  VitBckHistogramme(d.h()->bck);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(VitBckPrecompiled, NegativeNodesAreNeverIndexed) {
  // 0 -> 1 -w1-> 2 with loops: states 1 and 2 have one history each and
  // record no node; 3 is reached from 1 and from 2 with different words.
  std::vector<Tr> t = {{0, 1, 0, 0, true},   {1, 2, 1, 0, true},   {1, 1, 0, -1, false},
                       {2, 2, 0, -1, false}, {1, 3, 0, -2, false}, {2, 3, 0, -2, false},
                       {3, 3, 0, -1, false}};
  Decoder d(BuildModel(4, t, 1, 3), kWideFactor, 1000);
  VitEtSynt* es = VitEtSyntGet(d.model(), 0, nullptr);
  ASSERT_NE(es, nullptr);
  ASSERT_NE(VitEtSyntGetEtBack(es)[1], 0);
  ASSERT_NE(VitEtSyntGetEtBack(es)[2], 0);
  ASSERT_EQ(VitEtSyntGetEtBack(es)[3], 0);
  VitHlstSetEtBack(d.h(), VitEtSyntGetEtBack(es), VitEtSyntGetPtBack(es), VitEtSyntGetMaxHash(es));
  VitHlstSetMaxNodesByState(d.h(), 1);
  d.Start();
  const Costs costs = {{3}, {3}, {3}};
  for (const auto& f : costs) {
    d.Feed({f});
    VitBck* b = d.h()->bck;
    // Entries in precompiled states: no own node is shared by every path.
    EXPECT_EQ(VitHlstFindPartialBck(b), 0);
    const uint32_t used = b->result.nbUsed;
    VitHlstPurgePartialBck(d.h());
    const int16_t raw = 0;
    VitHlstNewFrameTruncatePast(d.h(), &raw, 0);
    EXPECT_GE(b->result.nbUsed, used);  // nothing compacted over the external points
    for (uint32_t e = 1; e < d.h()->nbNew; ++e) {
      const int32_t head = b->newHeads[e];
      VitBckFindTruncatePastNodes(b, head, 1);
    }
  }
  // The alignment of the final path runs through the external nodes and
  // ends at the last frame.
  VitResult* r = VitHlstGetResult(d.h());
  VitBckResult* br = VitHlstGetBckResult(d.h());
  ASSERT_NE(br->endNode, 0);
  Alignment a = Align(d.h(), br);
  ASSERT_GT(a.count, 0u);
  EXPECT_EQ(a.frames.back(), r->nbFrames);
  EXPECT_EQ(a.full.back(), r->score + r->constSum);
  VitEtSyntFreeMemory(es);
}

TEST(VitBckHistogramme, PrintsNodesPerFrame) {
  std::vector<Tr> t = {{0, 1, 0, 0, true}, {1, 1, 0, -1, false}};
  struct Case {
    const char* name;
    uint32_t nodes;
    int frames;
    uint32_t active;
    const char* out;
  } cases[] = {
      // Label 0: nodes on no current path; then frames 0 (two nodes), 1 and 2.
      {"recording", 100, 2, 1, "\n\n    0     2     1     1"},
      // Out of nodes in frame 2: the three nodes it holds are on no current
      // path, and its frame count stopped with it.
      {"stopped recording", 4, 4, 0, "\n\n    3     0     0     0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(2, t, 1, 1), kWideFactor, c.nodes);
    VitHlstSetFreqPurgeBck(d.h(), -1);
    d.Start();
    d.Feed(Costs(static_cast<size_t>(c.frames), {2}));
    EXPECT_EQ(d.h()->bck->active, c.active);
    testing::internal::CaptureStdout();
    VitBckHistogramme(d.h()->bck);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
