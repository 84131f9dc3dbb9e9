// The N-best syntactic layer: the word trie and its numbers, the reference
// chain, the best list and the worst score it publishes, the delta bound,
// the solution records, and the searches that cannot run.
#include "nbest/mnbs_synt.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "nbest/internal/mnbs_synt_internal.h"
#include "nbest_test_support.h"
#include "toolkit/heap.h"

namespace {

using nbtest::Costs;
using nbtest::Options;
using nbtest::SearchRun;
using nbtest::Tr;
using vittest::BuildModel;

// Equals -(2^30 - 1). Delta bounds that would fall below it are clamped to it, and a Layer starts
// its worst score here so that a raise to the bound can be seen.
constexpr int32_t kWorstInit = -1073741823;

// Returning the record lets the search go on to the next solution.
MkvNbSol* KeepGoing(void*, MkvNbSol* sol, int) { return sol; }

// A layer set up as a search sets it up, without running the search:
// transition t carries word kWords[t], trie blocks of two nodes.
class Layer {
 public:
  // Indexed by transition number. Transition 0 carries no word, and transitions 1 and 4 both carry
  // word 1, so a test can reach the same word by two different transitions.
  static constexpr uint32_t kWords[] = {0, 1, 2, 3, 1};

  // Takes the number of solutions asked, whether the syntax callbacks are used, and the reference
  // in reading order. The layer keeps pointers to ref_, best_, rec_ and worst_, so a Layer has to
  // stay where it was built and must not be copied.
  Layer(uint32_t n, bool syntax, std::vector<uint32_t> ref = {}) : ref_(std::move(ref)) {
    bs_ = syntax ? BckSyntInit(nbtest::AddWordCB, nbtest::IsSolOkCB, KeepGoing, 1000)
                 : BckSyntInit(nullptr, nullptr, KeepGoing, 1000);
    rec_.syntax = &syntax_;
    bs_->user = &rec_;
    bs_->transWord = kWords;
    bs_->nbEmptyTrans = 5;
    bs_->blockSize = 2;
    bs_->deltaBound = -1000;
    bs_->nbSolAsked = n;
    bs_->nbRefWords = static_cast<uint32_t>(ref_.size());
    bs_->refWords = ref_.empty() ? nullptr : ref_.data();
    // One entry more than the solutions asked: the last is the end marker. The size is fixed
    // before the loop below takes addresses, since a later resize could move the entries.
    best_.resize(n + 1);
    bs_->best = nullptr;
    BckSyntBest* prev = &bs_->bestHead;
    for (BckSyntBest& e : best_) {
      // Every entry starts at the delta bound with no owner, which stands for a place not yet
      // taken by a leaf.
      e = {bs_->deltaBound, nullptr, prev, nullptr};
      prev->next = &e;
      prev = &e;
    }
    bs_->best = best_.data();
    // The layer publishes its worst score through this pointer. The delta bound has to be set
    // before the call, because worst_ is expected to read -1000 as soon as the constructor ends.
    BckSyntSetPtPireScore(bs_, &worst_);
  }
  ~Layer() {
    bs_->best = nullptr;  // owned by the test
    BckSyntFree(bs_);
  }
  BckSynt* bs() { return bs_; }
  int32_t worst() const { return worst_; }
  nbtest::TestSyntax& syntax() { return syntax_; }
  // Scores of the best list from the first (worst) entry, end marker excluded.
  std::vector<int32_t> Scores() const {
    std::vector<int32_t> s;
    // Entries change places as scores change, so the walk follows the links and not the vector
    // order. It relies on the end marker keeping its place at the end of the list.
    for (const BckSyntBest* e = bs_->bestHead.next; e != &best_.back(); e = e->next) {
      s.push_back(e->score);
    }
    return s;
  }

 private:
  BckSynt* bs_;
  std::vector<uint32_t> ref_;
  std::vector<BckSyntBest> best_;
  nbtest::TestSyntax syntax_;
  nbtest::Recorder rec_;
  int32_t worst_ = kWorstInit;
};

TEST(BckSynt, TrieNumbersAndReuse) {
  Layer l(2, false);
  EXPECT_EQ(l.worst(), -1000) << "raised to the delta bound";
  BckSyntNode* root = InitSynt(l.bs());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(BckSyntGetNum(root), 0);
  EXPECT_EQ(BckSyntAddTr(l.bs(), root, 0, -1), root) << "no word, same node";
  BckSyntNode* a = BckSyntAddTr(l.bs(), root, 1, -1);
  BckSyntNode* b = BckSyntAddTr(l.bs(), root, 2, -2);
  BckSyntNode* c = BckSyntAddTr(l.bs(), a, 3, -3);  // a third node: a new block
  ASSERT_NE(c, nullptr);
  // Numbers follow the order of creation, whatever the parent: c hangs under a but comes after b.
  EXPECT_EQ(BckSyntGetNum(a), 1);
  EXPECT_EQ(BckSyntGetNum(b), 2);
  EXPECT_EQ(BckSyntGetNum(c), 3);
  EXPECT_EQ(BckSyntGetLastIndName(c), 3u);
  EXPECT_EQ(c->parent, a);
  // Children are matched by word and not by transition: 4 carries word 1 just as transition 1
  // does.
  EXPECT_EQ(BckSyntAddTr(l.bs(), root, 4, -5), a) << "the same word again: the same child";
  EXPECT_EQ(BckSyntIsSolOk(l.bs(), c), 1);
}

TEST(BckSynt, ReferenceChainAndSyntaxRefusals) {
  {
    Layer l(1, false, {1, 2, 3});
    BckSyntNode* root = InitSynt(l.bs());
    ASSERT_NE(root, nullptr);
    std::vector<int32_t> nums;
    std::vector<uint32_t> words;
    // Following child links alone is enough here, because only the reference chain exists so far.
    for (BckSyntNode* n = root; n != nullptr; n = n->child) {
      nums.push_back(n->num);
      words.push_back(n->word);
    }
    // A chain number is minus the count of reference words still to read, so the root of a
    // three-word reference has -3 and 0 marks the whole reference read.
    EXPECT_EQ(nums, (std::vector<int32_t>{-3, -2, -1, 0}));
    EXPECT_EQ(words, (std::vector<uint32_t>{0, 3, 2, 1})) << "read backward";
    // The root's child on the chain carries word 3, so word 2 makes a new node. Positive numbers
    // keep such nodes apart from the chain.
    EXPECT_EQ(BckSyntGetNum(BckSyntAddTr(l.bs(), root, 2, -1)), 1) << "others from 1";
  }
  {
    // The syntax refuses word 3: the chain stops before it.
    Layer l(1, true, {3, 1});
    // Read backward, the reference {3, 1} gives word 1 first, which is accepted, and then word 3.
    BckSyntNode* root = InitSynt(l.bs());
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->child, nullptr);
    EXPECT_EQ(root->child->word, 1u);
    EXPECT_EQ(root->child->child, nullptr);
    // Taken before the refused word, to show that a refusal uses up no trie node.
    const uint32_t freeBefore = l.bs()->nbFree;
    EXPECT_EQ(BckSyntAddTr(l.bs(), root, 3, -1), nullptr) << "refused";
    EXPECT_EQ(l.bs()->nbFree, freeBefore) << "the node stays free";
    BckSyntNode* one = BckSyntAddTr(l.bs(), root, 2, -1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(BckSyntIsSolOk(l.bs(), root), 0) << "no word: refused by the test syntax";
    EXPECT_EQ(BckSyntIsSolOk(l.bs(), one), 1);
    // In a plain layer asking for one solution, a leaf at -1 would have published -2.
    EXPECT_EQ(l.worst(), -1000) << "no best list with a syntax";
  }
}

TEST(BckSynt, BestListOfDistinctLeaves) {
  {
    // One solution: the first entry holds the best leaf delta, the worst
    // score stays one below it.
    Layer l(1, false);
    BckSyntNode* root = InitSynt(l.bs());
    BckSyntNode* a = BckSyntAddTr(l.bs(), root, 1, -30);
    EXPECT_EQ(l.Scores(), std::vector<int32_t>{-30});
    // Staying one below the entry keeps a path that ties at -30 above the published score.
    EXPECT_EQ(l.worst(), -31);
    BckSyntAddTr(l.bs(), root, 2, -40);  // worse: no change
    EXPECT_EQ(l.worst(), -31);
    BckSyntAddTr(l.bs(), a, 2, -10);  // a stops being a leaf; its child is better
    EXPECT_EQ(l.Scores(), std::vector<int32_t>{-10});
    EXPECT_EQ(l.worst(), -11);
  }
  {
    Layer l(3, false);
    BckSyntNode* root = InitSynt(l.bs());
    BckSyntNode* a = BckSyntAddTr(l.bs(), root, 1, -30);
    EXPECT_EQ(l.worst(), -1000) << "entries left at the bound: the bound itself";
    BckSyntAddTr(l.bs(), root, 2, -20);
    BckSyntAddTr(l.bs(), root, 3, -20);
    // Scores ascend from the head, and the two leaves tied at -20 each keep an entry of their own.
    EXPECT_EQ(l.Scores(), (std::vector<int32_t>{-30, -20, -20}));
    EXPECT_EQ(l.worst(), -31);
    // The parent a stops being a leaf: its entry goes back to the first
    // place with the bound, then its child takes the first entry.
    BckSyntNode* c = BckSyntAddTr(l.bs(), a, 2, -25);
    // The entry of a goes from -30 to the bound -1000 and then to -25. That is still the lowest of
    // the three, so the published score rises from -31 to -26.
    EXPECT_EQ(l.Scores(), (std::vector<int32_t>{-25, -20, -20}));
    EXPECT_EQ(l.worst(), -26);
    // A node's state points to its entry in the best list and the entry's owner points back. Both
    // links have to change together when a leaf gains a child.
    EXPECT_EQ(a->state, nullptr);
    ASSERT_NE(c->state, nullptr);
    EXPECT_EQ(static_cast<BckSyntBest*>(c->state)->owner, c);
    // Reached again with a better delta: its own entry moves.
    EXPECT_EQ(BckSyntAddTr(l.bs(), a, 2, -5), c);
    // At -5 the entry of c passes both entries at -20 and becomes the last, best one.
    EXPECT_EQ(l.Scores(), (std::vector<int32_t>{-20, -20, -5}));
    EXPECT_EQ(l.bs()->bestHead.next->next->next->owner, c);
  }
}

struct Model {
  uint32_t nbStates;
  uint32_t nbPdf;
  std::vector<Tr> trans;
  Costs costs;
};

SearchRun Search(const Model& md, const Options& opt) {
  MkvDsc* m = BuildModel(md.nbStates, md.trans, md.nbPdf, 5, 3);
  return nbtest::DecodeAndSearch(m, {}, md.costs, opt);
}

// Two words into the same point; the second scores `gap` less.
Model TwoWords(int32_t gap) {
  // Both words lead from state 0 to state 1, whose loop takes the only frame, and an empty
  // transition reaches the final state. With a gap of 17 the words score -2 and -19, and the rest
  // of the path is the same for both.
  return {3,
          1,
          {{0, 1, 1, -2, true}, {0, 1, 2, -2 - gap, true}, {1, 1, 0, 0, false}, {1, 2, 0, 0, true}},
          {{5}}};
}

// With one frame the bound is simply minus deltaMax. The second word has delta -17: a maximum of
// 17 puts the bound at -17 and drops it, while 18 lets it through. A maximum of 0 drops even the
// best path, whose delta is 0.
TEST(BckSynt, DeltaEqualToTheBoundIsDroppedWithAndWithoutSyntax) {
  struct Case {
    const char* name;
    bool network;
    int32_t deltaMax;
    size_t sols;
  } cases[] = {
      {"at the bound", false, 17, 1},    {"at the bound, syntax", true, 17, 1},
      {"above the bound", false, 18, 2}, {"above the bound, syntax", true, 18, 2},
      {"delta maximum 0", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options opt;
    opt.network = c.network;
    opt.deltaMax = c.deltaMax;
    SearchRun run = Search(TwoWords(17), opt);
    ASSERT_EQ(run.sols.size(), c.sols);
    if (c.sols == 2) {
      EXPECT_EQ(run.sols[0].score - run.sols[1].score, 17);
    }
  }
}

// Results are stored here from inside the callback, because the layer answers questions about a
// solution only while its search is running.
struct Capture {
  BckSynt* bs = nullptr;
  std::vector<int32_t> counts;
  std::vector<int> seqResults;
  std::vector<std::vector<uint32_t>> seqs;
};

MkvNbSol* CaptureCB(void* user, MkvNbSol* sol, int) {
  auto* c = static_cast<Capture*>(user);
  c->counts.push_back(sol->nbWords);
  // The solution has two words, so the first room is too small and the second is ample. nbWords
  // goes in as the room and comes out as the number of words stored.
  for (int32_t room : {1, 5}) {
    std::vector<uint32_t> w(static_cast<size_t>(room), 0);
    SeqWord seq = {room, w.data()};
    c->seqResults.push_back(BckSyntGetSeqMots(c->bs, static_cast<uint32_t>(sol->number), &seq));
    w.resize(static_cast<size_t>(seq.nbWords));
    c->seqs.push_back(w);
  }
  // No solution has number 7, so the null word pointer must not be written through and the count
  // must come back as 0.
  SeqWord none = {5, nullptr};
  c->seqResults.push_back(BckSyntGetSeqMots(c->bs, 7, &none));
  c->counts.push_back(none.nbWords);
  return sol;
}

TEST(BckSynt, SolutionWordsWithinTheRoom) {
  // Two words in a row, then one frame.
  MkvDsc* m = BuildModel(
      4, {{0, 1, 1, -1, true}, {1, 2, 2, -1, true}, {2, 2, 0, 0, false}, {2, 3, 0, 0, true}}, 1, 4,
      3);
  vitres::Decoder d(m, vitres::kWideFactor, 1000);
  d.Start();
  d.Feed({{9}});
  VitBckResult* b = VitHlstGetBckResult(d.h());
  // An end node of 0 would mean that no complete path exists, leaving nothing to search.
  ASSERT_NE(b->endNode, 0);
  std::vector<uint32_t> words = nbtest::TransWords(m);
  Capture cap;
  BckSynt* bs = BckSyntInit(nullptr, nullptr, CaptureCB, 1000);
  // The callback queries the layer during the search, so the pointer has to be set before
  // BckSyntCalcul.
  cap.bs = bs;
  uint32_t room[1] = {0};
  MkvNbSol sol = {-1, 1, 0, room, 0, 0, 0};
  BckAResult r = BckSyntCalcul(bs, &cap, b, m->nbEmptyTrans, words.data(), 3, nullptr, 0, &sol);
  EXPECT_EQ(r.nbSolutions, 1u);
  EXPECT_EQ(sol.number, 0);
  // The record has room for one word and the solution has two, hence -1, yet the first word is
  // still stored. The 0 comes from the query for solution 7.
  EXPECT_EQ(cap.counts, (std::vector<int32_t>{-1, 0})) << "more words than room; a bad index";
  EXPECT_EQ(room[0], 1u);
  // In order: too little room fails, enough room succeeds, and the unknown number fails.
  EXPECT_EQ(cap.seqResults, (std::vector<int>{0, 1, 0}));
  ASSERT_EQ(cap.seqs.size(), 2u);
  EXPECT_EQ(cap.seqs[0], std::vector<uint32_t>{1}) << "room for one: the count stays at it";
  EXPECT_EQ(cap.seqs[1], (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(sol.score, r.bestScore);
  // Outside the search, no solution exists any more.
  std::vector<uint32_t> w(5, 0);
  SeqWord seq = {5, w.data()};
  EXPECT_EQ(BckSyntGetSeqMots(bs, 0, &seq), 0);
  EXPECT_EQ(BckSyntGetAlignementTr(bs, 0, w.data(), 5, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(BckSyntGetAlignement(bs, 0, w.data(), 5), 0u);
  BckSyntFree(bs);
}

// Counts calls across the whole file, so each case has to reset it first.
int callbacks = 0;
MkvNbSol* CountCB(void*, MkvNbSol* sol, int) {
  ++callbacks;
  return sol;
}

TEST(BckSynt, SearchesThatCannotRunAndTheDeltaBound) {
  std::vector<uint32_t> words(4, 0);
  struct Case {
    const char* name;
    uint32_t nbEmptyTrans;
    uint32_t n;
    int32_t deltaMax;
    uint32_t frames;
    int32_t bestScore;  // 0: no search ran
    int32_t bound;
  } cases[] = {
      {"no frame", 3, 5, 536870, 0, 77, 0},
      {"the default up to 4000 frames", 3, 5, 536870, 2000, 77, -1073740000},
      {"clamped to the initial worst score", 3, 5, 536870, 4001, 77, kWorstInit},
      {"a large product", 3, 5, 2147483647, 4294967295u, 77, kWorstInit},
      {"no empty transition: no trie", 0, 5, 536870, 10, 0, -5368700},
      {"a solution count whose sizes overflow", 3, 4294967295u, 536870, 10, 0, -5368700},
  };
  // The bound is minus deltaMax times the frames, clamped at kWorstInit. 2000 frames give
  // -1073740000, just above the clamp, and one more frame would pass it. The largest product here
  // needs 64 bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BckSynt* bs = BckSyntInit(nullptr, nullptr, CountCB, 1000);
    BckSyntSetDeltaScoreMax(bs, c.deltaMax);
    // All zero, so there is no end node and even a search that runs finds no solution. The score
    // 77 only shows whether the search got as far as reporting the lattice's score.
    VitBckResult lattice = {};
    lattice.score = 77;
    lattice.curFrame = c.frames;
    callbacks = 0;
    BckAResult r = BckSyntCalcul(bs, nullptr, &lattice, c.nbEmptyTrans, words.data(), c.n, nullptr,
                                 0, nullptr);
    EXPECT_EQ(r.bestScore, c.bestScore);
    EXPECT_EQ(r.nbSolutions, 0u);
    EXPECT_EQ(r.depth, 0);
    EXPECT_EQ(callbacks, 0);
    // The bound is set even when the search cannot run: both such cases still expect 10 * -536870.
    EXPECT_EQ(bs->deltaBound, c.bound);
    EXPECT_EQ(bs->nbSolFound, 0u);
    BckSyntFree(bs);
  }
  EXPECT_EQ(BckSyntFree(nullptr), 0);
  EXPECT_EQ(BckAFree(nullptr), 0);
}

TEST(BckSynt, OneLayerServesSearchAfterSearch) {
  // The search nodes, the open list and the trie blocks of the first search
  // serve the next ones: nothing more is allocated.
  Capture cap;
  BckSynt* bs = BckSyntInit(nullptr, nullptr, KeepGoing, 100000);
  uint32_t blocksAfterFirst = 0;
  Heap* openAfterFirst = nullptr;
  // The gap changes from run to run, so a score or delta left over from an earlier search would
  // show in the checks below.
  for (int32_t gap : {4, 9, 4, 1}) {
    SCOPED_TRACE(gap);
    Model md = TwoWords(gap);
    MkvDsc* m = BuildModel(md.nbStates, md.trans, md.nbPdf, 5, 3);
    vitres::Decoder d(m, vitres::kWideFactor, 1000);
    d.Start();
    d.Feed(md.costs);
    std::vector<uint32_t> words = nbtest::TransWords(m);
    uint32_t room[4] = {};
    MkvNbSol sol = {-1, 4, 0, room, 0, 0, 0};
    BckAResult r = BckSyntCalcul(bs, &cap, VitHlstGetBckResult(d.h()), m->nbEmptyTrans,
                                 words.data(), 2, nullptr, 0, &sol);
    EXPECT_EQ(r.nbSolutions, 2u);
    // With both words found, the depth is the distance from the best score to the last solution's.
    EXPECT_EQ(r.depth, gap);
    // One record serves each solution in turn, so after the search it holds the second one, number
    // 1.
    EXPECT_EQ(sol.number, 1);
    EXPECT_EQ(sol.score, r.bestScore - gap);
    // Zero means nothing recorded yet, so only the first search sets the reference values.
    if (blocksAfterFirst == 0) {
      blocksAfterFirst = bs->bckA->nbAlloc;
      openAfterFirst = bs->bckA->open;
    }
    EXPECT_EQ(bs->bckA->nbAlloc, blocksAfterFirst);
    // The number of solutions asked stays at 2, so the capacity wanted for the open list does not
    // change and the same list can be kept.
    EXPECT_EQ(bs->bckA->open, openAfterFirst);
    EXPECT_EQ(bs->bckA->nbFree, bs->bckA->nbAlloc) << "every node free between searches";
  }
  BckSyntFree(bs);
}

}  // namespace
