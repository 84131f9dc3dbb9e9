// Precompiled back tracking: the per-state histories of hand-built models,
// and decoding with the table on and off giving the same lattice words and
// scores on a table of models.
#include "dec/vit_etsynt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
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
using vittest::BuildModel;
using vittest::Tr;

// Words of the external chain of a state, oldest first.
std::vector<uint32_t> ChainWords(const MkvDsc* m, const VitEtSynt* es, uint32_t state) {
  // Table indices are negative, counted back from a base that lies one past the last node. The
  // walk follows prev from the state's entry towards the root; an entry of 0 (not precompiled)
  // gives an empty list at once.
  std::vector<uint32_t> words;
  const VitBckNode* base = VitEtSyntGetPtBack(es);
  for (int32_t n = VitEtSyntGetEtBack(es)[state]; n != 0;) {
    const VitBckNode& node = base[n];
    if (node.prev == 0) break;  // the root (or a reserved node) carries no word
    uint32_t w = m->trans[node.transIdx].label;
    // The walk meets the newest word first, so each one goes in at the front; label 0 means no
    // word and is skipped.
    if (w != 0) words.insert(words.begin(), w);
    n = node.prev;
  }
  return words;
}

struct Expect {
  uint32_t state;
  // True for any nonzero table entry, including that of the reserved node, whose history is empty.
  bool precomputed;
  std::vector<uint32_t> words;  // history, when precomputed
};

TEST(VitEtSynt, HistoriesOfHandBuiltModels) {
  struct Case {
    const char* name;
    uint32_t nbStates;
    std::vector<Tr> trans;
    std::vector<uint32_t> classes;
    std::vector<uint32_t> init;
    // Exact count, reserved nodes included: the acoustic case, where no listed state gets an
    // entry, still expects 3, and the chain of two words expects 5.
    uint32_t nbNodes;
    std::vector<Expect> expect;
  } cases[] = {
      {"a chain of words",
       4,
       {{0, 1, 1, 0, true},
        {1, 2, 2, 0, true},
        {1, 1, 0, 0, false},
        {2, 2, 0, 0, false},
        {2, 3, 0, 0, false}},
       {},
       {},
       5,
       {{1, true, {1}}, {2, true, {1, 2}}, {3, false, {}}}},
      {"two words meet in one state: ambiguous, and so is what follows",
       5,
       {{0, 1, 1, 0, true},
        {0, 2, 2, 0, true},
        {1, 3, 0, 0, false},
        {2, 3, 0, 0, false},
        {3, 4, 0, 0, false}},
       {},
       {},
       5,
       {{1, true, {1}}, {2, true, {2}}, {3, false, {}}, {4, false, {}}}},
      {"the same word from the same history shares one node",
       6,
       {{0, 1, 0, 0, true},
        {1, 2, 1, 0, true},
        {1, 3, 1, 0, true},
        {2, 4, 0, 0, false},
        {3, 4, 0, 0, false},
        {4, 5, 0, 0, false}},
       {},
       {},
       5,
       {{2, true, {1}}, {3, true, {1}}, {4, true, {1}}, {5, false, {}}}},
      {"reached once with a word and once without: ambiguous",
       4,
       {{0, 1, 1, 0, true}, {1, 2, 2, 0, true}, {1, 2, 0, 0, true}, {2, 3, 0, 0, false}},
       {},
       {},
       5,
       {{1, true, {1}}, {2, false, {}}, {3, false, {}}}},
      {"a class entry that is no initial state is unreached, and so is what it alone reaches",
       7,
       {{0, 1, 0, 0, true},
        {0, 2, 0, 0, true},
        {1, 3, 1, 0, true},
        {2, 4, 2, 0, true},
        {3, 5, 0, 0, false},
        {4, 6, 0, 0, false},
        {5, 5, 0, 0, false},
        {6, 6, 0, 0, false}},
       {1, 2},
       {1},
       6,
       {{1, true, {}}, {3, true, {1}}, {5, true, {1}}, {2, true, {}}, {4, true, {}}}},
      {"an initial state that state 0 reaches with two words stays ambiguous",
       3,
       {{0, 1, 1, 0, true},
        {0, 1, 2, 0, true},
        {1, 1, 0, 0, false},
        {1, 2, 0, 0, false},
        {2, 2, 0, 0, false}},
       {1},
       {1},
       4,
       {{1, false, {}}, {2, false, {}}}},
      {"what state 0 reaches by an acoustic transition is recorded as usual",
       4,
       {{0, 1, 0, 0, false}, {1, 2, 1, 0, true}, {2, 3, 0, 0, false}, {3, 3, 0, 0, false}},
       {},
       {},
       3,
       {{1, false, {}}, {2, false, {}}, {3, false, {}}}},
      {"two classes sharing an initial entry state keep its history",
       4,
       {{0, 1, 1, 0, true},
        {1, 1, 0, 0, false},
        {1, 2, 0, 0, false},
        {2, 2, 0, 0, false},
        {2, 3, 0, 0, false}},
       {1, 1},
       {1},
       4,
       {{1, true, {1}}, {2, true, {1}}, {3, false, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MkvDsc* m = BuildModel(c.nbStates, c.trans, 1, 4);
    if (!c.classes.empty()) vitres::AddClasses(m, c.classes);
    VitEtSynt* es = VitEtSyntGet(m, static_cast<uint32_t>(c.init.size()), c.init.data());
    ASSERT_NE(es, nullptr);
    EXPECT_EQ(VitEtSyntGetMaxHash(es), c.nbNodes);
    EXPECT_LE(es->nbNodes, es->maxNodes);
    const int32_t* etBack = VitEtSyntGetEtBack(es);
    const auto nb = static_cast<int32_t>(es->nbNodes);
    uint32_t pre = 0;
    for (uint32_t s = 0; s < c.nbStates; ++s) {
      // 0 means the decoder makes its own nodes for the state; any other entry must fall in
      // -nb..-1 to lie inside the table. With 5 nodes that is -5 to -1.
      if (etBack[s] != 0) {
        ++pre;
        EXPECT_LT(etBack[s], 0);
        EXPECT_GE(etBack[s], -nb);
      }
    }
    EXPECT_EQ(VitEtSyntGetEtatsPreCompute(es), pre);
    EXPECT_EQ(etBack[0], 1 - nb) << "state 0 takes no part after the start";
    EXPECT_EQ(etBack[c.nbStates - 1], 0) << "the final state keeps its own nodes";
    for (const Expect& e : c.expect) {
      SCOPED_TRACE(e.state);
      // Ambiguous states must read exactly 0, whereas unreached ones carry the reserved node and
      // so count as precompiled with no words, as states 2 and 4 do in the class entry case.
      EXPECT_EQ(etBack[e.state] != 0, e.precomputed);
      if (e.precomputed) {
        EXPECT_EQ(ChainWords(m, es, e.state), e.words);
      }
    }
    // Every node is a lattice node of its own point, chained to older nodes.
    const VitBckNode* base = VitEtSyntGetPtBack(es);
    for (int32_t j = 0; j < nb; ++j) {
      const VitBckNode& node = base[j - nb];
      EXPECT_EQ(node.nextAlt, 0);
      EXPECT_EQ(node.score, 0);
      EXPECT_EQ(node.pointId, static_cast<uint32_t>(j));
      EXPECT_LE(node.prev, 0);
      // A prev of 0 ends a chain. Any other link, shifted by nb to count from 0, must be lower
      // than j, so walks such as ChainWords cannot loop.
      if (node.prev != 0) {
        EXPECT_LT(node.prev + nb, j);
      }
    }
    VitEtSyntFreeMemory(es);
    MkvDscFreeMemory(m);
  }
}

TEST(VitEtSynt, ClassEntryCodesAndUnreachedStates) {
  // The unreached class entry 2 and what it alone reaches point to the
  // reserved node 1; the final state 4 keeps its own nodes.
  std::vector<Tr> t = {{0, 1, 0, 0, true},  {0, 2, 0, 0, true},  {2, 3, 2, 0, true},
                       {1, 1, 0, 0, false}, {3, 3, 0, 0, false}, {3, 4, 0, 0, false}};
  MkvDsc* m = BuildModel(5, t, 1, 3);
  vitres::AddClasses(m, {1, 2});
  const uint32_t init[] = {1};
  VitEtSynt* es = VitEtSyntGet(m, 1, init);
  const auto nb = static_cast<int32_t>(VitEtSyntGetMaxHash(es));
  // 1 - nb is node 1 seen from the base, the same entry state 0 gets in the hand-built cases.
  // Since it is nonzero, states 2 and 3 count as precompiled, unlike the final state, which reads
  // 0.
  EXPECT_EQ(VitEtSyntGetEtBack(es)[2], 1 - nb);
  EXPECT_EQ(VitEtSyntGetEtBack(es)[3], 1 - nb);
  EXPECT_NE(VitEtSyntGetEtBack(es)[1], 1 - nb);
  EXPECT_EQ(VitEtSyntGetEtBack(es)[4], 0);
  VitEtSyntFreeMemory(es);
  MkvDscFreeMemory(m);
}

TEST(VitEtSynt, TransitionBackIntoStateZeroGrowsTheTable) {
  // Initial state 2 leads back into state 0, which then reaches the
  // forgotten class entry 1 a second time: one node more than the table's
  // first size.
  std::vector<Tr> t = {{0, 1, 1, 0, true},  {0, 2, 0, 0, true},  {2, 0, 0, 0, true},
                       {1, 3, 0, 0, false}, {2, 2, 0, 0, false}, {3, 3, 0, 0, false},
                       {3, 4, 0, 0, false}};
  MkvDsc* m = BuildModel(5, t, 1, 3);
  vitres::AddClasses(m, {1, 2});
  const uint32_t init[] = {2};
  VitEtSynt* es = VitEtSyntGet(m, 1, init);
  ASSERT_NE(es, nullptr);
  EXPECT_EQ(VitEtSyntGetMaxHash(es), 6u);
  EXPECT_GE(es->maxNodes, 6u);
  // State 1 is no initial state, yet it is reached through 2 -> 0 -> 1 and so has the history {1};
  // state 3 follows by an acoustic transition, which adds no word, and has the same history.
  EXPECT_EQ(ChainWords(m, es, 1), std::vector<uint32_t>{1});
  EXPECT_EQ(ChainWords(m, es, 3), std::vector<uint32_t>{1});
  VitEtSyntFreeMemory(es);
  MkvDscFreeMemory(m);
}

TEST(VitEtSynt, NullTable) {
  EXPECT_EQ(VitEtSyntGetEtBack(nullptr), nullptr);
  EXPECT_EQ(VitEtSyntGetPtBack(nullptr), nullptr);
  EXPECT_EQ(VitEtSyntGetMaxHash(nullptr), 0u);
  EXPECT_EQ(VitEtSyntGetEtatsPreCompute(nullptr), 0u);
  // Decode and DecodeChess rely on this: without a table they still pass their null pointer to the
  // free function.
  EXPECT_EQ(VitEtSyntFreeMemory(nullptr), nullptr);
  EXPECT_EQ(VitEtSyntAllocMemory(nullptr), nullptr);
}

// Decodes the same model and costs with the table off and on.
struct Outcome {
  bool found = false;
  std::vector<uint32_t> latticeWords;
  int32_t latticeScore = 0;
  std::vector<uint32_t> words;
  int32_t score = 0;
  // The score with the constant sum added back; comparing it as well as the score shows a
  // difference in either part.
  int32_t gscore = 0;
};

Outcome Decode(const std::vector<Tr>& t, uint32_t nbStates, uint32_t nbPdf,
               const std::vector<uint32_t>& classes, const std::vector<uint32_t>& init,
               const Costs& costs, bool precompiled, bool* finalPrecomputed) {
  // Each call builds its own model, so the run with the table inherits nothing from the run
  // without it.
  MkvDsc* m = BuildModel(nbStates, t, nbPdf, 4, 3);
  if (!classes.empty()) vitres::AddClasses(m, classes);
  Decoder d(m, vitres::kWideFactor, 100000);
  VitEtSynt* es = nullptr;
  if (precompiled) {
    // The table must be built from the same initial states that Start gets below, since they
    // decide which class entries have a history and which point to the reserved node. It is
    // attached before Start because the lattice heads of the first states are already set there.
    es = VitEtSyntGet(m, static_cast<uint32_t>(init.size()), init.data());
    VitHlstSetEtBack(d.h(), VitEtSyntGetEtBack(es), VitEtSyntGetPtBack(es),
                     VitEtSyntGetMaxHash(es));
    *finalPrecomputed = VitEtSyntGetEtBack(es)[nbStates - 1] != 0;
  }
  d.Start(init);
  d.Feed(costs);
  Outcome r;
  VitResult* res = VitHlstGetResult(d.h());
  r.found = res->endState != 0;
  r.words.assign(res->words, res->words + res->nbWords);
  r.score = res->score;
  r.gscore = res->score + res->constSum;
  VitBckResult* b = VitHlstGetBckResult(d.h());
  // Without an end node the lattice fields keep their empty defaults; the check below then
  // requires the word result to have found no final state either.
  if (b->endNode != 0) {
    r.latticeWords = vitres::LatticeWords(m, b);
    r.latticeScore = b->score;
  }
  EXPECT_EQ(b->endNode != 0, r.found);
  // The lattice words may run through table nodes, so the table is released only after they have
  // been copied out.
  VitEtSyntFreeMemory(es);
  return r;
}

TEST(VitEtSynt, DecodingWithAndWithoutTheTableAgrees) {
  std::mt19937 rng(2024);
  int compared = 0;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    // 3 to 7 states and 1 to 3 pdfs. At least 3 states are needed for the class entries 1 and 2 to
    // exist; with exactly 3, state 2 is also the final state.
    const uint32_t n = 3 + static_cast<uint32_t>(rng() % 5);
    const uint32_t nbPdf = 1 + static_cast<uint32_t>(rng() % 3);
    std::vector<Tr> t = vitres::RandomTransitions(rng, n, nbPdf, 4);
    std::vector<uint32_t> classes;
    std::vector<uint32_t> init;
    if (iter % 3 != 0) {
      // Two classes, entered from state 0; the first is selected.
      classes = {1, 2};
      init = {1};
      t.push_back({0, 1, 0, -1, true});
      t.push_back({0, 2, 1 + static_cast<uint32_t>(rng() % 3), -1, true});
    }
    Costs costs = vitres::RandomCosts(rng, 1 + static_cast<uint32_t>(rng() % 6), nbPdf);
    bool finalPre = false;
    Outcome off = Decode(t, n, nbPdf, classes, init, costs, false, &finalPre);
    Outcome on = Decode(t, n, nbPdf, classes, init, costs, true, &finalPre);
    ASSERT_EQ(on.found, off.found);
    EXPECT_EQ(on.words, off.words);
    EXPECT_EQ(on.score, off.score);
    EXPECT_EQ(on.gscore, off.gscore);
    // Models whose final state was not reached have no lattice to compare, but their words and
    // scores were compared above. The count checked at the end keeps the test from passing on such
    // models alone.
    if (!off.found) continue;
    ++compared;
    EXPECT_EQ(on.latticeWords, off.latticeWords);
    // Only without classes must the lattice path carry the same words as the word result; with
    // classes the test just compares the two lattices with each other.
    if (init.empty()) {
      EXPECT_EQ(off.latticeWords, off.words);
    }
    EXPECT_FALSE(finalPre) << "the final state keeps its own nodes";
    EXPECT_EQ(on.latticeScore, off.latticeScore);
  }
  EXPECT_GT(compared, 100);
}

// The example command model, decoded from noise with the table off and on.
struct ChessRun {
  std::vector<uint32_t> words;
  int32_t gscore = 0;
  uint32_t endState = 0;
  std::vector<uint32_t> latticeWords;
  int32_t latticeScore = 0;
  uint32_t maxUsed = 0;
};

ChessRun DecodeChess(const std::vector<int16_t>& raw, const std::vector<uint32_t>& init,
                     bool precompiled) {
  const std::string path = std::string(SPEECH_EXAMPLES_DIR) + "/models/chess.gkz";
  MkvDsc* m = MkvDscReadFromGkz(path.c_str());
  if (m == nullptr) {
    // ADD_FAILURE is used since the fatal ASSERT macros return without a value, which a function
    // returning ChessRun does not allow.
    ADD_FAILURE() << path << " (built by the example_models target)";
    return {};
  }
  Decoder d(m, 30, 200000);
  // With purging off, maxUsed is not lowered by nodes reclaimed on the way, which makes the node
  // counts of the two runs comparable.
  VitHlstSetFreqPurgeBck(d.h(), -1);
  VitEtSynt* es = nullptr;
  if (precompiled) {
    es = VitEtSyntGet(m, static_cast<uint32_t>(init.size()), init.data());
    EXPECT_GT(VitEtSyntGetEtatsPreCompute(es), 0u);
    VitHlstSetEtBack(d.h(), VitEtSyntGetEtBack(es), VitEtSyntGetPtBack(es),
                     VitEtSyntGetMaxHash(es));
  }
  d.Start(init);
  // Each call takes one frame of nbIn samples from &raw[f], so the length of raw must be a
  // multiple of nbIn.
  for (size_t f = 0; f < raw.size(); f += m->coefDsc->nbIn) VitHlstNewFrame(d.h(), &raw[f]);
  ChessRun run;
  // The Any variants give a result from the best active state when the final state is not reached,
  // and noise does not guarantee that it is.
  VitResult* r = VitHlstGetAnyResult(d.h());
  run.words.assign(r->words, r->words + (r->nbWords > 0 ? r->nbWords : 0));
  run.gscore = r->score + r->constSum;
  run.endState = r->endState;
  VitBckResult* b = VitHlstGetAnyBckResult(d.h());
  EXPECT_NE(b->endNode, 0);
  run.latticeWords = vitres::LatticeWords(m, b);
  run.latticeScore = b->score;
  run.maxUsed = b->maxUsed;
  VitEtSyntFreeMemory(es);
  return run;
}

TEST(VitEtSynt, ExampleCommandModelWithAndWithoutTheTable) {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 400.0);
  for (const std::vector<uint32_t>& init : {std::vector<uint32_t>{}, std::vector<uint32_t>{1}}) {
    SCOPED_TRACE(init.size());
    // Fresh noise for each set of initial states, but the same samples for both runs, so the table
    // is the only difference between them.
    std::vector<int16_t> raw(60 * 10);
    for (auto& v : raw) v = static_cast<int16_t>(noise(rng));
    ChessRun off = DecodeChess(raw, init, false);
    ChessRun on = DecodeChess(raw, init, true);
    EXPECT_EQ(on.words, off.words);
    EXPECT_EQ(on.gscore, off.gscore);
    EXPECT_EQ(on.endState, off.endState);
    EXPECT_EQ(on.latticeWords, off.latticeWords);
    EXPECT_EQ(on.latticeScore, off.latticeScore);
    EXPECT_LT(on.maxUsed, off.maxUsed);  // no node for the precompiled states
  }
}

}  // namespace
