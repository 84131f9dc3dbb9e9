// Decoder results on tiny models whose best paths a brute-force search
// knows: final, any-state and partial results (words, Score, Gscore, end
// frames), the flush of the scoring block, growth and failures.
#include "dec/vit_hlst_res.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "dec/vit_etsyntfwd.h"
#include "dec/vit_hlst.h"
#include "dec/vit_hlst_acc.h"
#include "dec/vit_pile.h"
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

// A chain of three words, one frame between them: 0 -w1-> 1 -> 2 -w2-> 3
// -> 4 -w3-> 5, state 5 final with a loop.
std::vector<Tr> Chain() {
  return {{0, 1, 1, 0, true},  {1, 2, 0, 0, false}, {2, 3, 2, 0, true},
          {3, 4, 0, 0, false}, {4, 5, 3, 0, true},  {5, 5, 0, 0, false}};
}

TEST(VitHlstResult, FinalResultMatchesBruteForce) {
  struct Case {
    const char* name;
    uint32_t nbStates;
    std::vector<Tr> trans;
    uint32_t nbPdf;
    Costs costs;
  } cases[] = {
      {"small net", 3, SmallNet(), 3, {{10, 5, 20}, {10, 30, 4}}},
      {"small net, second word wins", 3, SmallNet(), 3, {{10, 50, 2}, {10, 30, 4}, {3, 3, 3}}},
      {"chain of three words", 6, Chain(), 1, {{7}, {9}, {4}, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(c.nbStates, c.trans, c.nbPdf, 4, 11));
    d.Start();
    d.Feed(c.costs);
    BruteForce bf(d.model(), c.costs, d.startBeam(), {});
    ASSERT_TRUE(bf.best().found);
    // Words can only be compared when a single word sequence reaches the best score; with a tie
    // the decoder could rightly return another one.
    ASSERT_EQ(bf.best().words.size(), 1u);
    VitResult* r = VitHlstGetResult(d.h());
    // The request hands out the decoder's own result object, so a later request on the same
    // decoder overwrites it.
    EXPECT_EQ(r, d.h()->result);
    EXPECT_EQ(Words(r), *bf.best().words.begin());
    // The full score is split in two: score is relative, constSum holds the part common to all
    // paths. Only their sum can be compared with the brute-force search.
    EXPECT_EQ(r->score + r->constSum, bf.best().score);
    EXPECT_EQ(r->score, bf.best().score - vitres::ConstSum(d.model(), c.costs));
    EXPECT_EQ(r->nbFrames, c.costs.size());
    EXPECT_EQ(r->endState, c.nbStates - 1);
    EXPECT_EQ(r->complete, 1u);
    EXPECT_EQ(r->partial, 0u);
    for (int32_t i = 0; i < r->nbWords; ++i) {
      EXPECT_EQ(std::string(r->wordNames[i]), "w" + std::to_string(r->words[i]));
    }
  }
}

TEST(VitHlstResult, RandomModelsMatchBruteForce) {
  std::mt19937 rng(99);
  int compared = 0;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    const uint32_t n = 2 + static_cast<uint32_t>(rng() % 5);
    const uint32_t nbPdf = 1 + static_cast<uint32_t>(rng() % 3);
    std::vector<Tr> t = vitres::RandomTransitions(rng, n, nbPdf, 4);
    Costs costs = vitres::RandomCosts(rng, 1 + static_cast<uint32_t>(rng() % 5), nbPdf);
    // Every second model runs with the mask, so word frames are checked while the plain mode is
    // covered as well.
    const bool mask = iter % 2 == 1;
    Decoder d(BuildModel(n, t, nbPdf, 4, static_cast<int32_t>(rng() % 30)));
    if (mask) VitHlstSetMskNumMot(d.h(), 1);
    d.Start();
    d.Feed(costs);
    BruteForce bf(d.model(), costs, d.startBeam(), {});
    VitResult* r = VitHlstGetResult(d.h());
    // State 0 can stand for "no path" because there are at least 2 states and the final one is the
    // last, so it is never 0.
    ASSERT_EQ(r->endState != 0, bf.best().found);
    if (!bf.best().found) continue;
    EXPECT_EQ(r->score + r->constSum, bf.best().score);
    // The score has been checked by now. With tied word sequences the rest is skipped, since any
    // of them would be correct.
    if (bf.best().words.size() != 1) continue;
    ++compared;
    EXPECT_EQ(Words(r), *bf.best().words.begin());
    if (mask) {
      std::vector<uint32_t> frames(r->wordFrames, r->wordFrames + r->nbWords);
      EXPECT_EQ(frames, bf.best().wordFrames);
    }
  }
  // Guards against a test that passes because nearly all models were skipped.
  EXPECT_GT(compared, 80);
}

TEST(VitHlstResult, FinalStateNotActive) {
  // One frame: the final state (3) is one more frame away; state 2 is the best.
  std::vector<Tr> t2 = {
      {0, 1, 1, 0, true}, {1, 2, 0, -1, false}, {2, 3, 0, 0, false}, {3, 3, 0, 0, false}};
  Decoder e(BuildModel(4, t2, 1, 4));
  e.Start();
  e.Feed({{10}});
  VitResult* r = VitHlstGetResult(e.h());
  EXPECT_EQ(r->nbWords, 0);
  EXPECT_EQ(r->endState, 0u);
  // A final request sets complete to 1 even when no path reached the final state; endState 0 is
  // what tells the failure.
  EXPECT_EQ(r->complete, 1u);
  EXPECT_EQ(r->score, 0);
  EXPECT_EQ(r->nbFrames, 1u);
  EXPECT_EQ(r->constSum, e.h()->constSum);
  r = VitHlstGetAnyResult(e.h());
  EXPECT_EQ(Words(r), std::vector<uint32_t>{1});
  EXPECT_EQ(r->endState, 2u);
  EXPECT_EQ(r->complete, 0u);
  const VitHlstEntry& best = e.h()->newEntries[e.h()->newMap[2]];
  // Entry scores are relative to scoreOffset, so the offset must be added before comparing them
  // with a result. newMap leads from a state to its entry.
  EXPECT_EQ(r->score, best.score + e.h()->scoreOffset);
  // Start score, -1 for the transition 1 -> 2, a frame constant of 0 and the frame's cost of 10.
  EXPECT_EQ(r->score + r->constSum, -e.startBeam() - 1 + 0 - 10);
}

TEST(VitHlstResult, GscoreIsRefreshedByEveryRequest) {
  std::vector<Tr> t = {
      {0, 1, 1, 0, true}, {1, 2, 0, -1, false}, {2, 3, 0, 0, false}, {3, 3, 0, 0, false}};
  Decoder d(BuildModel(4, t, 1, 4, 100));
  d.Start();
  d.Feed({{10}, {20}, {30}});
  VitResult* r = VitHlstGetResult(d.h());
  ASSERT_EQ(r->endState, 3u);
  // Frame constant 100 for three frames less the costs 10 + 20 + 30, which gives 240.
  EXPECT_EQ(r->constSum, 3 * 100 - 60);
  // The next record ends before the final state: no words, but its own sum.
  d.Start();
  d.Feed({{1}});
  r = VitHlstGetResult(d.h());
  EXPECT_EQ(r->endState, 0u);
  // 99 comes from this record alone; a value left over from the request before would be 240.
  EXPECT_EQ(r->constSum, 100 - 1);
  // A partial request on a pile without extension records stops early too.
  d.Start();
  d.Feed({{5}, {5}});
  r = VitHlstGetPartialResult(d.h(), 0);
  EXPECT_EQ(r->nbWords, 0);
  EXPECT_EQ(r->constSum, 2 * (100 - 5));
}

TEST(VitHlstResult, FinalRequestFlushesTheScoringBlock) {
  MkvDsc* m = BuildModel(3, SmallNet(), 3, 3, 4);
  std::vector<float> coefs = {0.0f, 1.0f, 2.0f, 1.5f, 0.5f, 2.0f, 1.0f};
  Costs costs;
  // The brute-force search works on costs, so each coefficient is turned into the costs of its
  // frame first.
  for (float c : coefs) costs.push_back(vitres::CostsOf(m, c));
  VitHlst* h = VitHlstAllocMemoryExt(m, 4, 2, 10, 10, 0);
  ASSERT_NE(h, nullptr);
  VitHlstSetHeurEx(h, kWideFactor, 0, 2000000);
  VitHlstNewRecognition(h, 0, nullptr);
  // Read straight after the start, before a frame is fed, while the offset still gives the start
  // score that the search needs.
  const int32_t hb = -h->scoreOffset;
  for (float c : coefs) VitHlstNewFramePdfCoef(h, &c);
  // Frames are scored in blocks: of the seven fed, four are decoded and three are still held.
  EXPECT_EQ(VitHlstGetnbFramesDone(h), coefs.size() - 3);
  // A partial request leaves the held frames in the block.
  EXPECT_EQ(VitHlstGetPartialResult(h, 0)->nbFrames, coefs.size() - 3);
  EXPECT_EQ(VitHlstGetnbFramesDone(h), coefs.size() - 3);
  // The final request must decode the three held frames first, or the score would cover only four
  // of seven.
  VitResult* r = VitHlstGetResult(h);
  EXPECT_EQ(r->nbFrames, coefs.size());
  BruteForce bf(m, costs, hb, {});
  EXPECT_EQ(r->score + r->constSum, bf.best().score);
  // Tied sequences are accepted here: the result only has to be one of the best ones.
  EXPECT_TRUE(bf.best().words.count(Words(r)));
  VitHlstFreeMemory(h);
  MkvDscFreeMemory(m);
}

TEST(VitHlstResult, WordFramesAndScoresWithAMask) {
  Decoder d(BuildModel(6, Chain(), 1, 4, 2));
  EXPECT_EQ(VitHlstSetMskNumMot(d.h(), 1), 3u);  // three empty transitions
  d.Start();
  d.Feed({{7}, {9}, {4}});
  VitResult* r = VitHlstGetResult(d.h());
  ASSERT_EQ(Words(r), (std::vector<uint32_t>{1, 2, 3}));
  std::vector<uint32_t> frames(r->wordFrames, r->wordFrames + 3);
  // A word's frame is the number of frames decoded when it was taken: w1 comes before the first
  // frame, w3 after the second.
  EXPECT_EQ(frames, (std::vector<uint32_t>{0, 1, 2}));
  // Full score at each word end: -HeurisBeam, then 2 - cost per frame.
  const int32_t hb = d.startBeam();
  EXPECT_EQ(r->wordScores[0], -hb);
  EXPECT_EQ(r->wordScores[1], -hb + 2 - 7);
  // Two frames at constant 2 less the costs 7 + 9. The third frame is spent in the loop on state
  // 5, after the last word, so its cost of 4 appears in no word score.
  EXPECT_EQ(r->wordScores[2], -hb + 4 - 16);
}

TEST(VitHlstResult, MoreWordsThanCapacityGrowTheArrays) {
  Decoder d(BuildModel(6, Chain(), 1, 4), kWideFactor, 0, 0, 0);
  // A requested capacity of 0 words is raised to 1, which is still too small for the three words
  // below.
  EXPECT_EQ(VitHlstGetMaxWord(d.h()), 1u);
  d.Start();
  d.Feed({{7}, {9}, {4}});
  VitResult* r = VitHlstGetResult(d.h());
  EXPECT_EQ(Words(r), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(VitHlstGetMaxWord(d.h()), 3u);
  // A shorter result keeps the larger capacity.
  d.Start();
  d.Feed({{7}});
  r = VitHlstGetAnyResult(d.h());
  // After one frame, states 2 and 3 have the same score, as w2 costs nothing. The result is
  // expected to end in state 2, before w2.
  EXPECT_EQ(Words(r), (std::vector<uint32_t>{1}));
  EXPECT_EQ(VitHlstGetMaxWord(d.h()), 3u);
}

TEST(VitHlstResult, FailedWordHistoryGivesScoreWithoutWords) {
  Decoder d(BuildModel(6, Chain(), 1, 4), kWideFactor, 0, 0, 10, 2);
  // Must be set after the allocation and before the start, so that the pile fails while the frames
  // are being decoded.
  d.h()->pile->maxCapacity = 2;  // no growth: no room for any word
  d.Start();
  d.Feed({{7}, {9}, {4}});
  ASSERT_EQ(VitPileIsOk(d.h()->pile), 0u);
  VitResult* r = VitHlstGetResult(d.h());
  EXPECT_EQ(r->nbWords, 0);
  // With a failed word history nbFrames is 0 although three frames were fed; endState and the
  // score still hold, the latter with costs 7 + 9 + 4 = 20.
  EXPECT_EQ(r->nbFrames, 0u);
  EXPECT_EQ(r->endState, 5u);
  EXPECT_EQ(r->score + r->constSum, -d.startBeam() - 20);
}

TEST(VitHlstResult, PartialResultsReportTheSharedWords) {
  struct Case {
    const char* name;
    uint32_t cut;
    std::vector<std::vector<uint32_t>> perFrame;
  } cases[] = {
      {"without cut", 0, {{1}, {1, 2}, {1, 2, 3}, {}}},
      {"with cut", 1, {{1}, {2}, {3}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(6, Chain(), 1, 4), kWideFactor, 0, 1);
    // Period 0 makes a purge due in each frame; without that, a partial request decides no words.
    VitHlstSetPileFreqPurge(d.h(), 0);
    d.Start();
    for (size_t f = 0; f < c.perFrame.size(); ++f) {
      SCOPED_TRACE(f);
      d.Feed({{3}});
      VitResult* r = VitHlstGetPartialResult(d.h(), c.cut);
      // Only words shared by all active paths are reported. After frame 1 the paths hold {1} and
      // {1, 2}, which gives {1}. The fourth frame adds no word, and the list is then empty even
      // without a cut.
      EXPECT_EQ(Words(r), c.perFrame[f]);
      EXPECT_EQ(r->partial, 1u);
      EXPECT_EQ(r->complete, 0u);
      EXPECT_EQ(r->endState, 0u);
      EXPECT_EQ(r->nbFrames, f + 1);
    }
    // The final result has the words after the last cut.
    VitResult* r = VitHlstGetResult(d.h());
    EXPECT_EQ(r->partial, 0u);
    const std::vector<uint32_t> all = {1, 2, 3};
    // A cut removes the reported words from the history, so a caller that cuts has to keep them:
    // the final result does not repeat them.
    EXPECT_EQ(Words(r), c.cut ? std::vector<uint32_t>() : all);
  }
}

TEST(VitHlstResult, PartialRequestOutsideAPurgeFrameDecidesNothing) {
  struct Case {
    const char* name;
    uint32_t extPile;
    int32_t period;
  } cases[] = {{"pile without extension records", 0, 0}, {"purge not due", 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(6, Chain(), 1, 4), kWideFactor, 0, c.extPile);
    VitHlstSetPileFreqPurge(d.h(), c.period);
    d.Start();
    d.Feed({{3}, {3}});
    VitResult* r = VitHlstGetPartialResult(d.h(), 1);
    // After two frames all paths share w1 and w2, yet neither is reported: one case has no
    // extension records, the other has not reached its period of 5. The frame count is still
    // given.
    EXPECT_EQ(r->nbWords, 0);
    EXPECT_EQ(r->complete, 0u);
    EXPECT_EQ(r->nbFrames, 2u);
  }
}

TEST(VitHlstResult, CompleteDecodingAppendsTheWordsTheSyntaxForces) {
  // 0 -w1-> 1 -w2-> 2 -x-> 3 (final), loops on 1, 2 and 3. A costly first
  // frame on 1's pdf leaves only the paths past w2.
  struct Case {
    const char* name;
    uint32_t lastWord;  // word of 2 -> 3
    bool penalise;      // make the last word impossible
    std::vector<uint32_t> words;
    uint32_t endState;
  } cases[] = {
      {"forced last word", 3, true, {1, 2, 3}, 2},
      {"the chain holds only the final root", 0, false, {1, 2}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tr> t = {{0, 1, 1, 0, true},  {1, 2, 2, 0, true},  {2, 3, c.lastWord, 0, true},
                         {1, 1, 0, 0, false}, {2, 2, 1, 0, false}, {3, 3, 1, 0, false}};
    // The factor is far below kWideFactor on purpose: it lets the path in state 1, which costs
    // 5000 against 1 in the other states, be pruned.
    Decoder d(BuildModel(4, t, 2, 4), 1000, 0, 1);
    VitEtSyntFwd* fw = VitEtSyntFwdGet(d.model(), 0, nullptr);
    ASSERT_NE(fw, nullptr);
    VitHlstSetFwdSyntFact(d.h(), VitEtSyntFwdGetEtBack(fw));
    VitHlstSetPileFreqPurge(d.h(), 0);
    if (c.penalise) {
      std::vector<int32_t> pen(4, 0);
      // Penalties are indexed by word number. This one keeps paths out of state 3, so only state 2
      // is left and w3 has to come from the syntax.
      pen[3] = VitHlstMaxPenalty();
      VitHlstSetVocPenalty(d.h(), pen.data());
    }
    d.Start();
    d.Feed({{5000, 1}});
    EXPECT_EQ(VitHlstGetPartialResult(d.h(), 0)->complete, 0u);
    d.Feed({{5000, 1}});
    VitResult* r = VitHlstGetPartialResult(d.h(), 0);
    EXPECT_EQ(r->complete, 1u);
    EXPECT_EQ(Words(r), c.words);
    // endState is the state the decoding reached, not the one behind the appended word: state 2 in
    // the first case although w3 is in the list.
    EXPECT_EQ(r->endState, c.endState);
    const VitHlstEntry& e = d.h()->newEntries[d.h()->newMap[c.endState]];
    // An appended word adds nothing to the score, which stays that of the entry in the end state.
    EXPECT_EQ(r->score, e.score + d.h()->scoreOffset);
    if (c.penalise) {
      // The appended word has no end of its own in the decoding and gets the current frame count,
      // 2.
      EXPECT_EQ(r->wordFrames[2], 2u);
    }
    VitEtSyntFwdFreeMemory(fw);
  }
}

}  // namespace

namespace {

// The short allocation is the extended one without extension records: the
// same decoding, and a partial request that stops at once.
TEST(VitHlstResult, AllocationWithoutExtensionDecodesAlike) {
  MkvDsc* m = BuildModel(3, SmallNet(), 3, 3, 4);
  const std::vector<float> coefs = {0.0f, 1.0f, 2.0f, 1.5f, 0.5f};
  VitHlst* plain = VitHlstAllocMemory(m, 4, 2, 10, 10);
  VitHlst* ext = VitHlstAllocMemoryExt(m, 4, 2, 10, 10, 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(ext, nullptr);
  // Both decoders share one model and get the same settings and frames, so a difference in the
  // results can only come from the way they were allocated.
  for (VitHlst* h : {plain, ext}) {
    VitHlstSetHeurEx(h, kWideFactor, 0, 2000000);
    VitHlstNewRecognition(h, 0, nullptr);
    for (float c : coefs) VitHlstNewFramePdfCoef(h, &c);
  }
  EXPECT_EQ(VitHlstGetPartialResult(plain, 0)->nbWords, 0);
  VitResult* a = VitHlstGetResult(plain);
  VitResult* b = VitHlstGetResult(ext);
  EXPECT_EQ(Words(a), Words(b));
  EXPECT_EQ(a->score, b->score);
  EXPECT_EQ(a->constSum, b->constSum);
  EXPECT_EQ(a->nbFrames, b->nbFrames);
  VitHlstFreeMemory(plain);
  VitHlstFreeMemory(ext);
  // The model goes last, since both decoders were built on it.
  MkvDscFreeMemory(m);
}

}  // namespace
