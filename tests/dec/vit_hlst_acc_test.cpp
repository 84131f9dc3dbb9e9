// Decoder settings and figures: each setter's effect seen through its
// reader and in decoding; the raw-frame entries and the truncation of the
// past.
#include "dec/vit_hlst_acc.h"

#include <gtest/gtest.h>

#include <vector>

#include "dec/coef_dsc.h"
#include "dec/mkv_dsc.h"
#include "dec/pdf_sub.h"
#include "dec/vit_hlst.h"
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
using vitres::Words;
using vittest::BruteForce;
using vittest::BuildModel;
using vittest::Tr;

// Two parallel branches from state 0, joined in the final state 3.
std::vector<Tr> TwoBranches() {
  // The third field is the word of an empty transition (last field true) and the pdf of an
  // acoustic one. Branch 1 carries word 1 and scores pdf 0, branch 2 carries word 2 and scores pdf
  // 1, so the frame costs decide which wins.
  return {{0, 1, 1, 0, true},   {0, 2, 2, 0, true},   {1, 1, 0, 0, false}, {2, 2, 1, 0, false},
          {1, 3, 0, -1, false}, {2, 3, 1, -1, false}, {3, 3, 0, 0, false}};
}

TEST(VitHlstAccessors, PlainReaders) {
  Decoder d(BuildModel(3, SmallNet(), 3, 3));
  EXPECT_EQ(VitHlstGetMkvDsc(d.h()), d.model());
  EXPECT_EQ(VitHlstGetPdfVar(d.h()), d.h()->pdfVar);
  EXPECT_EQ(VitHlstGetCoefVar(d.h()), d.h()->coefVar);
  d.Start();
  EXPECT_EQ(VitHlstGetnbFramesDone(d.h()), 0u);
  d.Feed({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
  EXPECT_EQ(VitHlstGetnbFramesDone(d.h()), 3u);
  EXPECT_EQ(VitHlstMaxPenalty(), -20000);
}

TEST(VitHlstAccessors, BeamSettings) {
  struct Case {
    int32_t factor;
    int32_t minimum;
    int32_t maximum;
    int32_t beam;
    int32_t maxActive;
  } cases[] = {{30, 0, 2000000, 60, 2000000}, {2, 0, 100, 10, 100}, {40, 50, 10, 80, 50}};
  // The beam is the factor times the 2 coefficients: 30 gives 60, 40 gives 80, and 2 is raised to
  // 5, giving 10. In the last case the maximum 10 lies below the minimum 50 and is raised to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    MkvDsc* m = BuildModel(3, SmallNet(), 3, 3);
    m->pdfDsc->nbCoef = 2;  // the beam counts the pdf descriptor's coefficients
    VitHlst* h = VitHlstAllocMemoryExt(m, 1, 2, 10, 10, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(VitHlstGetHeurisBeam(h), 50);  // 25 per coefficient at creation
    VitHlstSetHeurEx(h, c.factor, c.minimum, c.maximum);
    EXPECT_EQ(VitHlstGetHeurisBeam(h), c.beam);
    EXPECT_EQ(h->heu.beam, c.beam);
    EXPECT_EQ(h->heu.minActive, c.minimum);
    EXPECT_EQ(h->heu.maxActive, c.maxActive);
    // Changes the factor alone: 100 * 2 = 200, with minimum and maximum kept.
    VitHlstSetHeuristiques(h, 100);
    EXPECT_EQ(VitHlstGetHeurisBeam(h), 200);
    EXPECT_EQ(h->heu.minActive, c.minimum);
    EXPECT_EQ(h->heu.maxActive, c.maxActive);
    VitHlstFreeMemory(h);
    MkvDscFreeMemory(m);
  }
}

TEST(VitHlstAccessors, BeamDecidesWhichBranchSurvives) {
  // State 1 lies 300 below state 2 at the start.
  struct Case {
    const char* name;
    int32_t factor;
    int32_t maximum;
    bool createdAtStart;
    bool activeAfterFrame1;
  } cases[] = {
      {"outside the beam: never created", 100, 2000000, false, false},
      {"inside the beam: kept", 400, 2000000, true, true},
      {"a maximum of one entry narrows the next frame's beam", 400, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tr> t = {{0, 1, 0, -300, true}, {0, 2, 0, 0, true},  {1, 3, 0, 0, true},
                         {2, 3, 0, 0, true},    {1, 1, 0, 0, false}, {2, 2, 0, 0, false}};
    Decoder d(BuildModel(4, t, 1, 1));
    // The gap of 300 lies between the beams that the factors 100 and 400 give. The maximum takes
    // effect only at the next frame, from the counts gathered so far, so in the third case Start
    // still creates state 1 and frame 1 drops it.
    VitHlstSetHeurEx(d.h(), c.factor, 0, c.maximum);
    d.Start();
    EXPECT_EQ(d.h()->newMap[1] != 0, c.createdAtStart);
    d.Feed({{1}});
    EXPECT_EQ(d.h()->newMap[1] != 0, c.activeAfterFrame1);
    EXPECT_NE(d.h()->newMap[2], 0u);
  }
}

TEST(VitHlstAccessors, VocabularyPenalties) {
  struct Case {
    const char* name;
    std::vector<int32_t> byWord;  // words 0..2
    std::vector<uint32_t> words;
  } cases[] = {
      {"none", {0, 0, 0}, {1}},
      {"a small penalty on w1 keeps it", {0, -2, 0}, {1}},
      {"w1 made impossible", {0, VitHlstMaxPenalty(), 0}, {2}},
      {"word 0 labels no transition: no effect", {-500, 0, 0}, {1}},
  };
  const Costs costs = {{10, 5, 20}, {10, 30, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(3, SmallNet(), 3, 3));
    VitHlstSetVocPenalty(d.h(), c.byWord.data());
    const uint32_t nbEmpty = d.model()->nbEmptyTrans;
    // The setter spreads the penalties from words to the empty transitions, which stand first in
    // trans. They are copied so that the brute-force search scores its paths with the very values
    // the decoder uses.
    std::vector<int32_t> byTrans(d.h()->vocPenalty, d.h()->vocPenalty + nbEmpty);
    for (uint32_t t = 0; t < nbEmpty; ++t) {
      const uint32_t w = d.model()->trans[t].label;
      EXPECT_EQ(byTrans[t], w != 0 ? c.byWord[w] : 0);
    }
    d.Start();
    d.Feed(costs);
    VitResult* r = VitHlstGetResult(d.h());
    EXPECT_EQ(Words(r), c.words);
    // For the impossible word only the decoded words are checked, not the exact score.
    if (c.byWord[1] != VitHlstMaxPenalty()) {
      BruteForce bf(d.model(), costs, d.startBeam(), {}, byTrans);
      EXPECT_EQ(r->score + r->constSum, bf.best().score);
    }
    // Reset: back to the unpenalised decoding.
    VitHlstResetVocPenalty(d.h());
    for (uint32_t t = 0; t < nbEmpty; ++t) EXPECT_EQ(d.h()->vocPenalty[t], 0);
    // A second Start begins a new decoding, so the same decoder and costs now give the plain
    // result.
    d.Start();
    d.Feed(costs);
    BruteForce plain(d.model(), costs, d.startBeam(), {});
    r = VitHlstGetResult(d.h());
    EXPECT_EQ(Words(r), std::vector<uint32_t>{1});
    EXPECT_EQ(r->score + r->constSum, plain.best().score);
  }
}

// Raw frames whose single coefficient goes straight to the pdfs.
std::vector<int16_t> RawFrames() { return {0, 4096, 8192, 6144, 2048, 8192, 4096}; }

TEST(VitHlstAccessors, RawFramesAndAReplacedScoringState) {
  struct Case {
    const char* name;
    uint32_t block;
  } cases[] = {{"one-frame scorer", 1}, {"four-frame block", 4}, {"three-frame block", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(3, SmallNet(), 3, 3, 5));

    PdfVar* pv = VitHlstRallocMemoryPdf(d.h(), c.block, 2);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(VitHlstGetPdfVar(d.h()), pv);
    EXPECT_EQ(pv->block, c.block);
    d.Start();
    Costs costs;
    for (int16_t x : RawFrames()) {
      EXPECT_EQ(VitHlstNewFrame(d.h(), &x), 0);
      costs.push_back(vitres::CostsOf(d.model(), static_cast<float>(x)));
    }
    // A block scorer holds back block - 1 frames: of 7 fed, 7 are done with a block of 1, 5 with 3
    // and 4 with 4. Asking for the result decodes the held frames too, so nbFrames below is 7 in
    // each case.
    EXPECT_EQ(VitHlstGetnbFramesDone(d.h()), RawFrames().size() - (c.block - 1));
    VitResult* r = VitHlstGetResult(d.h());
    EXPECT_EQ(r->nbFrames, RawFrames().size());
    BruteForce bf(d.model(), costs, d.startBeam(), {});
    EXPECT_EQ(r->score + r->constSum, bf.best().score);
  }
}

TEST(VitHlstAccessors, DecoderWithoutPdfStateDecodesNothing) {
  // What a failed replacement leaves: no pdf state until the next one.
  Decoder d(BuildModel(3, SmallNet(), 3, 3));
  PdfVarFreeMemory(d.h()->pdfVar);
  // Cleared so that the decoder sees a null state rather than a freed one; frames are then
  // accepted with 0 but none is counted.
  d.h()->pdfVar = nullptr;
  d.Start();
  const int16_t x = 0;
  EXPECT_EQ(VitHlstNewFrame(d.h(), &x), 0);
  const float coef = 0.0f;
  EXPECT_EQ(VitHlstNewFramePdfCoef(d.h(), &coef), 0);
  VitResult* r = VitHlstGetResult(d.h());
  EXPECT_EQ(r->nbFrames, 0u);
  ASSERT_NE(VitHlstRallocMemoryPdf(d.h(), 1, 2), nullptr);
  d.Start();
  EXPECT_EQ(VitHlstNewFrame(d.h(), &x), 0);
  EXPECT_EQ(VitHlstGetnbFramesDone(d.h()), 1u);
}

TEST(VitHlstAccessors, RawFramesWaitForAFullCoefficientWindow) {
  Decoder d(BuildModel(3, SmallNet(), 3, 3));
  d.model()->coefDsc->window = 3;  // the window is read at every frame
  d.Start();
  const int16_t x = 100;
  VitHlstNewFrame(d.h(), &x);
  VitHlstNewFrame(d.h(), &x);
  EXPECT_EQ(VitHlstGetnbFramesDone(d.h()), 0u);
  // The first two frames only fill the window; the third completes it and gives the first decoded
  // frame, so 3 raw frames count as 1.
  VitHlstNewFrame(d.h(), &x);
  EXPECT_EQ(VitHlstGetnbFramesDone(d.h()), 1u);
}

// States active in a decoder, in state order.
std::vector<uint32_t> ActiveStates(VitHlst* h) {
  std::vector<uint32_t> s;
  for (uint32_t st = 0; st < h->mkvDsc->nbStates; ++st) {
    // newMap holds the slot of a state in the current frame; 0 means the state is not active.
    if (h->newMap[st] != 0) s.push_back(st);
  }
  return s;
}

TEST(VitHlstAccessors, TruncationOfThePast) {
  // After two frames both branches are active, state 1 being the best; the
  // truncation abandons state 2 when it keeps fewer frames than the branches
  // share.
  struct Case {
    const char* name;
    uint32_t nodes;
    uint32_t maxNodesByState;
    int32_t frames;
    std::vector<uint32_t> active;  // after the third frame
  } cases[] = {
      {"no truncation", 1000, 1, -1, {1, 2, 3}},
      {"keep no past: only the best path", 1000, 1, 0, {1, 3}},
      {"keep a long past: the branches join within it", 1000, 1, 50, {1, 2, 3}},
      {"alternatives kept: nothing is trimmed", 1000, 0, 0, {1, 2, 3}},
      {"no lattice: nothing is trimmed", 0, 1, 0, {1, 2, 3}},
  };
  const std::vector<int16_t> raw = {0, 0, 0};  // pdf 0 costs less than pdf 1
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(4, TwoBranches(), 2, 3), kWideFactor, c.nodes);
    // Trimming needs a lattice and one node per state: with alternatives kept, or no nodes at all,
    // even a request to keep 0 frames changes nothing.
    VitHlstSetMaxNodesByState(d.h(), c.maxNodesByState);
    d.Start();
    VitHlstNewFrame(d.h(), &raw[0]);
    VitHlstNewFrame(d.h(), &raw[1]);
    EXPECT_EQ(ActiveStates(d.h()), (std::vector<uint32_t>{1, 2, 3}));
    // Both branches have taken two frames, but state 1 used the cheaper pdf 0, so the truncation
    // sides with it.
    EXPECT_EQ(d.h()->bestState, 1u);
    // Keeping 0 frames leaves state 2 off the best path, and it is dropped; state 3 stays active
    // through state 1. A limit of 50 exceeds the few frames decoded, so both branches still share
    // their start and survive.
    VitHlstNewFrameTruncatePast(d.h(), &raw[2], c.frames);
    EXPECT_EQ(ActiveStates(d.h()), c.active);
    // The best path survives whole.
    VitResult* r = VitHlstGetResult(d.h());
    EXPECT_EQ(Words(r), std::vector<uint32_t>{1});
  }
}

TEST(VitHlstAccessors, LatticeSettings) {
  struct Case {
    int32_t period;
    int32_t read;
  } cases[] = {{0, 1}, {5, 5}, {-1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    Decoder d(BuildModel(4, TwoBranches(), 2, 3), kWideFactor, 1000);
    EXPECT_EQ(VitHlstGetFreqPurgeBck(d.h()), 16);
    VitHlstSetFreqPurgeBck(d.h(), c.period);
    // A period of 0 reads back as 1, while -1 is kept and turns purging off.
    EXPECT_EQ(VitHlstGetFreqPurgeBck(d.h()), c.read);
    d.Start();
    Costs costs(6, std::vector<int32_t>{3, 5});
    d.Feed(costs);
    // A purge every frame, every 5 frames, or never.
    const uint32_t last = d.h()->bck->lastPurgeFrame;
    // Over 6 frames a period of 5 purges last at frame 5 and a period of 1 at frame 6; without
    // purging the field stays 0.
    EXPECT_EQ(last, c.read == 1 ? 6u : c.read == 5 ? 5u : 0u);
  }
}

TEST(VitHlstAccessors, OneNodePerStateKeepsNoAlternative) {
  for (uint32_t v : {0u, 1u}) {
    SCOPED_TRACE(v);
    Decoder d(BuildModel(4, TwoBranches(), 2, 3), kWideFactor, 1000);
    VitHlstSetMaxNodesByState(d.h(), v);
    // Purging is off so that it cannot remove the alternatives being looked for.
    VitHlstSetFreqPurgeBck(d.h(), -1);
    EXPECT_EQ(d.h()->bck->MaxNodesByState, v);
    d.Start();
    d.Feed({{3, 5}, {3, 5}, {3, 5}});
    bool alternative = false;
    const VitBck* b = d.h()->bck;
    // Index 0 means no node, so the scan starts at 1. State 3 can be entered from both branches in
    // one frame, which chains an alternative when v is 0.
    for (uint32_t n = 1; n < b->result.nbUsed; ++n) alternative |= b->ownBase[n].nextAlt != 0;
    EXPECT_EQ(alternative, v == 0);
  }
}

TEST(VitHlstAccessors, PrecompiledTableReachesTheLattice) {
  Decoder d(BuildModel(4, TwoBranches(), 2, 3), kWideFactor, 1000);
  int32_t etBack[4] = {-3, -2, 0, 0};
  VitBckNode ext[3] = {};
  // The base passed is one past the end of ext, so -3 to -1 address ext[0] to ext[2].
  VitHlstSetEtBack(d.h(), etBack, ext + 3, 3);
  EXPECT_EQ(d.h()->bck->EtBack, etBack);
  EXPECT_EQ(d.h()->bck->extBase, ext + 3);
  EXPECT_EQ(d.h()->bck->nbExtNodes, 3u);
  d.Start();
  // State 1 takes its table entry -2 as head directly, with no node of its own.
  EXPECT_EQ(d.h()->bck->newHeads[d.h()->newMap[1]], -2);
}

TEST(VitHlstAccessors, LatticeResults) {
  Decoder d(BuildModel(4, TwoBranches(), 2, 3), kWideFactor, 1000);
  d.Start();
  // The final state is one frame away.
  VitBckResult* b = VitHlstGetBckResult(d.h());
  EXPECT_EQ(b->endNode, 0);
  // The Any variant falls back on the best active state, whose head is found through its slot in
  // newMap.
  b = VitHlstGetAnyBckResult(d.h());
  ASSERT_NE(b->endNode, 0);
  EXPECT_EQ(b->endNode, d.h()->bck->newHeads[d.h()->newMap[d.h()->bestState]]);
  d.Feed({{3, 5}, {3, 5}});
  VitResult* r = VitHlstGetResult(d.h());
  b = VitHlstGetBckResult(d.h());
  ASSERT_NE(b->endNode, 0);
  EXPECT_EQ(b->endNode, d.h()->bck->newHeads[d.h()->newMap[3]]);
  EXPECT_EQ(b->score, r->score);
  // Once the final state is active, both variants return the same end node.
  EXPECT_EQ(VitHlstGetAnyBckResult(d.h())->endNode, b->endNode);
}

}  // namespace
