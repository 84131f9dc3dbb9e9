// Viterbi decoder on tiny hand-built models, checked against a brute-force
// search over every path: words, normalised score (Score) and full score
// (Gscore), exactly.
#include "dec/vit_hlst.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dec/coef_dsc.h"
#include "dec/internal/vit_heur_internal.h"
#include "dec/internal/vit_hlst_internal.h"
#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
#include "dec/pdf_sub.h"
#include "dec/vit_hlst_bck.h"
#include "dec/vit_pile.h"
#include "dec/vit_res.h"
#include "vit_test_models.h"

namespace {

using vittest::BruteForce;
using vittest::BuildModel;
using vittest::Tr;
using Costs = std::vector<std::vector<int32_t>>;

// HandWorkedBestPath also relies on this number: with no minimum and a huge maximum of active
// entries, the opening beam HeurisBeam equals the factor itself, so scores start at -100000.
constexpr int32_t kWideFactor = 100000;  // beam wide enough to prune nothing

// When the state has no entry in the current frame, active stays false and the other fields keep
// their zero or empty defaults.
struct Outcome {
  bool active = false;
  int32_t score = 0;   // normalised
  int32_t gscore = 0;  // full
  std::vector<uint32_t> words;
  std::vector<uint32_t> wordFrames;  // with a mask
  std::vector<int32_t> wordScores;   // with a mask
};

// One decoder over one model, fed cost tables frame by frame.
class Decoder {
 public:
  // Takes ownership of m, which the destructor frees, so two decoders need two models. With nodes
  // at 0 the lattice stays off and the Viterbi search alone runs. Tests that change the
  // heuristics, the mask, the penalties or the purge periods do it between this constructor and
  // Start.
  explicit Decoder(MkvDsc* m, int32_t factor = kWideFactor, uint32_t nodes = 0,
                   uint32_t extPile = 0, uint32_t pileSize = 10)
      : m_(m) {
    h_ = VitHlstAllocMemoryExt(m, 1, 2, pileSize, 10, extPile);
    EXPECT_NE(h_, nullptr);
    VitHeuConfigure(&h_->heu, factor, 0, 2000000, m->pdfDsc->nbCoef);
    if (nodes != 0) {
      EXPECT_EQ(VitHlstAllocNodesBck(h_, nodes), nodes);
    }
  }
  // The decoder holds a pointer to the model in mkvDsc, so it is released before the model.
  ~Decoder() {
    VitHlstFreeMemory(h_);
    MkvDscFreeMemory(m_);
  }
  VitHlst* h() { return h_; }
  const MkvDsc* model() { return m_; }

  void Start(const std::vector<uint32_t>& init = {}) {
    VitHlstNewRecognition(h_, static_cast<uint32_t>(init.size()), init.data());
    // Read at once, because scoreOffset equals -HeurisBeam just after the start and moves with the
    // first frame.
    startBeam_ = -h_->scoreOffset;
  }
  void Feed(const Costs& costs) {
    for (const auto& c : costs) VitHlstDecodeFrame(h_, c.data());
  }
  int32_t startBeam() const { return startBeam_; }

  Outcome Final() { return At(m_->nbStates - 1); }
  // Reads the state's entry in the current frame. Entry scores are relative: scoreOffset turns
  // them into the normalised score, and constSum, which gathers frameConst - costs[0] per frame,
  // turns that into the full score.
  Outcome At(uint32_t state) {
    Outcome o;
    uint32_t k = h_->newMap[state];
    // Entries are numbered from 1, so 0 in the map means that the state is not active.
    if (k == 0) return o;
    const VitHlstEntry& e = h_->newEntries[k];
    o.active = true;
    o.score = e.score + h_->scoreOffset;
    o.gscore = o.score + h_->constSum;
    // The first call, with no buffer, gives the number of words in the chain; the second fills
    // buffers of that size.
    uint32_t n = VitPileGetNbMots(h_->pile, e.pileElem, nullptr);
    std::vector<uint32_t> vals(n);
    std::vector<int32_t> scores(n);
    VitPileGetNbMotsScore(h_->pile, e.pileElem, vals.data(), scores.data());
    for (uint32_t i = 0; i < n; ++i) {
      // Without a mask the history holds word labels. With one it holds a transition number and a
      // frame packed together, so the label has to be looked up through the transition.
      if (h_->mskNumMot == 0) {
        o.words.push_back(vals[i]);
      } else {
        o.words.push_back(m_->trans[VitHlstWordBitsTrans(h_, vals[i])].label);
        o.wordFrames.push_back(VitHlstWordBitsFrame(h_, vals[i]));
        o.wordScores.push_back(scores[i]);
      }
    }
    return o;
  }

 private:
  MkvDsc* m_;
  VitHlst* h_ = nullptr;
  int32_t startBeam_ = 0;
};

// Gap between the full and the normalised score. Pdf 0 is the reference of each frame: with
// frameConst 7 and costs[0] = 10 in two frames, the sum is (7 - 10) * 2 = -6.
int64_t ConstSum(const MkvDsc* m, const Costs& costs) {
  int64_t s = 0;
  for (const auto& c : costs) s += m->pdfDsc->frameConst - c[0];
  return s;
}

// Three states, two words: 0 -w1-> 1 or 0 -w2-> 2, state 2 final.
std::vector<Tr> SmallNet() {
  // Fields are source, target, label, score and whether the transition is empty. The label is a
  // word on an empty transition and a pdf on an acoustic one, so {1, 2, 2, -3, false} consumes a
  // frame of pdf 2.
  return {
      {0, 1, 1, -5, true},  {0, 2, 2, -9, true},  {1, 1, 1, -1, false},
      {1, 2, 2, -3, false}, {2, 2, 0, -2, false},
  };
}

// The rival path through word 2 costs 9 and then 2 + 10 in both frames, 33 in all against 18, so
// word 1 has to win.
TEST(VitHlstDecode, HandWorkedBestPath) {
  Decoder d(BuildModel(3, SmallNet(), 3, 3, 7));
  d.Start();
  Costs costs = {{10, 5, 20}, {10, 30, 4}};
  d.Feed(costs);
  Outcome o = d.Final();
  ASSERT_TRUE(o.active);
  // 0 -w1(-5)-> 1 -p1(-1 - 5)-> 1 -p2(-3 - 4)-> 2, plus 7 per frame, from -HeurisBeam.
  const int32_t hb = d.startBeam();
  EXPECT_EQ(hb, kWideFactor);
  EXPECT_EQ(o.gscore, -hb - 18 + 14);
  // The normalised score leaves out the constants: the full score is -hb - 4, and taking away (7 -
  // 10) * 2 = -6 gives -hb + 2.
  EXPECT_EQ(o.score, o.gscore - (7 - 10) * 2);
  EXPECT_EQ(o.words, std::vector<uint32_t>{1});
}

// State 0 gets an entry whether or not it is listed, one whole beam below the listed states. The
// list is read from its end and repeated states are skipped, so {1, 0, 1} yields two entries, and
// in {2, 1} state 1 comes first and keeps the best place because state 2 merely equals it.
TEST(VitHlstDecode, InitialStates) {
  struct Case {
    const char* name;
    std::vector<uint32_t> init;
    uint32_t entries;    // active entries after the start
    uint32_t bestState;  // bestState after the start
  } cases[] = {
      {"none: state 0 alone, then its empty transitions", {}, 3, 2},
      // State 0 sits at the edge of the beam: its successors are not kept.
      {"state 1 listed twice and state 0", {1, 0, 1}, 2, 1},
      {"the last listed is taken first and is the best", {2, 1}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d(BuildModel(3, SmallNet(), 3, 3));
    d.Start(c.init);
    // nbNew counts the unused entry 0, hence the subtraction.
    EXPECT_EQ(d.h()->nbNew - 1, c.entries);
    EXPECT_EQ(d.h()->newEntries[1].state, 0u);
    Outcome s0 = d.At(0);
    EXPECT_EQ(s0.score, -d.startBeam());
    for (uint32_t s : c.init) {
      if (s != 0) {
        // Listed states start at HeurisBeam in relative terms and scoreOffset is -HeurisBeam, so
        // their normalised score is 0.
        EXPECT_EQ(d.At(s).score, 0);
      }
    }
    if (!c.init.empty()) {
      EXPECT_EQ(d.h()->bestState, c.bestState);
    }
  }
}

TEST(VitHlstDecode, InitialStateTakesHighestTransitionFromStateZero) {
  // Two empty transitions 0 -> 1: the lattice node of initial state 1 names
  // the later one.
  std::vector<Tr> t = {{0, 1, 1, -5, true}, {0, 1, 2, -6, true}, {1, 1, 0, -1, false}};
  Decoder d(BuildModel(2, t, 1, 3), kWideFactor, 100);
  d.Start({1});
  VitBck* b = d.h()->bck;
  int32_t head = b->newHeads[d.h()->newMap[1]];
  // A positive head is a node of the decoder's own lattice; 0 means none, and negative numbers
  // stand for external nodes.
  ASSERT_GT(head, 0);
  EXPECT_EQ(b->ownBase[head].transIdx, 1u);
  // Lattice nodes keep the relative score, so an initial state shows HeurisBeam here and not 0.
  EXPECT_EQ(b->ownBase[head].score, d.startBeam());
}

// Random small models: acoustic self-loops and forward transitions, empty
// transitions forward and (with a negative score) backward.
MkvDsc* RandomModel(std::mt19937& rng, uint32_t& nbPdf, bool wordOnTrans0) {
  std::uniform_int_distribution<int> pick(0, 99);
  // Gives 2 to 5 states and 1 to 4 pdfs. At least two states are needed, since wordOnTrans0 adds a
  // transition to state 1. The generator's raw numbers are fixed by the standard but the
  // distribution's mapping is not, so the models can differ from one standard library to another.
  uint32_t n = 2 + rng() % 4;
  nbPdf = 1 + rng() % 4;
  const uint32_t nbWords = 4;
  std::vector<Tr> t;
  for (uint32_t s = 0; s < n; ++s) {
    // Starting at d = s gives acoustic self-loops; d > s gives forward moves.
    for (uint32_t d = s; d < n; ++d) {
      if (pick(rng) < 55) {
        t.push_back(
            {s, d, static_cast<uint32_t>(rng() % nbPdf), -static_cast<int32_t>(rng() % 40), false});
      }
      if (d > s && pick(rng) < 35) {
        uint32_t w = pick(rng) < 60 ? 1 + rng() % (nbWords - 1) : 0;
        t.push_back({s, d, w, -static_cast<int32_t>(rng() % 30), true});
      }
      if (d > s && pick(rng) < 12) {
        // A backward empty transition costs 20 to 39 and forward ones never gain, so going round
        // an empty cycle always loses score and the best path is finite.
        t.push_back({d, s, static_cast<uint32_t>(rng() % nbWords),
                     -20 - static_cast<int32_t>(rng() % 20), true});
      }
    }
  }
  // A word on transition number 0 is the edge case of the mask, where the stored value is the
  // number plus one and 0 means no word. The transition goes to the front of the list to get that
  // number.
  if (wordOnTrans0) t.insert(t.begin(), Tr{0, 1, 1 + static_cast<uint32_t>(rng() % 3), -1, true});
  return BuildModel(n, t, nbPdf, nbWords, static_cast<int32_t>(rng() % 50));
}

Costs RandomCosts(std::mt19937& rng, uint32_t frames, uint32_t nbPdf) {
  Costs c(frames, std::vector<int32_t>(nbPdf));
  for (auto& f : c) {
    // Costs run from 1 to 200. Zero or less would ask for the cost to be computed on demand, which
    // the brute-force search knows nothing of.
    for (auto& v : f) v = 1 + static_cast<int32_t>(rng() % 200);
  }
  return c;
}

// The periods 2, 3, 4, 5 and 7 of the iteration number switch the options at different rhythms, so
// the mask, extension records, lattice, initial states and penalties meet in many combinations
// without a loop for each.
TEST(VitHlstDecode, RandomModelsMatchBruteForce) {
  std::mt19937 rng(12345);
  // Counts the iterations whose best path has one single word sequence, where the words can be
  // compared exactly.
  int compared = 0;
  for (int iter = 0; iter < 800; ++iter) {
    SCOPED_TRACE(iter);
    uint32_t nbPdf = 0;
    MkvDsc* m = RandomModel(rng, nbPdf, iter % 3 == 0);
    const uint32_t frames = 1 + rng() % 5;
    Costs costs = RandomCosts(rng, frames, nbPdf);
    std::vector<uint32_t> init;
    // State 2 if the model has it, else state 1, so the index stays in range for a model of two
    // states.
    if (iter % 4 == 1) init = {m->nbStates > 2 ? 2u : 1u};
    const bool mask = iter % 2 == 1;
    const uint32_t nodes = iter % 5 == 0 ? 0 : 10000;
    Decoder d(m, kWideFactor, nodes, iter % 3);
    if (mask) VitHlstSetMskNumMot(d.h(), 1);
    // With extension records, purge the word history at every frame.
    if (iter % 3 != 0) VitHlstSetPileFreqPurge(d.h(), 0);
    std::vector<int32_t> penalty;
    if (iter % 7 == 3) {
      for (uint32_t tr = 0; tr < d.model()->nbEmptyTrans; ++tr) {
        penalty.push_back(-static_cast<int32_t>(rng() % 25));
        // Penalties are added to the score of empty transitions. They have to be in place before
        // Start, which already follows empty transitions, and the brute-force search gets the same
        // values.
        d.h()->vocPenalty[tr] = penalty.back();
      }
    }
    d.Start(init);
    d.Feed(costs);
    BruteForce bf(d.model(), costs, d.startBeam(), init, penalty);
    Outcome o = d.Final();
    ASSERT_EQ(o.active, bf.best().found);
    if (!o.active) continue;
    EXPECT_EQ(o.gscore, bf.best().score);
    EXPECT_EQ(o.score, bf.best().score - ConstSum(d.model(), costs));
    if (bf.best().words.size() == 1) {
      ++compared;
      EXPECT_EQ(o.words, *bf.best().words.begin());
      if (mask) {
        EXPECT_EQ(o.wordFrames, bf.best().wordFrames);
      }
    } else {
      // When several word sequences tie for the best score, the decoder may return whichever it
      // met first, so belonging to the set is enough.
      EXPECT_TRUE(bf.best().words.count(o.words)) << "words of no best path";
    }
    if (nodes != 0) {
      VitBckResult* r = VitBckGetOneResult(d.h()->bck, d.h()->newMap[d.model()->nbStates - 1],
                                           d.h()->scoreOffset);
      ASSERT_NE(r->endNode, 0);
      // The lattice result takes scoreOffset but not constSum, so it is compared with the
      // normalised score.
      EXPECT_EQ(r->score, o.score);
      // The lattice path carries the words of the decoder's path and one
      // acoustic node per frame.
      std::vector<uint32_t> words;
      uint32_t acoustic = 0;
      // The links run from the end of the path back to its start, so words are inserted at the
      // front.
      for (int32_t n = r->endNode; n != 0; n = r->ownNodes[n].prev) {
        uint32_t t = r->ownNodes[n].transIdx;
        if (r->ownNodes[n].prev == 0) break;  // start node of state 0
        // Empty transitions have the lowest numbers, so a number of nbEmptyTrans or more is an
        // acoustic one.
        if (t >= d.model()->nbEmptyTrans) {
          ++acoustic;
        } else if (d.model()->trans[t].label != 0) {
          words.insert(words.begin(), d.model()->trans[t].label);
        }
      }
      // The node of a listed initial state names a transition out of state 0 whose word never
      // entered the word history, so the words need not agree there.
      if (init.empty()) {
        EXPECT_EQ(acoustic, frames);
        EXPECT_EQ(words, o.words);
      }
    }
  }
  // Guards against a test that passes without testing: more than a quarter of the 800 models must
  // have had a unique best word sequence.
  EXPECT_GT(compared, 200);
}

TEST(VitHlstDecode, WordMaskNeverChangesTheWords) {
  // The word sits on empty transition number 0.
  std::vector<Tr> t = {{0, 1, 2, -3, true},
                       {1, 1, 0, -1, false},
                       {1, 2, 1, -2, false},
                       {2, 3, 1, -4, true},
                       {3, 3, 1, -1, false}};
  Costs costs = {{5, 9}, {7, 3}, {4, 4}};
  Outcome plain;
  Outcome marked;
  {
    Decoder d(BuildModel(4, t, 2, 3));
    d.Start();
    d.Feed(costs);
    plain = d.Final();
  }
  Decoder d(BuildModel(4, t, 2, 3));
  // With argument 0 the call returns the complement of the current mask. No mask is set yet, so
  // that is ~0.
  EXPECT_EQ(VitHlstSetMskNumMot(d.h(), 0), 0xFFFFFFFFu);
  // Two bits are needed because the stored values are transition number plus one: 1 and 2 here,
  // with 0 kept for no word.
  EXPECT_EQ(VitHlstSetMskNumMot(d.h(), 1), 3u);  // nbEmptyTrans = 2
  d.Start();
  d.Feed(costs);
  marked = d.Final();
  ASSERT_TRUE(plain.active);
  EXPECT_EQ(plain.words, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(marked.words, plain.words);
  EXPECT_EQ(marked.gscore, plain.gscore);
  // The best path stays in state 1 for frame 1 and moves to state 2 in frame 2, costing 16 after
  // the first word; leaving one frame earlier or later costs 20. The second word is therefore
  // marked with frame 2.
  EXPECT_EQ(marked.wordFrames, (std::vector<uint32_t>{0, 2}));
  // Full score at the end of the first word: -HeurisBeam - 3.
  EXPECT_EQ(marked.wordScores[0], -d.startBeam() - 3);
}

// Each expected value is the smallest number with all its low bits set that is not below n nor
// below the model's three empty transitions: n = 1 still gives 3, while n = 4 gives 7 and n = 16
// gives 31. The mask is its complement and covers the bits left for the frame.
TEST(VitHlstDecode, SetMskNumMot) {
  struct Case {
    uint32_t n;
    uint32_t s;
  } cases[] = {{1, 3}, {3, 3}, {4, 7}, {9, 15}, {16, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Decoder d(BuildModel(
        4, {{0, 1, 1, 0, true}, {1, 2, 1, 0, true}, {2, 3, 1, 0, true}, {3, 3, 0, 0, false}}, 1,
        2));
    EXPECT_EQ(VitHlstSetMskNumMot(d.h(), c.n), c.s);
    EXPECT_EQ(d.h()->mskNumMot, ~c.s);
    EXPECT_EQ(VitHlstSetMskNumMot(d.h(), 0), c.s);
  }
}

TEST(VitHlstDecode, EqualScoreKeepsThePathMetFirstAndBestStateGoesFirst) {
  // Frame 1 makes A2 = 3 (entry 1, -10) and B2 = 4 (entry 2, -4, the best).
  // Frame 2 expands B2 first; both reach the final state 5 with the same
  // score, so B2's path (word 2) stays and A2's is the alternative.
  std::vector<Tr> t = {{0, 1, 1, 0, true},   {0, 2, 2, 0, true},   {1, 3, 0, -10, false},
                       {2, 4, 0, -4, false}, {3, 5, 0, -1, false}, {4, 5, 0, -7, false}};
  // The lattice is switched on because the losing path is visible there alone: the entry itself
  // keeps just the winner.
  Decoder d(BuildModel(6, t, 1, 3), kWideFactor, 100);
  d.Start();
  d.Feed({{10}});
  EXPECT_EQ(d.h()->bestState, 4u);
  EXPECT_EQ(d.h()->newEntries[1].state, 3u);
  d.Feed({{10}});
  // Apart from the acoustic cost of 10 per frame, both paths total -11: -10 - 1 through state 3
  // and -4 - 7 through state 4. Replacing an entry takes a strictly better score, so the order of
  // expansion decides.
  Outcome o = d.Final();
  EXPECT_EQ(o.words, std::vector<uint32_t>{2});
  VitBck* b = d.h()->bck;
  int32_t head = b->newHeads[d.h()->newMap[5]];
  ASSERT_GT(head, 0);
  const uint32_t fromB2 = d.model()->states[4].firstAcousTr;
  const uint32_t fromA2 = d.model()->states[3].firstAcousTr;
  EXPECT_EQ(b->ownBase[head].transIdx, fromB2);
  int32_t alt = b->ownBase[head].nextAlt;
  ASSERT_GT(alt, 0);
  EXPECT_EQ(b->ownBase[alt].transIdx, fromA2);
  EXPECT_EQ(b->ownBase[alt].score, b->ownBase[head].score);
  // Alternatives chained by nextAlt arrive in the same state at the same frame and so share one
  // point.
  EXPECT_EQ(b->ownBase[alt].pointId, b->ownBase[head].pointId);
}

TEST(VitHlstDecode, BetterEmptyPathReExpandsAnExpandedEntry) {
  // Entry 2 = state 1 (-10) is expanded before state 2 (-1) improves it
  // through 2 -> 1; its successor 3 must then carry the better score.
  std::vector<Tr> t = {{0, 1, 0, -10, true},
                       {0, 2, 0, -1, true},
                       {2, 1, 1, -2, true},
                       {1, 3, 2, -1, true},
                       {3, 3, 0, 0, false}};
  Decoder d(BuildModel(4, t, 1, 3));
  d.Start();
  Outcome o = d.At(3);
  // The stale score of state 3 would be -10 - 1 = -11; through state 2 it becomes -1 - 2 - 1 = -4,
  // and the words change with it.
  EXPECT_EQ(o.score, -d.startBeam() - 4);
  EXPECT_EQ(o.words, (std::vector<uint32_t>{1, 2}));
}

TEST(VitHlstDecode, PositiveEmptySelfLoopRaisesTheEntryOnce) {
  // State 0's self-loop (+3) comes first: it raises entry 1 from 0 to 3
  // without re-expanding it, and the transition 0 -> 1 that follows starts
  // from the raised score: -HeurisBeam + 3 - 5. Then 1 -> 2 costs 1 + 10.
  std::vector<Tr> t = {{0, 0, 0, 3, true}, {0, 1, 1, -5, true}, {1, 2, 0, -1, false}};
  Decoder d(BuildModel(3, t, 1, 2));
  d.Start();
  const int32_t hb = d.startBeam();
  // The unused entry 0 and states 0 and 1; state 2 is reached by an acoustic transition, so it
  // appears with the first frame.
  EXPECT_EQ(d.h()->nbNew, 3u);
  EXPECT_EQ(d.At(0).score, -hb + 3);
  EXPECT_EQ(d.At(1).score, -hb - 2);
  d.Feed({{10}});
  Outcome o = d.Final();
  ASSERT_TRUE(o.active);
  EXPECT_EQ(o.gscore, -hb - 13);
  EXPECT_EQ(o.words, std::vector<uint32_t>{1});
}

// Turning round the cycle would raise the score without end, so no exact best path exists to
// compare with. The test asks that decoding stops, that the final state is active and that two
// runs give the same score.
TEST(VitHlstDecode, PositiveEmptyCycleIsBounded) {
  // 1 -> 2 -> 1 gains 10 per turn, the empty self-loop on 3 gains 2;
  // decoding must end, deterministically.
  std::vector<Tr> t = {{0, 1, 1, -5, true},  {1, 2, 2, 5, true},  {2, 1, 1, 5, true},
                       {2, 3, 0, 0, true},   {3, 3, 2, 2, true},  {1, 1, 0, -1, false},
                       {2, 2, 0, -1, false}, {3, 3, 0, -1, false}};
  int32_t first = 0;
  for (int run = 0; run < 2; ++run) {
    Decoder d(BuildModel(4, t, 1, 3), kWideFactor, 1000, 1);
    d.Start();
    d.Feed({{3}, {4}, {5}});
    Outcome o = d.Final();
    ASSERT_TRUE(o.active);
    if (run == 0) first = o.gscore;
    EXPECT_EQ(o.gscore, first);
  }
}

TEST(VitHlstDecode, DeepReExpansionChainDoesNotUseTheCallStack) {
  // Chain A (0 -> A1 -> ... -> AN) is fully expanded before the longer chain
  // B reaches Y, whose better path into A1 re-expands all of A in one go.
  const uint32_t n = 20000;
  // Chain A takes states 1 to n, and chain B the n + 6 states from b1 to y. Both grow by one state
  // per step, so the extra length lets A and the final state be expanded before y is.
  const uint32_t a1 = 1;
  const uint32_t b1 = n + 1;
  const uint32_t y = 2 * n + 6;
  const uint32_t fin = y + 1;
  std::vector<Tr> t = {{0, a1, 0, -100, true}, {0, b1, 0, 0, true}};
  for (uint32_t i = 0; i + 1 < n; ++i) t.push_back({a1 + i, a1 + i + 1, 0, 0, true});
  for (uint32_t i = b1; i < y; ++i) t.push_back({i, i + 1, 0, 0, true});
  t.push_back({y, a1, 1, -1, true});
  t.push_back({a1 + n - 1, fin, 0, 0, true});
  Decoder d(BuildModel(fin + 1, t, 1, 2));
  d.Start();
  // The improvement has run down the whole chain: -1 through Y in place of -100 by the direct way
  // into A1.
  EXPECT_EQ(d.At(a1 + n - 1).score, -d.startBeam() - 1);
  EXPECT_EQ(d.Final().words, std::vector<uint32_t>{1});
}

// A plain function pointer cannot carry a counter with it, so the count lives at file level.
int32_t g_onDemandCalls = 0;
int32_t OnDemandCost(PdfVar*, uint32_t pdf) {
  ++g_onDemandCalls;
  return pdf == 1 ? 6 : 100;
}

TEST(VitHlstDecode, CostOfZeroOrLessIsComputedOnDemand) {
  Decoder d(BuildModel(3, SmallNet(), 3, 3));
  d.h()->pdfVar->ScoreForPdf = OnDemandCost;
  d.Start();
  g_onDemandCalls = 0;
  // Pdf 1 not computed (0) in frame 0, (-1) in frame 1.
  d.Feed({{10, 0, 20}, {10, -1, 4}});
  EXPECT_GT(g_onDemandCalls, 0);
  // The brute-force search gets the table as it should look once the callback has filled in 6 for
  // pdf 1 in both frames.
  BruteForce bf(d.model(), {{10, 6, 20}, {10, 6, 4}}, d.startBeam(), {});
  EXPECT_EQ(d.Final().gscore, bf.best().score);
}

TEST(VitHlstDecode, FullWordHistoryDropsWordsAndReportsIt) {
  std::vector<Tr> t = {{0, 1, 1, -1, true},
                       {1, 1, 0, -1, false},
                       {1, 2, 2, -1, true},
                       {2, 3, 1, -1, true},
                       {3, 3, 0, -1, false}};
  Decoder d(BuildModel(4, t, 1, 3), kWideFactor, 0, 0, 2);
  // Set before Start so that the limit already holds for the words of the first empty transitions.
  d.h()->pile->maxCapacity = 2;  // root and one element; no growth
  d.Start();
  d.Feed({{1}, {1}});
  // The path has three words and room for one. The failed insertion is reported through the
  // history's own flag while the search carries on, so the final state is still active.
  EXPECT_EQ(VitPileIsOk(d.h()->pile), 0u);
  Outcome o = d.Final();
  EXPECT_TRUE(o.active);
  EXPECT_LT(o.words.size(), 3u);
}

TEST(VitHlstDecode, BeamDecidesWhichBranchSurvives) {
  // State 1 lies 300 below the best at frame 0 (band 10 below it, with three
  // entries in the best band: states 0, 2 and 3).
  struct Case {
    const char* name;
    int32_t factor;
    int32_t minActive;
    int32_t maxActive;
    bool createdAtStart;
    bool activeAfterFrame1;
  } cases[] = {
      {"outside the beam: never created", 100, 0, 2000000, false, false},
      {"inside the beam: kept", 400, 0, 2000000, true, true},
      {"maximum of one entry narrows the next frame's beam", 400, 0, 1, true, false},
      // A minimum gives the frame a margin of 160 above the beam (310):
      // created; the next frame's beam stays 150 unless the minimum reaches
      // band 10 (4 entries), which widens it to 11 x 32 = 352.
      {"minimum 1: created in the margin, then pruned", 150, 1, 2000000, true, false},
      {"minimum 4: the beam widens to keep it", 150, 4, 2000000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tr> t = {{0, 1, 0, -300, true}, {0, 2, 0, 0, true},  {1, 3, 0, 0, true},
                         {2, 3, 0, 0, true},    {1, 1, 0, 0, false}, {2, 2, 0, 0, false}};
    Decoder d(BuildModel(4, t, 1, 1), c.factor);
    // Replaces the limits set by the constructor, which allows no minimum and a maximum far above
    // the size of this model.
    VitHeuConfigure(&d.h()->heu, c.factor, c.minActive, c.maxActive, 1);
    d.Start();
    // Looks at the beam used while following empty transitions at the start; the check after the
    // frame looks at the beam recomputed from the number of entries per band.
    EXPECT_EQ(d.h()->newMap[1] != 0, c.createdAtStart);
    d.Feed({{1}});
    EXPECT_EQ(d.h()->newMap[1] != 0, c.activeAfterFrame1);
    EXPECT_NE(d.h()->newMap[2], 0u);
    if (c.minActive == 4) {
      EXPECT_EQ(d.h()->heu.HeurisBeam, 352);
    }
  }
}

TEST(VitHlstDecode, RealFramesThroughTheScoringBlock) {
  // Coefficient frames go through a four-frame lazy scoring block; the
  // decoder runs three frames behind and the flush decodes the rest.
  std::vector<Tr> t = SmallNet();
  MkvDsc* ref = BuildModel(3, t, 3, 3);
  PdfVar* pv = PdfVarAllocMemory(ref->pdfDsc, 1, 2);
  ASSERT_NE(pv, nullptr);
  PdfVarNewRecognition(pv);
  std::vector<float> coefs = {0.0f, 1.0f, 2.0f, 1.5f, 0.5f, 2.0f};
  Costs costs;
  for (float c : coefs) {
    // Frames have a single coefficient here, so the address of one float serves as the whole
    // vector.
    ASSERT_EQ(PdfVarInsertNewFrame(pv, &c), 1);
    int32_t* a = PdfVarScoresNewFrame(pv);
    ASSERT_NE(a, nullptr);
    std::vector<int32_t> f(3);
    // A value of zero or less marks a pdf not scored yet. Asking for it here makes the reference
    // table complete, while the decoder asks just for the pdfs it meets.
    for (uint32_t p = 0; p < 3; ++p) f[p] = a[p] > 0 ? a[p] : PdfVarScoreForPdf(pv, p);
    costs.push_back(f);
  }
  PdfVarFreeMemory(pv);

  MkvDsc* m = BuildModel(3, t, 3, 3);
  VitHlst* h = VitHlstAllocMemoryExt(m, 4, 2, 10, 10, 0);
  ASSERT_NE(h, nullptr);
  VitHeuConfigure(&h->heu, kWideFactor, 0, 2000000, 1);
  VitHlstNewRecognition(h, 0, nullptr);
  const int32_t hb = -h->scoreOffset;
  for (float c : coefs) EXPECT_EQ(VitHlstNewFramePdfCoef(h, &c), 0);
  // Three of the six frames are done; the other three wait in the block until the shifts below
  // release them.
  EXPECT_EQ(h->nbFramesDone, coefs.size() - 3);
  // Every shift can free frames for decoding, so the inner loop drains them before the next shift.
  while (PdfVarShiftLastFrames(h->pdfVar)) {
    while (const int32_t* a = PdfVarScoresNewFrame(h->pdfVar)) VitHlstDecodeFrame(h, a);
  }
  EXPECT_EQ(h->nbFramesDone, coefs.size());
  BruteForce bf(m, costs, hb, {});
  const VitHlstEntry& e = h->newEntries[h->newMap[2]];
  EXPECT_EQ(e.score + h->scoreOffset + h->constSum, bf.best().score);
  VitHlstFreeMemory(h);
  MkvDscFreeMemory(m);
  MkvDscFreeMemory(ref);
}

// A literal rendering of the decoder's steps (recursive re-expansion, the
// entry read in place), over the same beam, lattice and word-history
// modules; the decoder must leave every list, map, lattice node and
// word-history element exactly as it does.
namespace literal {

// Moves the entry's pending word into the history, then follows its empty transitions. limit is
// the entry that the outermost call is expanding and is passed down unchanged: entries below it
// have had their turn and must be redone when improved, those above it will get theirs.
void Empty(VitHlst* h, uint32_t i, uint32_t limit) {
  VitHlstEntry* e = &h->newEntries[i];
  const uint32_t msk = h->mskNumMot;
  VitPile* pile = h->pile;
  VitBck* bck = h->bck;
  // The bits outside msk hold the pending word: the whole value without a mask, the transition
  // number plus one with a mask.
  if ((e->wordBits & ~msk) != 0) {
    if (VitPileChkAlloc(pile)) {
      // Offering the last element made for this state lets the insertion return that same element,
      // in which case el equals hint and the record needs no change.
      uint32_t hint = h->lastElemByState[e->state];
      uint32_t el = VitPileInsertElem(pile, e->wordBits, e->pileElem, hint);
      VitPileUpdateElem(pile, el);
      e->pileElem = el;
      // With a mask the element carries its full score and lastElemByState is left alone; without
      // one the element is remembered as the next hint.
      if (msk != 0) {
        VitPileSetElemScore(pile, el, e->score + h->scoreOffset + h->constSum);
      } else if (el != hint) {
        h->lastElemByState[e->state] = el;
      }
    }
    // Done even when the history is full, so the word is dropped and not tried again. With a mask
    // the frame count survives.
    e->wordBits &= msk;
  }
  const MkvEtat& st = h->mkvDsc->states[e->state];
  const int32_t head = VitBckGetCurEtatDebNew(bck, st.nbEmptyTr, i);
  for (uint32_t n = st.firstEmptyTr; n < st.firstEmptyTr + st.nbEmptyTr; ++n) {
    const MkvTrans& tr = h->mkvDsc->trans[n];
    // The entry's score is read afresh for every transition. A self-loop or a nested call may have
    // raised it, and the transitions that follow start from the raised value, although head stays
    // the one read before the loop.
    const int32_t sc = tr.score + e->score + h->vocPenalty[n];
    if (!VitHeuIsStateValid(&h->heu, sc)) continue;
    uint32_t bits = tr.label;
    // Adding 1 keeps transition 0 apart from no word. The frame count in the upper bits is carried
    // over in both cases.
    if (msk != 0) bits = tr.label != 0 ? ((e->wordBits & msk) | (n + 1)) : (e->wordBits & msk);
    const uint32_t d = tr.toState;
    uint32_t k = h->newMap[d];
    // Strictly greater, so at equal scores the path met first stays and the newcomer becomes an
    // alternative in the lattice.
    if (k != 0 && sc > h->newEntries[k].score) {
      // The beam takes both the old and the new score, so it is told before the entry is
      // overwritten.
      if (VitHeuModState(&h->heu, h->newEntries[k].score, sc)) {
        h->bestState = d;
        VitBckModBestTrm(bck, h->constSum + h->scoreOffset, sc, n);
      }
      h->newEntries[k] = {sc, e->pileElem, bits, d};
      VitPileUpdateElem(pile, e->pileElem);
      VitBckInsertBckHead(bck, k, d, sc, n, head);
      // This bounds cycles that gain. With states 1 and 2 as entries 2 and 3 and limit 3, state 2
      // improves entry 2, which is redone and improves entry 3; 3 is not below 3, so the turn ends
      // there.
      if (k < limit) {
        Empty(h, k, limit);
        VitBckGetCurEtatDebNull(bck, st.nbEmptyTr);
      }
    } else if (k != 0) {
      VitBckInsertBckSecond(bck, k, d, sc, n, head);
    } else {
      // The new entry goes at the end of the list, where the caller's loop, which rereads nbNew,
      // will reach it.
      k = h->nbNew++;
      h->newMap[d] = k;
      h->newEntries[k] = {sc, e->pileElem, bits, d};
      VitPileUpdateElem(pile, e->pileElem);
      VitBckInsertBckNew(bck, d, sc, n, head);
      if (VitHeuNewState(&h->heu, sc)) {
        h->bestState = d;
        VitBckModBestTrm(bck, h->constSum + h->scoreOffset, sc, n);
      }
    }
  }
}

void Start(VitHlst* h, uint32_t count, const uint32_t* init) {
  const MkvDsc* m = h->mkvDsc;
  // Entry 0 is never filled, which lets the maps use 0 for a state that is not active.
  h->nbNew = h->nbOld = 1;
  for (uint32_t s = 0; s < m->nbStates; ++s) {
    h->newMap[s] = h->oldMap[s] = h->lastElemByState[s] = 0;
  }
  VitPileInitFree(h->pile, 0);
  VitBckResetNodes(h->bck);
  h->bestState = 0;
  h->nbFramesDone = 0;
  VitPileChgNbFrame(h->pile, 0);
  VitHeuClearBins(&h->heu);
  VitBckGetCurEtatDebNull(h->bck, count + 1);
  VitBckInsertBckNew(h->bck, 0, 0, 0, 0);
  const int32_t pred = VitBckGetCurEtatDebNew(h->bck, count, 1);
  VitHeuUpdateSeuils(&h->heu);
  h->newEntries[1] = {0, 0, 0, 0};
  h->newMap[0] = 1;
  h->nbNew = 2;
  VitHeuNewState(&h->heu, 0);
  // Read after the thresholds have been updated, since this beam becomes the distance between
  // state 0 and the listed states.
  const int32_t hb = h->heu.HeurisBeam;
  // Runs from the last listed state to the first, and not at all for an empty list. The map check
  // skips repeats and state 0, which already has entry 1.
  for (uint32_t j = count; j-- > 0;) {
    const uint32_t s = init[j];
    if (h->newMap[s] != 0) continue;
    const uint32_t k = h->nbNew++;
    h->newMap[s] = k;
    h->newEntries[k] = {hb, 0, 0, s};
    uint32_t tr = 0;
    // Has no early exit, so the last of several transitions from state 0 wins; if none leads to s,
    // number 0 is kept.
    for (uint32_t t = m->states[0].firstEmptyTr;
         t < m->states[0].firstEmptyTr + m->states[0].nbEmptyTr; ++t) {
      if (m->trans[t].toState == s) tr = t;
    }
    VitBckInsertBckNew(h->bck, s, hb, tr, pred);
    if (VitHeuNewState(&h->heu, hb)) h->bestState = s;
  }
  h->scoreOffset = -hb;
  h->constSum = 0;
  VitBckModBestTrm(h->bck, -hb, hb, 0);
  // nbNew grows while this loop runs, so entries created on the way are expanded in turn.
  for (uint32_t i = 1; i < h->nbNew; ++i) Empty(h, i, i);
}

// Moves each surviving entry over its acoustic transitions by one frame. Afterwards the new
// entries still have to be taken through Empty.
void Acoustic(VitHlst* h, const int32_t* costs) {
  std::swap(h->newEntries, h->oldEntries);
  // The map that becomes newMap must be all zero. The start clears both maps, and the end of the
  // loop below clears the old one entry by entry, which avoids a pass over all states.
  std::swap(h->newMap, h->oldMap);
  h->nbOld = h->nbNew;
  h->nbNew = 1;
  VitHlstEntry* olds = h->oldEntries;
  // Expanding the best entry first raises the pruning threshold early and decides which path is
  // met first in a tie. State 0 as best state, or a single entry, leaves the order alone.
  if (h->bestState != 0 && h->nbOld >= 3 && olds[1].state != h->bestState) {
    const uint32_t j = h->oldMap[h->bestState];
    std::swap(olds[1], olds[j]);
    h->oldMap[olds[1].state] = 1;
    h->oldMap[olds[j].state] = j;
    // Lattice heads are numbered like the entries, so they have to be exchanged in the same way.
    VitBckPermut2EtatsActifs(h->bck, 1, j);
  }
  const int32_t t = VitHeuUpdateSeuils(&h->heu);
  // Scores are lowered by t and the offset raised by t, so nothing is lost. The parts in costs[0]
  // cancel between scoreOffset and constSum: with costs[0] = 10 and frameConst = 7, the offset
  // gains t + 10 and the sum loses 3, leaving t + 7.
  h->scoreOffset += t + costs[0];
  h->constSum += h->mkvDsc->pdfDsc->frameConst - costs[0];
  h->bestState = 0;
  const uint32_t msk = h->mskNumMot;
  for (uint32_t i = 1; i < h->nbOld; ++i) {
    const VitHlstEntry& e = olds[i];
    const int32_t s = e.score - t;
    // Entries at or below t have fallen out of the beam and are not expanded.
    if (s > 0) {
      const MkvEtat& st = h->mkvDsc->states[e.state];
      const int32_t head = VitBckGetCurEtatDebOld(h->bck, st.nbAcousTr, i);
      for (uint32_t n = st.firstAcousTr; n < st.firstAcousTr + st.nbAcousTr; ++n) {
        const MkvTrans& tr = h->mkvDsc->trans[n];
        int32_t c = costs[tr.label];
        if (c <= 0) c = h->pdfVar->ScoreForPdf(h->pdfVar, tr.label);
        const int32_t sc = s + tr.score - c;
        if (!VitHeuIsStateValid(&h->heu, sc)) continue;
        const uint32_t d = tr.toState;
        // Subtracting msk adds one frame. With two low bits msk is 0xFFFFFFFC, and subtracting it
        // equals adding 4, which is one unit above the transition bits; the and clears the old
        // transition number. With no mask the result is 0.
        const uint32_t bits = (e.wordBits & msk) - msk;
        uint32_t k = h->newMap[d];
        if (k != 0 && sc > h->newEntries[k].score) {
          if (VitHeuModState(&h->heu, h->newEntries[k].score, sc)) {
            h->bestState = d;
            VitBckModBestTrm(h->bck, h->constSum + h->scoreOffset, sc, n);
          }
          h->newEntries[k] = {sc, e.pileElem, bits, d};
          VitPileUpdateElem(h->pile, e.pileElem);
          VitBckInsertBckHead(h->bck, k, d, sc, n, head);
        } else if (k != 0) {
          VitBckInsertBckSecond(h->bck, k, d, sc, n, head);
        } else {
          k = h->nbNew++;
          h->newMap[d] = k;
          if (VitHeuNewState(&h->heu, sc)) {
            h->bestState = d;
            VitBckModBestTrm(h->bck, h->constSum + h->scoreOffset, sc, n);
          }
          h->newEntries[k] = {sc, e.pileElem, bits, d};
          VitPileUpdateElem(h->pile, e.pileElem);
          VitBckInsertBckNew(h->bck, d, sc, n, head);
        }
      }
    }
    // Done for pruned entries too, since this map serves as newMap in the next frame.
    h->oldMap[e.state] = 0;
  }
}

// The frame number is set in the history and the lattice before new elements are made. Purging
// comes last, when all new entries have been expanded.
void Frame(VitHlst* h, const int32_t* costs) {
  h->nbFramesDone += 1;
  VitPileChgNbFrame(h->pile, h->nbFramesDone);
  VitBckChgNbFrame(h->bck, h->nbFramesDone);
  Acoustic(h, costs);
  for (uint32_t i = 1; i < h->nbNew; ++i) Empty(h, i, i);
  VitPilePurgeElem(h->pile, 0);
  VitBckPurgeNodes(h->bck);
}

}  // namespace literal

// First difference between two decoders' states, or the empty text.
std::string Diff(const VitHlst* a, const VitHlst* b) {
  std::string first;
  // Keeps the first mismatch and ignores later ones, which tend to be consequences of it.
  auto cmp = [&first](const char* what, int64_t i, int64_t x, int64_t y) {
    if (first.empty() && x != y) {
      first = std::string(what) + "[" + std::to_string(i) + "]: " + std::to_string(x) + " vs " +
              std::to_string(y);
    }
  };
  cmp("scoreOffset", 0, a->scoreOffset, b->scoreOffset);
  cmp("constSum", 0, a->constSum, b->constSum);
  cmp("bestState", 0, a->bestState, b->bestState);
  cmp("nbNew", 0, a->nbNew, b->nbNew);
  cmp("bestScore", 0, a->heu.bestScore, b->heu.bestScore);
  cmp("threshold", 0, a->heu.threshold, b->heu.threshold);
  cmp("HeurisBeam", 0, a->heu.HeurisBeam, b->heu.HeurisBeam);
  cmp("beamInUse", 0, a->heu.beamInUse, b->heu.beamInUse);
  // Stops here on a mismatch because the loops below use a's counts to index b's arrays.
  if (!first.empty()) return first;
  for (uint32_t i = 1; i < a->nbNew; ++i) {
    const VitHlstEntry& x = a->newEntries[i];
    const VitHlstEntry& y = b->newEntries[i];
    cmp("entry score", i, x.score, y.score);
    cmp("entry pileElem", i, x.pileElem, y.pileElem);
    cmp("entry wordBits", i, x.wordBits, y.wordBits);
    cmp("entry state", i, x.state, y.state);
  }
  for (uint32_t s = 0; s < a->mkvDsc->nbStates; ++s) {
    cmp("newMap", s, a->newMap[s], b->newMap[s]);
    cmp("oldMap", s, a->oldMap[s], b->oldMap[s]);
    cmp("lastElemByState", s, a->lastElemByState[s], b->lastElemByState[s]);
  }
  for (int32_t i = 0; i < a->heu.nbBins; ++i) cmp("bins", i, a->heu.bins[i], b->heu.bins[i]);
  const VitBck* x = a->bck;
  const VitBck* y = b->bck;
  cmp("bck active", 0, x->active, y->active);
  cmp("bck nbUsed", 0, x->result.nbUsed, y->result.nbUsed);
  cmp("bck maxUsed", 0, x->result.maxUsed, y->result.maxUsed);
  cmp("bck nbPointIds", 0, x->nbPointIds, y->nbPointIds);
  cmp("bck nbNewHeads", 0, x->nbNewHeads, y->nbNewHeads);
  // The node loops rely on equal numbers of heads and used nodes in the same way.
  if (!first.empty()) return first;
  if (x->active) {
    for (uint32_t i = 1; i < x->nbNewHeads; ++i) cmp("head", i, x->newHeads[i], y->newHeads[i]);
    for (uint32_t n = 1; n < x->result.nbUsed; ++n) {
      const VitBckNode& p = x->ownBase[n];
      const VitBckNode& q = y->ownBase[n];
      cmp("node nextAlt", n, p.nextAlt, q.nextAlt);
      cmp("node prev", n, p.prev, q.prev);
      cmp("node score", n, p.score, q.score);
      cmp("node transIdx", n, p.transIdx, q.transIdx);
      cmp("node pointId", n, p.pointId, q.pointId);
    }
    cmp("record scoreOffset", 0, x->curRecord->scoreOffset, y->curRecord->scoreOffset);
    cmp("record bestScore", 0, x->curRecord->bestScore, y->curRecord->bestScore);
    cmp("record bestTrans", 0, x->curRecord->bestTrans, y->curRecord->bestTrans);
    cmp("record frameIdx", 0, x->curRecord->frameIdx, y->curRecord->frameIdx);
  }
  const VitPile* pa = a->pile;
  const VitPile* pb = b->pile;
  cmp("pile capacity", 0, pa->capacity, pb->capacity);
  cmp("pile ok", 0, pa->ok, pb->ok);
  cmp("pile nextFree", 0, pa->nextFree, pb->nextFree);
  cmp("pile usedHead", 0, pa->usedHead, pb->usedHead);
  cmp("pile freeHead", 0, pa->freeHead, pb->freeHead);
  if (!first.empty()) return first;
  // Without extension records only the elements taken are written.
  const uint32_t taken = pa->withExt ? pa->capacity : pa->nextFree;
  for (uint32_t i = 0; i < taken; ++i) {
    cmp("elem word", i, pa->elems[i].word, pb->elems[i].word);
    cmp("elem parent", i, pa->elems[i].parent, pb->elems[i].parent);
    cmp("elem score", i, pa->elems[i].score, pb->elems[i].score);
    if (pa->withExt) {
      cmp("ext child", i, pa->exts[i].child, pb->exts[i].child);
      cmp("ext sibling", i, pa->exts[i].sibling, pb->exts[i].sibling);
      cmp("ext alive", i, pa->exts[i].alive, pb->exts[i].alive);
      cmp("ext next", i, pa->exts[i].next, pb->exts[i].next);
    }
  }
  return first;
}

// Positive for every pdf and different from one pdf to the next, so a cost taken for the wrong pdf
// shows up in the scores.
int32_t LiteralOnDemandCost(PdfVar*, uint32_t pdf) { return 3 + 7 * static_cast<int32_t>(pdf); }

TEST(VitHlstDecode, OrderOfWorkMatchesTheLiteralSteps) {
  std::mt19937 rng(2024);
  for (int iter = 0; iter < 1500; ++iter) {
    SCOPED_TRACE(iter);
    uint32_t nbPdf = 0;
    MkvDsc* m = RandomModel(rng, nbPdf, iter % 3 == 0);
    std::vector<Tr> trs;
    for (uint32_t i = 0; i < m->nbTrans; ++i) {
      // Rebuilds the transition list from the model itself so that each decoder gets a copy of its
      // own to free. A number below nbEmptyTrans tells that a transition is empty.
      trs.push_back({m->trans[i].fromState, m->trans[i].toState, m->trans[i].label,
                     m->trans[i].score, i < m->nbEmptyTrans});
    }
    MkvDsc* m2 = BuildModel(m->nbStates, trs, nbPdf, 4, m->pdfDsc->frameConst);
    const uint32_t frames = 1 + rng() % 10;
    Costs costs = RandomCosts(rng, frames, nbPdf);
    if (iter % 4 == 2) {
      for (auto& f : costs) f[rng() % nbPdf] = static_cast<int32_t>(rng() % 2) - 1;
      // Pdf 0 must stay positive: its cost is read directly as the reference of the frame, without
      // the on-demand step. The line before may have put 0 or -1 there.
      for (auto& f : costs) f[0] = 1 + static_cast<int32_t>(rng() % 200);
    }
    // Beside the wide beam, narrow ones make pruning and its order of work part of the comparison.
    const int32_t factors[] = {kWideFactor, 40, 90, 200};
    const int32_t factor = factors[rng() % 4];
    const int32_t minA = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 4) : 0;
    const int32_t maxA = rng() % 2 == 0 ? 2 + static_cast<int32_t>(rng() % 3) : 2000000;
    const uint32_t nodeChoices[] = {0, 25, 10000};
    const uint32_t nodes = nodeChoices[rng() % 3];
    const uint32_t ext = rng() % 2;
    const uint32_t pileSize = 2 + rng() % 8;
    const uint32_t maxNodes = rng() % 2;
    const uint32_t bckPeriods[] = {1, 3, 0xFFFFFFFFu};
    const uint32_t bckPeriod = bckPeriods[rng() % 3];
    const bool mask = rng() % 2 == 1;
    std::vector<uint32_t> init;
    if (rng() % 3 == 0) {
      // Up to two initial states, which may be equal or include state 0.
      for (uint32_t k = rng() % 3; k-- > 0;) init.push_back(rng() % m->nbStates);
    }
    std::vector<int32_t> penalty;
    if (rng() % 4 == 0) {
      for (uint32_t tr = 0; tr < m->nbEmptyTrans; ++tr) {
        penalty.push_back(-static_cast<int32_t>(rng() % 25));
      }
    }
    Decoder a(m, factor, 0, ext, pileSize);
    Decoder b(m2, factor, 0, ext, pileSize);
    for (Decoder* d : {&a, &b}) {
      VitHeuConfigure(&d->h()->heu, factor, minA, maxA, 1);
      if (nodes != 0) {
        ASSERT_EQ(VitHlstAllocNodesBck(d->h(), nodes), nodes);
      }
      VitBckSetMaxNodesByState(d->h()->bck, maxNodes);
      VitBckSetFreqPurgeNodes(d->h()->bck, bckPeriod);
      if (ext) VitHlstSetPileFreqPurge(d->h(), 0);
      if (mask) VitHlstSetMskNumMot(d->h(), 1);
      for (size_t tr = 0; tr < penalty.size(); ++tr) d->h()->vocPenalty[tr] = penalty[tr];
      d->h()->pdfVar->ScoreForPdf = LiteralOnDemandCost;
    }
    // Two records in a row: the second starts from the first's leftovers.
    for (int record = 0; record < 2; ++record) {
      VitHlstNewRecognition(a.h(), static_cast<uint32_t>(init.size()), init.data());
      literal::Start(b.h(), static_cast<uint32_t>(init.size()), init.data());
      ASSERT_EQ(Diff(a.h(), b.h()), "") << "after the start";
      for (uint32_t f = 0; f < frames; ++f) {
        VitHlstDecodeFrame(a.h(), costs[f].data());
        literal::Frame(b.h(), costs[f].data());
        // Comparing after every frame stops at the first one where the two part, before the
        // difference spreads.
        ASSERT_EQ(Diff(a.h(), b.h()), "") << "after frame " << f + 1;
      }
    }
  }
}

TEST(VitHlstLattice, NodeAllocation) {
  EXPECT_EQ(VitHlstAllocNodesBck(nullptr, 10), 0u);
  Decoder d(BuildModel(3, SmallNet(), 3, 3));
  EXPECT_EQ(VitHlstAllocNodesBck(d.h(), 0), 0u);
  EXPECT_EQ(VitHlstAllocNodesBck(d.h(), 500), 500u);
  EXPECT_EQ(d.h()->bck->nbSlots, 4u);
  // Asking for 0 nodes is also the way to turn off a lattice that has been allocated.
  EXPECT_EQ(VitHlstAllocNodesBck(d.h(), 0), 0u);
  EXPECT_EQ(d.h()->bck->active, 0u);
}

TEST(VitHlstLattice, RunsOutOfNodesAndSwitchesOff) {
  Decoder d(BuildModel(3, SmallNet(), 3, 3), kWideFactor, 12);
  VitBckSetFreqPurgeNodes(d.h()->bck, 0xFFFFFFFFu);  // never purge
  d.Start();
  Costs costs(20, std::vector<int32_t>{10, 5, 20});
  d.Feed(costs);
  EXPECT_EQ(d.h()->bck->active, 0u);
  // The Viterbi search went on.
  BruteForce bf(d.model(), costs, d.startBeam(), {});
  // Losing the lattice must not touch the score of the best path.
  EXPECT_EQ(d.Final().gscore, bf.best().score);
  VitBckResult* r = VitBckGetOneResult(d.h()->bck, d.h()->newMap[2], d.h()->scoreOffset);
  EXPECT_EQ(r->endNode, 0);
  EXPECT_EQ(r->score, 0);
  EXPECT_EQ(r->nbPoints, 0u);
  // The peak of used nodes outlives the switch-off, while the end node, the score and the number
  // of points are back to zero.
  EXPECT_GT(r->maxUsed, 0u);
  EXPECT_LE(r->maxUsed, 12u);
  // A new record switches it on again.
  d.Start();
  EXPECT_EQ(d.h()->bck->active, 1u);
}

TEST(VitHlstLattice, RunsOutOfFrameRecordsAtFrame4999) {
  std::vector<Tr> t = {{0, 1, 0, 0, true}, {1, 1, 0, -1, false}};
  // One acoustic self-loop adds a single node per frame, so 20000 nodes are plenty and the frame
  // records are what runs out.
  Decoder d(BuildModel(2, t, 1, 1), kWideFactor, 20000);
  d.Start();
  Costs costs(4998, std::vector<int32_t>{3});
  d.Feed(costs);
  EXPECT_EQ(d.h()->bck->active, 1u);
  d.Feed({{3}});
  EXPECT_EQ(d.h()->bck->active, 0u);
  EXPECT_EQ(d.h()->bck->result.curFrame, 4999u);
  EXPECT_EQ(VitBckGetIndTrmEndPathBstTrm(VitBckGetFirstBestTrmNode(d.h()->bck)), 4999u);
}

TEST(VitHlstLattice, UsedNodeMaximumStaysZeroWithoutLattice) {
  Decoder d(BuildModel(3, SmallNet(), 3, 3));
  d.Start();
  d.Feed({{10, 5, 20}, {10, 30, 4}, {1, 1, 1}});
  VitBckResult* r = VitBckGetOneResult(d.h()->bck, d.h()->newMap[2], d.h()->scoreOffset);
  EXPECT_EQ(r->endNode, 0);
  EXPECT_EQ(r->maxUsed, 0u);
  EXPECT_EQ(r->nbUsed, 0u);
}

// Transitions of the lattice path ending at the final entry, oldest first.
std::vector<uint32_t> LatticePath(VitHlst* h) {
  VitBckResult* r = VitBckGetOneResult(h->bck, h->newMap[h->mkvDsc->nbStates - 1], h->scoreOffset);
  std::vector<uint32_t> path;
  // Ends at 0 or at a negative number, which is an external node and has no entry in ownNodes.
  for (int32_t n = r->endNode; n > 0; n = r->ownNodes[n].prev) {
    path.insert(path.begin(), r->ownNodes[n].transIdx);
  }
  return path;
}

// The part of the lattice reachable from the current points through nextAlt
// and prev, numbered in a fixed walk order: transitions, scores, links and
// which nodes share a point. Equal texts mean the same lattice for the
// backward search, whatever the node and point numbers.
std::string Reachable(const VitBck* b) {
  std::map<int32_t, int> id;
  std::vector<int32_t> order;
  std::vector<int32_t> todo;
  // Pushed in reverse so that entry 1 comes off the stack first.
  for (uint32_t e = b->nbNewHeads; e-- > 1;) todo.push_back(b->newHeads[e]);
  while (!todo.empty()) {
    int32_t n = todo.back();
    todo.pop_back();
    if (n <= 0 || id.count(n)) continue;
    id[n] = static_cast<int>(order.size());
    order.push_back(n);
    // nextAlt goes on last and so comes off first: the alternatives of a point are numbered before
    // its predecessors. The exact order matters little as long as both lattices use the same one.
    todo.push_back(b->ownBase[n].prev);
    todo.push_back(b->ownBase[n].nextAlt);
  }
  // Shifts the walk numbers up by one so that 0 keeps its meaning of no link; external numbers
  // pass through unchanged.
  auto ref = [&id](int32_t n) { return n > 0 ? id.at(n) + 1 : n; };
  std::map<uint32_t, int> point;
  std::string out;
  for (uint32_t e = 1; e < b->nbNewHeads; ++e) out += std::to_string(ref(b->newHeads[e])) + ",";
  for (int32_t n : order) {
    const VitBckNode& x = b->ownBase[n];
    // emplace keeps a number already given, so points are numbered by first appearance and nodes
    // of one point print the same number.
    auto p = point.emplace(x.pointId, static_cast<int>(point.size())).first->second;
    out += "\n" + std::to_string(x.transIdx) + " " + std::to_string(x.score) + " " +
           std::to_string(ref(x.prev)) + " " + std::to_string(ref(x.nextAlt)) + " p" +
           std::to_string(p);
  }
  return out;
}

TEST(VitHlstLattice, PurgeKeepsEveryLivePath) {
  struct Case {
    const char* name;
    uint32_t maxNodesByState;
  } cases[] = {{"all alternatives", 0}, {"one node per state", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded inside the loop, so both cases run over the same models and costs.
    std::mt19937 rng(7);
    for (int iter = 0; iter < 60; ++iter) {
      uint32_t nbPdf = 0;
      MkvDsc* m1 = RandomModel(rng, nbPdf, false);
      Costs costs = RandomCosts(rng, 12, nbPdf);
      // Same model twice: one never purged, one purged every frame.
      std::vector<Tr> trs;
      for (uint32_t i = 0; i < m1->nbTrans; ++i) {
        trs.push_back({m1->trans[i].fromState, m1->trans[i].toState, m1->trans[i].label,
                       m1->trans[i].score, i < m1->nbEmptyTrans});
      }
      MkvDsc* m2 = BuildModel(m1->nbStates, trs, nbPdf, 4, m1->pdfDsc->frameConst);
      Decoder plain(m1, kWideFactor, 100000);
      Decoder purged(m2, kWideFactor, 100000);
      VitBckSetFreqPurgeNodes(plain.h()->bck, 0xFFFFFFFFu);
      VitBckSetFreqPurgeNodes(purged.h()->bck, 1);
      VitBckSetMaxNodesByState(plain.h()->bck, c.maxNodesByState);
      VitBckSetMaxNodesByState(purged.h()->bck, c.maxNodesByState);
      plain.Start();
      purged.Start();
      for (const auto& f : costs) {
        VitHlstDecodeFrame(plain.h(), f.data());
        VitHlstDecodeFrame(purged.h(), f.data());
        VitBck* b = purged.h()->bck;
        // Dense numbers after each compaction.
        for (uint32_t n = 1; n < b->result.nbUsed; ++n) {
          // Compaction renumbers nodes and points, so a number at or above the current counts
          // would be a link to something removed.
          ASSERT_LT(b->ownBase[n].pointId, b->nbPointIds);
          ASSERT_LT(b->ownBase[n].prev, static_cast<int32_t>(b->result.nbUsed));
        }
        // Every current entry keeps its best path.
        for (uint32_t e = 1; e < plain.h()->nbNew; ++e) {
          uint32_t st = plain.h()->newEntries[e].state;
          // The two decoders are matched by state through the map, not by entry number.
          uint32_t pe = purged.h()->newMap[st];
          ASSERT_NE(pe, 0u);
          std::vector<uint32_t> a;
          std::vector<uint32_t> bb;
          for (int32_t n = plain.h()->bck->newHeads[e]; n > 0;
               n = plain.h()->bck->ownBase[n].prev) {
            a.push_back(plain.h()->bck->ownBase[n].transIdx);
          }
          for (int32_t n = b->newHeads[pe]; n > 0; n = b->ownBase[n].prev) {
            bb.push_back(b->ownBase[n].transIdx);
          }
          ASSERT_EQ(a, bb);
        }
        // Every alternative the backward search can reach is kept too.
        if (plain.h()->bck->active) {
          ASSERT_EQ(Reachable(plain.h()->bck), Reachable(b));
        }
      }
      if (plain.Final().active) {
        EXPECT_EQ(LatticePath(plain.h()), LatticePath(purged.h()));
      }
      EXPECT_LE(purged.h()->bck->result.nbUsed, plain.h()->bck->result.nbUsed);
    }
  }
}

TEST(VitHlstLattice, PrecompiledStatesRecordNoOwnNode) {
  // State 1 has an external node: entering it makes no own node and takes no
  // point number; purges never run.
  VitBckNode ext[3] = {};
  // External nodes have negative numbers counted back from the end of the array, which is why ext
  // + 3 is passed: -2 lands on ext[1]. The zeros leave states 0 and 2 with nodes of their own.
  int32_t etBack[3] = {0, -2, 0};
  Decoder d(BuildModel(3, SmallNet(), 3, 3), kWideFactor, 100);
  VitBckSetEtBack(d.h()->bck, etBack, ext + 3, 3);
  VitBckSetFreqPurgeNodes(d.h()->bck, 1);
  d.Start();
  VitBck* b = d.h()->bck;
  EXPECT_EQ(b->newHeads[d.h()->newMap[1]], -2);
  EXPECT_EQ(b->nbPointIds, 3u + 2u);  // external points, then state 0 and state 2
  d.Feed({{10, 5, 20}, {10, 30, 4}, {1, 2, 3}});
  EXPECT_EQ(b->newHeads[d.h()->newMap[1]], -2);
  // Still 0 after three frames even though a purge was asked for at every frame.
  EXPECT_EQ(b->lastPurgeFrame, 0u);
}

}  // namespace

namespace {

// Exact Viterbi over the whole state space (no pruning), empty transitions
// relaxed to a fixed point within each frame: the best full score at the
// final state.
int64_t ExactViterbi(const MkvDsc* m, const Costs& costs, int32_t startBeam) {
  // A quarter of the smallest value leaves room to add scores without overflow, and states holding
  // it are skipped anyway.
  const int64_t kNoPath = INT64_MIN / 4;
  std::vector<int64_t> cur(m->nbStates, kNoPath);
  // The same starting score as state 0 in the decoder, so that full scores compare directly.
  cur[0] = -startBeam;
  auto closure = [&](std::vector<int64_t>& v) {
    // Repeats until a pass changes nothing, which ends as long as no cycle of empty transitions
    // gains score.
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t s = 0; s < m->nbStates; ++s) {
        if (v[s] == kNoPath) continue;
        const MkvEtat& st = m->states[s];
        for (uint32_t t = st.firstEmptyTr; t < st.firstEmptyTr + st.nbEmptyTr; ++t) {
          int64_t sc = v[s] + m->trans[t].score;
          if (sc > v[m->trans[t].toState]) {
            v[m->trans[t].toState] = sc;
            changed = true;
          }
        }
      }
    }
  };
  closure(cur);
  for (const auto& c : costs) {
    // Starts afresh for each frame: a state that no acoustic transition reaches is gone until an
    // empty transition brings it back.
    std::vector<int64_t> next(m->nbStates, kNoPath);
    for (uint32_t s = 0; s < m->nbStates; ++s) {
      if (cur[s] == kNoPath) continue;
      const MkvEtat& st = m->states[s];
      for (uint32_t t = st.firstAcousTr; t < st.firstAcousTr + st.nbAcousTr; ++t) {
        const MkvTrans& tr = m->trans[t];
        int64_t sc = cur[s] + tr.score - c[tr.label] + m->pdfDsc->frameConst;
        if (sc > next[tr.toState]) next[tr.toState] = sc;
      }
    }
    closure(next);
    cur.swap(next);
  }
  return cur[m->nbStates - 1];
}

TEST(VitHlstDecode, ExampleCommandModelMatchesExactViterbi) {
  const std::string path = std::string(SPEECH_EXAMPLES_DIR) + "/models/chess.gkz";
  MkvDsc* m = MkvDscReadFromGkz(path.c_str());
  ASSERT_NE(m, nullptr) << path << " (built by the example_models target)";
  const uint32_t nbIn = m->coefDsc->nbIn;
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::vector<int16_t> raw(40 * nbIn);
  for (auto& v : raw) v = static_cast<int16_t>(noise(rng));

  // Reference costs of every pdf, frame by frame.
  CoefVar* cv = CoefVarAllocMemory(m->coefDsc);
  PdfVar* pv = PdfVarAllocMemory(m->pdfDsc, 1, 2);
  ASSERT_NE(cv, nullptr);
  ASSERT_NE(pv, nullptr);
  CoefVarNewRecognition(cv);
  PdfVarNewRecognition(pv);
  Costs costs;
  for (uint32_t f = 0; f < 40; ++f) {
    // The front end may take in a frame without giving coefficients, so costs can hold fewer than
    // 40 rows; the frame count below is checked against its size.
    if (CoefVarNewFrame(cv, &raw[f * nbIn]) == 0) continue;
    ASSERT_EQ(PdfVarInsertNewFrame(pv, cv->output), 1);
    int32_t* a = PdfVarScoresNewFrame(pv);
    std::vector<int32_t> fc(m->pdfDsc->nbPdf);
    for (uint32_t p = 0; p < fc.size(); ++p) fc[p] = a[p] > 0 ? a[p] : PdfVarScoreForPdf(pv, p);
    costs.push_back(fc);
  }
  PdfVarFreeMemory(pv);
  CoefVarFreeMemory(cv);

  // Scoring one frame at a time and in blocks of four must give the same result; the block size
  // just changes when frames are decoded.
  for (uint32_t block : {1u, 4u}) {
    SCOPED_TRACE(block);
    // The handle is made directly because Decoder would free the model, which both rounds share.
    VitHlst* h = VitHlstAllocMemoryExt(m, block, 2, 100, 10, 1);
    ASSERT_NE(h, nullptr);
    VitHeuConfigure(&h->heu, kWideFactor, 0, 2000000, m->pdfDsc->nbCoef);
    ASSERT_EQ(VitHlstAllocNodesBck(h, 200000), 200000u);
    VitHlstNewRecognition(h, 0, nullptr);
    const int32_t hb = -h->scoreOffset;
    for (uint32_t f = 0; f < 40; ++f) {
      if (CoefVarNewFrame(h->coefVar, &raw[f * nbIn]) != 0) {
        VitHlstNewFramePdfCoef(h, h->coefVar->output);
      }
    }
    // Decodes what is still waiting in the block, so that the final entry covers every frame
    // before it is read.
    while (PdfVarShiftLastFrames(h->pdfVar)) {
      while (const int32_t* a = PdfVarScoresNewFrame(h->pdfVar)) VitHlstDecodeFrame(h, a);
    }
    ASSERT_EQ(h->nbFramesDone, costs.size());
    uint32_t k = h->newMap[m->nbStates - 1];
    ASSERT_NE(k, 0u);
    const VitHlstEntry& e = h->newEntries[k];
    EXPECT_EQ(e.score + h->scoreOffset + h->constSum, ExactViterbi(m, costs, hb));
    VitBckResult* r = VitBckGetOneResult(h->bck, k, h->scoreOffset);
    EXPECT_NE(r->endNode, 0);
    EXPECT_EQ(r->score, e.score + h->scoreOffset);
    VitHlstFreeMemory(h);
  }
  MkvDscFreeMemory(m);
}

}  // namespace
