// Viterbi decoder on tiny hand-built models, checked against a brute-force
// search over every path: words, normalised score (Score) and full score
// (Gscore), exactly.
#include "dec/vit_hlst.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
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

constexpr int32_t kWideFactor = 100000;  // beam wide enough to prune nothing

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
  ~Decoder() {
    VitHlstFreeMemory(h_);
    MkvDscFreeMemory(m_);
  }
  VitHlst* h() { return h_; }
  const MkvDsc* model() { return m_; }

  void Start(const std::vector<uint32_t>& init = {}) {
    VitHlstNewRecognition(h_, static_cast<uint32_t>(init.size()), init.data());
    startBeam_ = -h_->scoreOffset;
  }
  void Feed(const Costs& costs) {
    for (const auto& c : costs) VitHlstDecodeFrame(h_, c.data());
  }
  int32_t startBeam() const { return startBeam_; }

  Outcome Final() { return At(m_->nbStates - 1); }
  Outcome At(uint32_t state) {
    Outcome o;
    uint32_t k = h_->newMap[state];
    if (k == 0) return o;
    const VitHlstEntry& e = h_->newEntries[k];
    o.active = true;
    o.score = e.score + h_->scoreOffset;
    o.gscore = o.score + h_->constSum;
    uint32_t n = VitPileGetNbMots(h_->pile, e.pileElem, nullptr);
    std::vector<uint32_t> vals(n);
    std::vector<int32_t> scores(n);
    VitPileGetNbMotsScore(h_->pile, e.pileElem, vals.data(), scores.data());
    for (uint32_t i = 0; i < n; ++i) {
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

int64_t ConstSum(const MkvDsc* m, const Costs& costs) {
  int64_t s = 0;
  for (const auto& c : costs) s += m->pdfDsc->frameConst - c[0];
  return s;
}

// Three states, two words: 0 -w1-> 1 or 0 -w2-> 2, state 2 final.
std::vector<Tr> SmallNet() {
  return {
      {0, 1, 1, -5, true},  {0, 2, 2, -9, true},  {1, 1, 1, -1, false},
      {1, 2, 2, -3, false}, {2, 2, 0, -2, false},
  };
}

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
  EXPECT_EQ(o.score, o.gscore - (7 - 10) * 2);
  EXPECT_EQ(o.words, std::vector<uint32_t>{1});
}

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
    EXPECT_EQ(d.h()->nbNew - 1, c.entries);
    EXPECT_EQ(d.h()->newEntries[1].state, 0u);
    Outcome s0 = d.At(0);
    EXPECT_EQ(s0.score, -d.startBeam());
    for (uint32_t s : c.init) {
      if (s != 0) {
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
  ASSERT_GT(head, 0);
  EXPECT_EQ(b->ownBase[head].transIdx, 1u);
  EXPECT_EQ(b->ownBase[head].score, d.startBeam());
}

// Random small models: acoustic self-loops and forward transitions, empty
// transitions forward and (with a negative score) backward.
MkvDsc* RandomModel(std::mt19937& rng, uint32_t& nbPdf, bool wordOnTrans0) {
  std::uniform_int_distribution<int> pick(0, 99);
  uint32_t n = 2 + rng() % 4;
  nbPdf = 1 + rng() % 4;
  const uint32_t nbWords = 4;
  std::vector<Tr> t;
  for (uint32_t s = 0; s < n; ++s) {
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
        t.push_back({d, s, static_cast<uint32_t>(rng() % nbWords),
                     -20 - static_cast<int32_t>(rng() % 20), true});
      }
    }
  }
  if (wordOnTrans0) t.insert(t.begin(), Tr{0, 1, 1 + static_cast<uint32_t>(rng() % 3), -1, true});
  return BuildModel(n, t, nbPdf, nbWords, static_cast<int32_t>(rng() % 50));
}

Costs RandomCosts(std::mt19937& rng, uint32_t frames, uint32_t nbPdf) {
  Costs c(frames, std::vector<int32_t>(nbPdf));
  for (auto& f : c) {
    for (auto& v : f) v = 1 + static_cast<int32_t>(rng() % 200);
  }
  return c;
}

TEST(VitHlstDecode, RandomModelsMatchBruteForce) {
  std::mt19937 rng(12345);
  int compared = 0;
  for (int iter = 0; iter < 800; ++iter) {
    SCOPED_TRACE(iter);
    uint32_t nbPdf = 0;
    MkvDsc* m = RandomModel(rng, nbPdf, iter % 3 == 0);
    const uint32_t frames = 1 + rng() % 5;
    Costs costs = RandomCosts(rng, frames, nbPdf);
    std::vector<uint32_t> init;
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
      EXPECT_TRUE(bf.best().words.count(o.words)) << "words of no best path";
    }
    if (nodes != 0) {
      VitBckResult* r = VitBckGetOneResult(d.h()->bck, d.h()->newMap[d.model()->nbStates - 1],
                                           d.h()->scoreOffset);
      ASSERT_NE(r->endNode, 0);
      EXPECT_EQ(r->score, o.score);
      // The lattice path carries the words of the decoder's path and one
      // acoustic node per frame.
      std::vector<uint32_t> words;
      uint32_t acoustic = 0;
      for (int32_t n = r->endNode; n != 0; n = r->ownNodes[n].prev) {
        uint32_t t = r->ownNodes[n].transIdx;
        if (r->ownNodes[n].prev == 0) break;  // start node of state 0
        if (t >= d.model()->nbEmptyTrans) {
          ++acoustic;
        } else if (d.model()->trans[t].label != 0) {
          words.insert(words.begin(), d.model()->trans[t].label);
        }
      }
      if (init.empty()) {
        EXPECT_EQ(acoustic, frames);
        EXPECT_EQ(words, o.words);
      }
    }
  }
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
  EXPECT_EQ(VitHlstSetMskNumMot(d.h(), 0), 0xFFFFFFFFu);
  EXPECT_EQ(VitHlstSetMskNumMot(d.h(), 1), 3u);  // nbEmptyTrans = 2
  d.Start();
  d.Feed(costs);
  marked = d.Final();
  ASSERT_TRUE(plain.active);
  EXPECT_EQ(plain.words, (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(marked.words, plain.words);
  EXPECT_EQ(marked.gscore, plain.gscore);
  EXPECT_EQ(marked.wordFrames, (std::vector<uint32_t>{0, 2}));
  // Full score at the end of the first word: -HeurisBeam - 3.
  EXPECT_EQ(marked.wordScores[0], -d.startBeam() - 3);
}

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
  Decoder d(BuildModel(6, t, 1, 3), kWideFactor, 100);
  d.Start();
  d.Feed({{10}});
  EXPECT_EQ(d.h()->bestState, 4u);
  EXPECT_EQ(d.h()->newEntries[1].state, 3u);
  d.Feed({{10}});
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
  EXPECT_EQ(o.score, -d.startBeam() - 4);
  EXPECT_EQ(o.words, (std::vector<uint32_t>{1, 2}));
}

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
  EXPECT_EQ(d.At(a1 + n - 1).score, -d.startBeam() - 1);
  EXPECT_EQ(d.Final().words, std::vector<uint32_t>{1});
}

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
  d.h()->pile->maxCapacity = 2;  // root and one element; no growth
  d.Start();
  d.Feed({{1}, {1}});
  EXPECT_EQ(VitPileIsOk(d.h()->pile), 0u);
  Outcome o = d.Final();
  EXPECT_TRUE(o.active);
  EXPECT_LT(o.words.size(), 3u);
}

TEST(VitHlstDecode, BeamDecidesWhichBranchSurvives) {
  // State 1 lies 300 below the best at frame 0.
  struct Case {
    const char* name;
    int32_t factor;
    int32_t maxActive;
    bool createdAtStart;
    bool activeAfterFrame1;
  } cases[] = {
      {"outside the beam: never created", 100, 2000000, false, false},
      {"inside the beam: kept", 400, 2000000, true, true},
      {"maximum of one entry narrows the next frame's beam", 400, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Tr> t = {{0, 1, 0, -300, true}, {0, 2, 0, 0, true},  {1, 3, 0, 0, true},
                         {2, 3, 0, 0, true},    {1, 1, 0, 0, false}, {2, 2, 0, 0, false}};
    Decoder d(BuildModel(4, t, 1, 1), c.factor);
    VitHeuConfigure(&d.h()->heu, c.factor, 0, c.maxActive, 1);
    d.Start();
    EXPECT_EQ(d.h()->newMap[1] != 0, c.createdAtStart);
    d.Feed({{1}});
    EXPECT_EQ(d.h()->newMap[1] != 0, c.activeAfterFrame1);
    EXPECT_NE(d.h()->newMap[2], 0u);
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
    ASSERT_EQ(PdfVarInsertNewFrame(pv, &c), 1);
    int32_t* a = PdfVarScoresNewFrame(pv);
    ASSERT_NE(a, nullptr);
    std::vector<int32_t> f(3);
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
  EXPECT_EQ(h->nbFramesDone, coefs.size() - 3);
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

TEST(VitHlstLattice, NodeAllocation) {
  EXPECT_EQ(VitHlstAllocNodesBck(nullptr, 10), 0u);
  Decoder d(BuildModel(3, SmallNet(), 3, 3));
  EXPECT_EQ(VitHlstAllocNodesBck(d.h(), 0), 0u);
  EXPECT_EQ(VitHlstAllocNodesBck(d.h(), 500), 500u);
  EXPECT_EQ(d.h()->bck->nbSlots, 4u);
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
  EXPECT_EQ(d.Final().gscore, bf.best().score);
  VitBckResult* r = VitBckGetOneResult(d.h()->bck, d.h()->newMap[2], d.h()->scoreOffset);
  EXPECT_EQ(r->endNode, 0);
  EXPECT_EQ(r->score, 0);
  EXPECT_EQ(r->nbPoints, 0u);
  EXPECT_GT(r->maxUsed, 0u);
  EXPECT_LE(r->maxUsed, 12u);
  // A new record switches it on again.
  d.Start();
  EXPECT_EQ(d.h()->bck->active, 1u);
}

TEST(VitHlstLattice, RunsOutOfFrameRecordsAtFrame4999) {
  std::vector<Tr> t = {{0, 1, 0, 0, true}, {1, 1, 0, -1, false}};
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
  for (int32_t n = r->endNode; n > 0; n = r->ownNodes[n].prev) {
    path.insert(path.begin(), r->ownNodes[n].transIdx);
  }
  return path;
}

TEST(VitHlstLattice, PurgeKeepsEveryLivePath) {
  struct Case {
    const char* name;
    uint32_t maxNodesByState;
  } cases[] = {{"all alternatives", 0}, {"one node per state", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
          ASSERT_LT(b->ownBase[n].pointId, b->nbPointIds);
          ASSERT_LT(b->ownBase[n].prev, static_cast<int32_t>(b->result.nbUsed));
        }
        // Every current entry keeps its best path.
        for (uint32_t e = 1; e < plain.h()->nbNew; ++e) {
          uint32_t st = plain.h()->newEntries[e].state;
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
  EXPECT_EQ(b->lastPurgeFrame, 0u);
}

}  // namespace

namespace {

// Exact Viterbi over the whole state space (no pruning), empty transitions
// relaxed to a fixed point within each frame: the best full score at the
// final state.
int64_t ExactViterbi(const MkvDsc* m, const Costs& costs, int32_t startBeam) {
  const int64_t kNoPath = INT64_MIN / 4;
  std::vector<int64_t> cur(m->nbStates, kNoPath);
  cur[0] = -startBeam;
  auto closure = [&](std::vector<int64_t>& v) {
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
    if (CoefVarNewFrame(cv, &raw[f * nbIn]) == 0) continue;
    ASSERT_EQ(PdfVarInsertNewFrame(pv, cv->output), 1);
    int32_t* a = PdfVarScoresNewFrame(pv);
    std::vector<int32_t> fc(m->pdfDsc->nbPdf);
    for (uint32_t p = 0; p < fc.size(); ++p) fc[p] = a[p] > 0 ? a[p] : PdfVarScoreForPdf(pv, p);
    costs.push_back(fc);
  }
  PdfVarFreeMemory(pv);
  CoefVarFreeMemory(cv);

  for (uint32_t block : {1u, 4u}) {
    SCOPED_TRACE(block);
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
