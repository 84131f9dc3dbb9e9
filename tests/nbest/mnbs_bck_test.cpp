// The N-best search over lattices that the decoder builds from small random
// and hand-built models, against a brute-force enumeration of every complete
// path: the N best distinct word sequences with their scores, without and
// with a syntax, supervised, with delta bounds that cut paths, and the
// alignments taken inside the new-solution callback.
#include "nbest/mnbs_bck.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <set>

#include "nbest/internal/mnbs_bck_internal.h"
#include "nbest_test_support.h"
#include "support/run_process.h"
#include "toolkit/heap.h"

namespace {

using nbtest::Costs;
using nbtest::Options;
using nbtest::Ranked;
using nbtest::SearchRun;
using nbtest::Tr;
using vittest::BuildModel;

constexpr int32_t kWorstInit = -1073741823;

int64_t Bound(int32_t deltaMax, uint32_t frames) {
  int64_t b = -static_cast<int64_t>(deltaMax) * frames;
  return b < kWorstInit ? kWorstInit : b;
}

// The sequences the search may give, best first: accepted by the syntax
// (when there is one) and with a delta strictly above the bound.
std::vector<Ranked> Eligible(const std::vector<Ranked>& all, const Options& opt, uint32_t frames,
                             const std::set<std::vector<uint32_t>>* sentences = nullptr) {
  std::vector<Ranked> r;
  if (all.empty()) return r;
  const int64_t best = all.front().score;
  nbtest::TestSyntax sx;
  for (const Ranked& x : all) {
    if (opt.network && !sx.Accepts(x.words)) continue;
    if (sentences != nullptr && sentences->count(x.words) == 0) continue;
    if (x.score - best <= Bound(opt.deltaMax, frames)) continue;
    r.push_back(x);
  }
  return r;
}

// Checks that the solutions are the best distinct sequences of `expected`
// (first the reference when supervised), with their exact scores.
void ExpectBest(const SearchRun& run, const std::vector<Ranked>& expected, const Options& opt) {
  std::map<std::vector<uint32_t>, int64_t> score;
  for (const Ranked& x : expected) score[x.words] = x.score;
  std::vector<int64_t> want;
  size_t first = 0;
  if (opt.supervised) {
    ASSERT_FALSE(run.sols.empty());
    EXPECT_EQ(run.sols[0].words, opt.ref);
    EXPECT_EQ(run.sols[0].isRef, 1);
    EXPECT_EQ(run.sols[0].score, score.at(opt.ref));
    first = 1;
    for (const Ranked& x : expected) {
      if (x.words != opt.ref) want.push_back(x.score);
    }
  } else {
    for (const Ranked& x : expected) want.push_back(x.score);
  }
  const size_t n = std::min<size_t>(opt.n, want.size() + first);
  ASSERT_EQ(run.sols.size(), n);
  EXPECT_EQ(run.res.nbSolutions, n);
  std::set<std::vector<uint32_t>> seen;
  for (size_t i = first; i < n; ++i) {
    SCOPED_TRACE(i);
    const nbtest::Sol& s = run.sols[i];
    EXPECT_TRUE(seen.insert(s.words).second) << "duplicate sequence";
    ASSERT_TRUE(score.count(s.words) != 0) << "sequence not among the complete paths";
    EXPECT_EQ(s.score, score.at(s.words));
    EXPECT_EQ(s.score, want[i - first]);
    EXPECT_EQ(s.isRef, opt.supervised || !s.words.empty() ? 0 : 1);
  }
}

// The alignment of a solution is a path of the model from state 0 to the
// final state over every frame, carrying the solution's words, and its
// full scores end with the solution's full score.
void ExpectAlignment(const MkvDsc* m, const Costs& costs, const SearchRun& run,
                     const nbtest::Sol& s) {
  ASSERT_EQ(s.alignCount, s.trans.size());
  uint32_t state = 0;
  uint32_t frame = 0;
  int64_t full = -run.startBeam;
  std::vector<uint32_t> words;
  std::vector<uint32_t> acoustic;
  for (size_t i = 0; i < s.trans.size(); ++i) {
    const MkvTrans& tr = m->trans[s.trans[i]];
    ASSERT_EQ(tr.fromState, state) << i;
    state = tr.toState;
    full += tr.score;
    if (s.trans[i] < m->nbEmptyTrans) {
      if (tr.label != 0) words.push_back(tr.label);
    } else {
      full += m->pdfDsc->frameConst - costs[frame][tr.label];
      acoustic.push_back(s.trans[i]);
      ++frame;
    }
    EXPECT_EQ(s.frames[i], frame) << i;
    EXPECT_LE(s.alignScore[i], 0) << i;
  }
  EXPECT_EQ(state, m->nbStates - 1);
  EXPECT_EQ(frame, costs.size());
  EXPECT_EQ(words, s.words);
  EXPECT_EQ(full, s.score + run.constSum);
  if (!s.global.empty()) {
    EXPECT_EQ(s.global.back(), s.score + run.constSum);
  }
  EXPECT_EQ(s.acoustic, acoustic);
  EXPECT_EQ(s.acousticCount, acoustic.size());
}

struct Model {
  uint32_t nbStates;
  uint32_t nbPdf;
  std::vector<Tr> trans;
  Costs costs;
};

Model RandomModel(std::mt19937& rng) {
  Model md;
  md.nbStates = 4 + static_cast<uint32_t>(rng() % 4);
  md.nbPdf = 1 + static_cast<uint32_t>(rng() % 3);
  md.trans = nbtest::ForwardTransitions(rng, md.nbStates, md.nbPdf, 5);
  // Parallel words on some word transitions: more distinct sequences.
  const size_t count = md.trans.size();
  for (size_t i = 0; i < count; ++i) {
    const Tr t = md.trans[i];
    if (t.empty && t.label != 0 && rng() % 2 == 0) {
      md.trans.push_back({t.from, t.to, 1 + (t.label + static_cast<uint32_t>(rng() % 3)) % 4,
                          t.score - static_cast<int32_t>(rng() % 7), true});
    }
  }
  md.costs = vitres::RandomCosts(rng, 1 + static_cast<uint32_t>(rng() % 5), md.nbPdf);
  return md;
}

SearchRun Search(const Model& md, const Options& opt) {
  MkvDsc* m = BuildModel(md.nbStates, md.trans, md.nbPdf, 5, 3);
  return nbtest::DecodeAndSearch(m, {}, md.costs, opt);
}

std::vector<Ranked> Enumerate(const Model& md, const SearchRun& run) {
  MkvDsc* m = BuildModel(md.nbStates, md.trans, md.nbPdf, 5, 3);
  nbtest::Enumerator e(m, md.costs, run.startBeam);
  std::vector<Ranked> r = nbtest::Rank(e.best(), run.constSum);
  MkvDscFreeMemory(m);
  return r;
}

TEST(BckA, RandomLatticesAgainstEveryPath) {
  std::mt19937 rng(7);
  int searched = 0;
  int cut = 0;
  int several = 0;
  for (int iter = 0; iter < 400; ++iter) {
    SCOPED_TRACE(iter);
    Model md = RandomModel(rng);
    Options base;
    SearchRun probe = Search(md, base);
    std::vector<Ranked> all = Enumerate(md, probe);
    ASSERT_EQ(probe.found, !all.empty());
    if (!probe.found) continue;
    EXPECT_EQ(probe.latticeScore, all.front().score);
    ++searched;
    if (all.size() >= 5) ++several;
    struct Case {
      const char* name;
      uint32_t n;
      bool network;
      int32_t deltaMax;
    } cases[] = {
        {"N=1", 1, false, 536870},
        {"N=2", 2, false, 536870},
        {"N=3", 3, false, 536870},
        {"N=5", 5, false, 536870},
        {"N=5 syntax", 5, true, 536870},
        {"N=2 syntax", 2, true, 536870},
        {"N=5 delta 20", 5, false, 20},
        {"N=5 delta 5", 5, false, 5},
        {"N=3 syntax delta 20", 3, true, 20},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Options opt;
      opt.n = c.n;
      opt.network = c.network;
      opt.deltaMax = c.deltaMax;
      SearchRun run = Search(md, opt);
      std::vector<Ranked> expected = Eligible(all, opt, run.frames);
      if (expected.size() < Eligible(all, Options{}, run.frames).size() && !c.network) ++cut;
      ExpectBest(run, expected, opt);
      EXPECT_EQ(run.res.bestScore, probe.latticeScore);
      MkvDsc* m = BuildModel(md.nbStates, md.trans, md.nbPdf, 5, 3);
      for (const nbtest::Sol& s : run.sols) ExpectAlignment(m, md.costs, run, s);
      MkvDscFreeMemory(m);
    }
    // Supervised: a reference that is not the best comes out first.
    if (all.size() >= 2) {
      for (bool network : {false, true}) {
        SCOPED_TRACE(network ? "supervised syntax" : "supervised");
        Options opt;
        opt.n = 3;
        opt.network = network;
        std::vector<Ranked> expected = Eligible(all, opt, probe.frames);
        if (expected.size() < 2 || expected.back().words.empty()) continue;
        opt.ref = expected.back().words;
        opt.supervised = true;
        SearchRun run = Search(md, opt);
        ExpectBest(run, expected, opt);
      }
    }
  }
  EXPECT_GT(searched, 250);
  EXPECT_GT(several, 80);
  EXPECT_GT(cut, 50);
}

TEST(BckA, SupervisedWithoutTheReferenceGivesNothing) {
  // One word per path: a reference of two words is never read whole.
  Model md = {3,
              1,
              {{0, 1, 1, -2, true}, {0, 1, 2, -3, true}, {1, 1, 0, 0, false}, {1, 2, 0, 0, true}},
              {{5}, {7}}};
  Options opt;
  opt.ref = {1, 2};
  opt.supervised = true;
  SearchRun run = Search(md, opt);
  EXPECT_TRUE(run.found);
  EXPECT_TRUE(run.sols.empty());
  EXPECT_EQ(run.res.nbSolutions, 0u);
  // Not supervised, the same reference changes nothing.
  opt.supervised = false;
  SearchRun plain = Search(md, opt);
  ASSERT_EQ(plain.sols.size(), 2u);
  EXPECT_EQ(plain.sols[0].words, std::vector<uint32_t>{1});
  EXPECT_EQ(plain.sols[1].words, std::vector<uint32_t>{2});
  EXPECT_EQ(plain.sols[0].score - plain.sols[1].score, 1);
}

TEST(BckA, CallbackEndsTheSearchAndLimits) {
  Model md = {3,
              1,
              {{0, 1, 1, -2, true},
               {0, 1, 2, -3, true},
               {0, 1, 4, -4, true},
               {1, 1, 0, 0, false},
               {1, 2, 0, 0, true}},
              {{5}, {7}, {2}}};
  struct Case {
    const char* name;
    uint32_t stopAfter;
    uint32_t maxNodes;
    uint32_t n;
    size_t sols;
  } cases[] = {
      {"callback returns none", 2, 200000, 5, 2},
      {"no node at all", 0, 0, 5, 0},
      {"a few nodes", 0, 3, 5, 0},
      {"nothing asked", 0, 200000, 0, 0},
      {"all three", 0, 200000, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opt;
    opt.stopAfter = c.stopAfter;
    opt.maxNodes = c.maxNodes;
    opt.n = c.n;
    SearchRun run = Search(md, opt);
    EXPECT_EQ(run.sols.size(), c.sols);
    EXPECT_EQ(run.res.nbSolutions, c.sols);
    EXPECT_LE(run.res.nbNodes, c.maxNodes);
  }
}

TEST(BckA, AlignmentStoresAtMostTheCallersRoom) {
  Model md = {3,
              2,
              {{0, 1, 1, -2, true}, {1, 1, 0, 0, false}, {1, 2, 1, 0, false}},
              {{5, 1}, {7, 2}, {2, 9}, {3, 3}}};
  for (uint32_t room : {0u, 1u, 3u, 100u}) {
    SCOPED_TRACE(room);
    Options opt;
    opt.n = 1;
    opt.alignMax = room;
    SearchRun run = Search(md, opt);
    ASSERT_EQ(run.sols.size(), 1u);
    const nbtest::Sol& s = run.sols[0];
    EXPECT_EQ(s.alignCount, 5u);  // the word, then four frames
    EXPECT_EQ(s.trans.size(), std::min(room, 5u));
    EXPECT_EQ(s.acousticCount, 4u);
    EXPECT_EQ(s.acoustic.size(), std::min(room, 4u));
  }
}

TEST(BckA, NodeRecordStartsWithItsSixWords) {
  // Delta, lattice node, trie node, next, parent, lattice step, in that
  // order; the words the search keeps besides follow them.
  const size_t at[] = {offsetof(BckNoeud, delta),   offsetof(BckNoeud, bckNode),
                       offsetof(BckNoeud, synt),    offsetof(BckNoeud, next),
                       offsetof(BckNoeud, parent),  offsetof(BckNoeud, step),
                       offsetof(BckNoeud, atStart), offsetof(BckNoeud, num)};
  EXPECT_EQ(at[0], 0u);
  for (size_t k = 1; k < std::size(at); ++k) EXPECT_LT(at[k - 1], at[k]) << k;
}

TEST(BckA, Orderings) {
  BckSyntNode chain = {0, -1, nullptr, nullptr, nullptr, nullptr};
  BckSyntNode done = {0, 0, nullptr, nullptr, nullptr, nullptr};
  BckSyntNode other = {0, 4, nullptr, nullptr, nullptr, nullptr};
  BckNoeud a = {-5, nullptr, &chain, nullptr, nullptr, nullptr, 0, -1};
  BckNoeud stranded = {0, nullptr, &chain, nullptr, nullptr, nullptr, 1, -1};
  BckNoeud complete = {-9, nullptr, &done, nullptr, nullptr, nullptr, 1, 0};
  BckNoeud free = {0, nullptr, &other, nullptr, nullptr, nullptr, 0, 4};
  BckNoeud worse = {-7, nullptr, &chain, nullptr, nullptr, nullptr, 0, -1};
  EXPECT_GT(CompareNoeud(&free, &a), 0);
  EXPECT_EQ(CompareNoeud(&free, &stranded), 0);
  EXPECT_GT(CompareNoeudAppr(&a, &stranded), 0);
  EXPECT_GT(CompareNoeudAppr(&complete, &stranded), 0);
  EXPECT_GT(CompareNoeudAppr(&stranded, &free), 0);
  EXPECT_GT(CompareNoeudAppr(&a, &worse), 0);
  EXPECT_GT(CompareNoeudAppr(&a, &free), 0);
}

TEST(BckA, OpenListCapacityAndGrowth) {
  struct Case {
    uint32_t n;
    uint32_t capacity;
  } cases[] = {{1, 1000}, {10, 1000}, {11, 1100}, {249, 24900}, {250, 25000}, {0xFFFFFFFFu, 25000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    BckA* ctx = BckAInit(nullptr, 5000);
    BckSyntNode root = {0, 0, nullptr, nullptr, nullptr, nullptr};
    VitBckResult lattice = {};
    // An end node of 0: the initial node stands on nothing and is recycled.
    BckAResult r = BckACalcul(ctx, &lattice, &root, 0, c.n, 0);
    EXPECT_EQ(r.nbSolutions, 0u);
    EXPECT_EQ(ctx->openCapacity, c.capacity);
    ASSERT_NE(ctx->open, nullptr);
    // Filling the open list grows it by its capacity.
    ctx->open->count = ctx->open->capacity;
    ctx->open->rootValid = 1;
    EXPECT_EQ(TstMemoryOk(ctx), 1);
    EXPECT_EQ(ctx->open->capacity, 2 * c.capacity);
    // A growth that cannot be made frees the list and leaves no pointer to
    // it; the next search makes a new one.
    ctx->open->count = ctx->open->capacity;
    ctx->openCapacity = 0xFFFFFFFFu;
    EXPECT_EQ(TstMemoryOk(ctx), 0);
    EXPECT_EQ(ctx->open, nullptr);
    r = BckACalcul(ctx, &lattice, &root, 0, c.n, 0);
    EXPECT_EQ(r.nbSolutions, 0u);
    ASSERT_NE(ctx->open, nullptr);
    BckAFree(ctx);
  }
}

}  // namespace

namespace {

// Same solutions: the same scores in order, the same sequences above the
// last score (sequences tied at the last score may be chosen either way),
// and no sequence twice.
void ExpectSameSolutions(const SearchRun& on, const SearchRun& off) {
  ASSERT_EQ(on.sols.size(), off.sols.size());
  std::set<std::vector<uint32_t>> a;
  std::set<std::vector<uint32_t>> b;
  for (size_t i = 0; i < on.sols.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(on.sols[i].score, off.sols[i].score);
    EXPECT_TRUE(a.insert(on.sols[i].words).second) << "duplicate with the table";
    EXPECT_TRUE(b.insert(off.sols[i].words).second) << "duplicate without the table";
  }
  if (on.sols.empty()) return;
  const int32_t last = on.sols.back().score;
  for (size_t i = 0; i < on.sols.size(); ++i) {
    if (on.sols[i].score == last) continue;
    EXPECT_TRUE(b.count(on.sols[i].words) != 0) << i;
  }
}

struct Variant {
  std::vector<Tr> trans;
  std::vector<uint32_t> classes;
  std::vector<uint32_t> init;
};

// Random models of five kinds: plain; two classes entered from state 0, the
// first selected; state 0 with acoustic transitions; a class entered at
// state 0; a final state reached after a single word history.
Variant RandomVariant(std::mt19937& rng, int kind, uint32_t n, uint32_t nbPdf) {
  Variant v;
  v.trans = vitres::RandomTransitions(rng, n, nbPdf, 4);
  switch (kind) {
    case 1:
      v.classes = {1, 2};
      v.init = {1};
      v.trans.push_back({0, 1, 0, -1, true});
      v.trans.push_back({0, 2, 1 + static_cast<uint32_t>(rng() % 3), -1, true});
      break;
    case 2:
    case 3:
      for (uint32_t d = 0; d < n; ++d) {
        if (rng() % 2 == 0) {
          v.trans.push_back({0, d, static_cast<uint32_t>(rng() % nbPdf),
                             -static_cast<int32_t>(rng() % 20), false});
        }
      }
      v.trans.push_back({0, 1, static_cast<uint32_t>(rng() % nbPdf), -3, false});
      if (kind == 3) {
        v.classes = {0, 1};
        v.init = {0};
      }
      break;
    case 4: {
      // One word, then acoustic transitions only.
      v.trans.clear();
      v.trans.push_back({0, 1, 1 + static_cast<uint32_t>(rng() % 3), -2, true});
      for (uint32_t s = 1; s < n; ++s) {
        for (uint32_t d = s; d < n; ++d) {
          if (d == s || d == s + 1 || rng() % 3 == 0) {
            v.trans.push_back({s, d, static_cast<uint32_t>(rng() % nbPdf),
                               -static_cast<int32_t>(rng() % 30), false});
          }
        }
      }
      break;
    }
    default:
      break;
  }
  return v;
}

TEST(BckA, PrecompiledBackTrackingChangesNoResult) {
  std::mt19937 rng(99);
  int compared[5] = {0, 0, 0, 0, 0};
  int finalPre = 0;
  for (int iter = 0; iter < 500; ++iter) {
    SCOPED_TRACE(iter);
    const int kind = iter % 5;
    SCOPED_TRACE("kind " + std::to_string(kind));
    const uint32_t n = 3 + static_cast<uint32_t>(rng() % 5);
    const uint32_t nbPdf = 1 + static_cast<uint32_t>(rng() % 3);
    Variant v = RandomVariant(rng, kind, n, nbPdf);
    Costs costs = vitres::RandomCosts(rng, 1 + static_cast<uint32_t>(rng() % 6), nbPdf);
    Options opt;
    opt.n = 5;
    SearchRun runs[2];
    for (int on = 0; on < 2; ++on) {
      MkvDsc* m = BuildModel(n, v.trans, nbPdf, 4, 3);
      if (!v.classes.empty()) vitres::AddClasses(m, v.classes);
      opt.precompiled = on == 1;
      runs[on] = nbtest::DecodeAndSearch(m, v.init, costs, opt);
    }
    const SearchRun& off = runs[0];
    const SearchRun& on = runs[1];
    ASSERT_EQ(on.found, off.found);
    if (!off.found) continue;
    ++compared[kind];
    if (on.finalPrecomputed) ++finalPre;
    EXPECT_EQ(on.latticeWords, off.latticeWords);
    EXPECT_EQ(on.latticeScore, off.latticeScore);
    ExpectSameSolutions(on, off);
  }
  for (int k = 0; k < 5; ++k) EXPECT_GT(compared[k], 30) << k;
  EXPECT_EQ(finalPre, 0);
}

// Equal-rank nodes that skip the heap give the results of the plain order
// of the open list: the same scores in order, the same sequences above the
// last one, the reference first when supervised, with and without the table, a syntax,
// supervision and delta bounds.
TEST(BckA, TiesOutsideTheHeapGiveThePlainOrdersResults) {
  std::mt19937 rng(5);
  int compared = 0;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    const int kind = iter % 5;
    const uint32_t n = 3 + static_cast<uint32_t>(rng() % 5);
    const uint32_t nbPdf = 1 + static_cast<uint32_t>(rng() % 2);
    Variant v = RandomVariant(rng, kind, n, nbPdf);
    // Equal costs everywhere in some utterances: many equal deltas.
    Costs costs = vitres::RandomCosts(rng, 1 + static_cast<uint32_t>(rng() % 6), nbPdf);
    if (iter % 3 == 0) {
      for (auto& frame : costs) std::fill(frame.begin(), frame.end(), 3);
    }
    struct Case {
      const char* name;
      uint32_t n;
      bool network;
      bool supervised;
      int32_t deltaMax;
      bool precompiled;
    } cases[] = {
        {"N=1", 1, false, false, 536870, false},
        {"N=10", 10, false, false, 536870, false},
        {"N=10 table", 10, false, false, 536870, true},
        {"N=10 syntax", 10, true, false, 536870, false},
        {"N=10 syntax table", 10, true, false, 536870, true},
        {"N=10 delta 4", 10, false, false, 4, false},
        {"N=4 supervised", 4, false, true, 536870, false},
        {"N=4 supervised syntax table", 4, true, true, 536870, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Options opt;
      opt.n = c.n;
      opt.network = c.network;
      opt.deltaMax = c.deltaMax;
      opt.precompiled = c.precompiled;
      if (c.supervised) {
        // The reference: the last solution of a plain search.
        Options probe = opt;
        MkvDsc* m = BuildModel(n, v.trans, nbPdf, 4, 3);
        if (!v.classes.empty()) vitres::AddClasses(m, v.classes);
        SearchRun first = nbtest::DecodeAndSearch(m, v.init, costs, probe);
        if (first.sols.empty() || first.sols.back().words.empty()) continue;
        opt.ref = first.sols.back().words;
        opt.supervised = true;
      }
      SearchRun runs[2];
      for (int plain = 0; plain < 2; ++plain) {
        MkvDsc* m = BuildModel(n, v.trans, nbPdf, 4, 3);
        if (!v.classes.empty()) vitres::AddClasses(m, v.classes);
        opt.plainOrder = plain == 1;
        runs[plain] = nbtest::DecodeAndSearch(m, v.init, costs, opt);
      }
      ExpectSameSolutions(runs[0], runs[1]);
      EXPECT_EQ(runs[0].res.nbSolutions, runs[1].res.nbSolutions);
      EXPECT_EQ(runs[0].res.bestScore, runs[1].res.bestScore);
      if (c.supervised && !runs[1].sols.empty()) {
        EXPECT_EQ(runs[0].sols[0].words, opt.ref);
        EXPECT_EQ(runs[0].sols[0].isRef, 1);
        EXPECT_EQ(runs[1].sols[0].isRef, 1);
      }
      if (!runs[1].sols.empty()) ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
}

TEST(BckA, OneSequenceOverTwoStartNodesComesOutOnce) {
  // Two classes (entries 1 and 2) that share the word 1: class 1 leads into
  // class 2. With the table, state 2 is ambiguous and its paths end on two
  // external start nodes (state 0's, through 0 -> 2, and the root, through
  // the history of state 1): one sequence, one solution.
  const std::vector<Tr> t = {{0, 1, 0, -1, true}, {0, 2, 0, -2, true}, {1, 2, 0, -4, true},
                             {2, 3, 1, -1, true}, {3, 3, 0, 0, false}, {3, 4, 0, -1, false},
                             {4, 4, 1, 0, false}, {0, 4, 2, -90, true}};
  for (bool precompiled : {false, true}) {
    SCOPED_TRACE(precompiled);
    MkvDsc* m = BuildModel(5, t, 2, 4, 3);
    vitres::AddClasses(m, {1, 2});
    Options opt;
    opt.n = 5;
    opt.precompiled = precompiled;
    SearchRun run = nbtest::DecodeAndSearch(m, {}, {{3, 8}, {6, 2}, {9, 1}}, opt);
    ASSERT_TRUE(run.found);
    ASSERT_EQ(run.sols.size(), 2u);
    EXPECT_EQ(run.sols[0].words, std::vector<uint32_t>{1});
    EXPECT_EQ(run.sols[1].words, std::vector<uint32_t>{2});
    EXPECT_EQ(run.sols[0].score, run.latticeScore);
  }
}

TEST(BckA, RandomLatticesThroughASyntaxNetwork) {
  // Sentences of the network (words w1 .. w4 of the test models), read
  // backward by the search; w4 is in no sentence, so the network forbids it.
  const std::set<std::vector<uint32_t>> sentences = {{1},    {2},       {1, 2},
                                                     {2, 1}, {3, 1, 2}, {2, 2, 3}};
  testsupport::TempDir dir;
  const std::string path = dir.File("net.seq");
  testsupport::WriteFile(path, "w1\nw2\nw1 w2\nw2 w1\nw3 w1 w2\nw2 w2 w3\n");
  char err[1024] = "";
  fsn* net = fsn_alloc(err);
  ASSERT_NE(net, nullptr);
  testing::internal::CaptureStderr();  // the loading message
  ASSERT_EQ(fsn_load(net, path.c_str(), err), 0) << err;
  testing::internal::GetCapturedStderr();
  const char* names[] = {nullptr, "w1", "w2", "w3", "w4"};
  ASSERT_EQ(fsn_prepvoc(net, 5, names, err), 0) << err;
  std::mt19937 rng(31);
  int searched = 0;
  int withTwo = 0;
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    Model md = RandomModel(rng);
    SearchRun probe = Search(md, Options{});
    if (!probe.found) continue;
    std::vector<Ranked> all = Enumerate(md, probe);
    for (uint32_t n : {1u, 3u, 5u}) {
      SCOPED_TRACE(n);
      Options opt;
      opt.n = n;
      opt.net = net;
      SearchRun run = Search(md, opt);
      std::vector<Ranked> expected = Eligible(all, opt, run.frames, &sentences);
      ExpectBest(run, expected, opt);
      if (n == 5 && run.sols.size() >= 2) ++withTwo;
    }
    ++searched;
  }
  EXPECT_GT(searched, 200);
  EXPECT_GT(withTwo, 50);
  fsn_free(net);
}

}  // namespace

namespace {

// A lattice written by hand: own nodes 1.. (node 0 unused), no external
// node, no frame record.
struct HandLattice {
  std::vector<VitBckNode> nodes;
  VitBckResult res = {};
  HandLattice(std::vector<VitBckNode> n, int32_t end, uint32_t points) : nodes(std::move(n)) {
    res.endNode = end;
    res.extNodes = nodes.data();
    res.ownNodes = nodes.data();
    res.score = nodes[static_cast<size_t>(end)].score;
    res.curFrame = 1;
    res.nbPoints = points;
  }
};

struct AlignRun {
  BckSynt* bs = nullptr;
  std::vector<uint32_t> trans = std::vector<uint32_t>(8, 99);
  std::vector<uint32_t> frames = std::vector<uint32_t>(8, 99);
  std::vector<int32_t> align = std::vector<int32_t>(8, 99);
  std::vector<int32_t> global = std::vector<int32_t>(8, 99);
  uint32_t count = 0;
};

MkvNbSol* AlignCB(void* user, MkvNbSol* sol, int) {
  auto* r = static_cast<AlignRun*>(user);
  r->count = BckSyntGetAlignementTr(r->bs, 0, r->trans.data(), 8, r->align.data(), r->frames.data(),
                                    r->global.data());
  return sol;
}

// Without any frame record the record's scores read as 0: the steps of own
// points carry their forward score as it stands.
TEST(BckA, AlignmentWithoutFrameRecords) {
  // Start (point 1), an acoustic step into point 2, an empty one into the
  // end point 3.
  HandLattice lat({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {0, 1, -3, 4, 2}, {0, 2, -5, 1, 3}}, 3, 4);
  AlignRun run;
  run.bs = BckSyntInit(nullptr, nullptr, AlignCB, 1000);
  const uint32_t words[2] = {0, 0};
  std::vector<uint32_t> solWords(4, 0);
  MkvNbSol sol = {-1, 4, 0, solWords.data(), 0, 0, 0};
  BckAResult r = BckSyntCalcul(run.bs, &run, &lat.res, 2, words, 1, nullptr, 0, &sol);
  ASSERT_EQ(r.nbSolutions, 1u);
  EXPECT_EQ(sol.score, -5);
  ASSERT_EQ(run.count, 2u);
  EXPECT_EQ(run.trans[0], 4u);
  EXPECT_EQ(run.trans[1], 1u);
  EXPECT_EQ(run.frames[0], 1u);
  EXPECT_EQ(run.frames[1], 1u);
  EXPECT_EQ(run.align[0], -3);
  EXPECT_EQ(run.align[1], -5);
  EXPECT_EQ(run.global[0], -3);
  EXPECT_EQ(run.global[1], -5);
  BckSyntFree(run.bs);
}

}  // namespace
