// Word-history tree: insertion and reuse, growth, purge of dead branches
// (every live history kept), the common-prefix search, the dump.
#include "dec/vit_pile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dec/vit_etsyntfwd.h"
#include "dec/vit_hlst.h"

namespace {

constexpr uint32_t kNone = kVitPileNone;

struct Pile {
  explicit Pile(uint32_t initial, uint32_t maximum = kNone, uint32_t ext = 1)
      : p(VitPileAllocExt(initial, maximum, ext)) {
    EXPECT_NE(p, nullptr);
    VitPileInitFree(p, 0);
  }
  ~Pile() { VitPileFree(p); }
  uint32_t Push(uint32_t word, uint32_t parent, uint32_t hint = 0) {
    EXPECT_EQ(VitPileChkAlloc(p), 1);
    uint32_t e = VitPileInsertElem(p, word, parent, hint);
    VitPileUpdateElem(p, e);
    return e;
  }
  std::vector<uint32_t> Words(uint32_t e) {
    std::vector<uint32_t> w(VitPileGetNbMots(p, e, nullptr));
    VitPileGetNbMots(p, e, w.data());
    return w;
  }
  VitPile* p;
};

TEST(VitPile, CreationRules) {
  EXPECT_EQ(VitPileAllocExt(10, 5, 0), nullptr);
  VitPile* p = VitPileAllocExt(10, kNone, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->purgePeriod, 16u);
  EXPECT_EQ(p->ok, 1u);
  VitPileFree(p);
  EXPECT_EQ(VitPileFree(nullptr), 0);
}

TEST(VitPile, InsertionReusesHintAndFirstTwoChildren) {
  for (uint32_t ext : {0u, 1u}) {
    SCOPED_TRACE(ext);
    Pile t(16, kNone, ext);
    uint32_t a = t.Push(5, 0);
    uint32_t b = t.Push(6, a);
    EXPECT_EQ(t.Push(6, a, b), b);  // the hint
    EXPECT_EQ(t.Words(b), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(t.Words(0), std::vector<uint32_t>{});
    EXPECT_EQ(VitPileGetNbMots(t.p, kNone, nullptr), 0u);
    uint32_t c = t.Push(7, a);
    uint32_t d = t.Push(8, a);
    // Children of a, newest first: d, c, b. Only d and c are looked at.
    if (ext) {
      EXPECT_EQ(t.Push(8, a), d);
      EXPECT_EQ(t.Push(7, a), c);
      EXPECT_NE(t.Push(6, a), b);  // a duplicate element for (6, a)
    } else {
      EXPECT_NE(t.Push(8, a), d);
      EXPECT_EQ(t.p->nextFree, 6u);
    }
  }
}

TEST(VitPile, GrowsByDoublingUpToTheMaximum) {
  for (uint32_t ext : {0u, 1u}) {
    SCOPED_TRACE(ext);
    Pile t(4, 8, ext);
    uint32_t parent = 0;
    std::vector<uint32_t> expect;
    // Without extension records the last element is never taken before a
    // growth, and 8 is the limit: one element fewer.
    const uint32_t fit = ext ? 7 : 6;
    for (uint32_t w = 1; w <= fit; ++w) {
      parent = t.Push(w, parent);
      expect.push_back(w);
    }
    EXPECT_EQ(t.p->capacity, 8u);
    EXPECT_EQ(t.Words(parent), expect);
    EXPECT_EQ(VitPileChkAlloc(t.p), 0);
    EXPECT_EQ(VitPileIsOk(t.p), 0u);
    EXPECT_EQ(t.Words(parent), expect);  // recorded elements stay valid
    VitPileInitFree(t.p, 0);
    EXPECT_EQ(VitPileIsOk(t.p), 1u);
  }
}

TEST(VitPile, PurgeKeepsEveryLiveHistory) {
  Pile t(8);
  // Frame 1: root -> a -> b, root -> c -> d.
  VitPileChgNbFrame(t.p, 1);
  uint32_t a = t.Push(1, 0);
  uint32_t b = t.Push(2, a);
  uint32_t c = t.Push(3, 0);
  uint32_t d = t.Push(4, c);
  // Frame 9: only b and the root are live (an entry still at the root).
  VitPileChgNbFrame(t.p, 9);
  VitPileUpdateElem(t.p, b);
  VitPileUpdateElem(t.p, 0);
  VitPilePurgeElem(t.p, 0);
  EXPECT_EQ(t.p->lastPurge, 18u);
  EXPECT_EQ(t.p->elems[c].word, kNone);
  EXPECT_EQ(t.p->elems[d].word, kNone);
  EXPECT_EQ(t.Words(b), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(t.p->exts[0].child, a);
  EXPECT_EQ(t.p->exts[0].sibling, kNone);
  EXPECT_EQ(t.p->exts[a].child, b);
  // Freed elements are reused.
  uint32_t e = t.Push(5, b);
  EXPECT_TRUE(e == c || e == d);
  // Purging twice in a frame runs once; unforced purges wait for the period.
  VitPileChgNbFrame(t.p, 10);
  VitPilePurgeElem(t.p, 0);
  EXPECT_EQ(t.p->lastPurge, 18u);
  VitPilePurgeElem(t.p, 1);
  EXPECT_EQ(t.p->lastPurge, 20u);
  EXPECT_EQ(t.p->elems[e].word, kNone);  // not alive at frame 10
  // Everything dead: an empty used list.
  VitPileChgNbFrame(t.p, 30);
  VitPilePurgeElem(t.p, 0);
  EXPECT_EQ(t.p->usedHead, kNone);
  EXPECT_EQ(t.p->LastSureDecod, kNone);
}

TEST(VitPile, NoPurgeOrCommonPrefixWithoutExtension) {
  Pile t(8, kNone, 0);
  uint32_t a = t.Push(1, 0);
  VitPileChgNbFrame(t.p, 100);
  VitPilePurgeElem(t.p, 1);
  EXPECT_EQ(t.p->elems[a].word, 1u);
  uint32_t complete = 7;
  EXPECT_EQ(VitPileFindCommonElem(nullptr, t.p, &complete, 1), 0);
  EXPECT_EQ(complete, 0u);
}

TEST(VitPile, CommonPrefixDescent) {
  VitFwdNode nodes[3] = {};
  VitFwdNode* fwd[4] = {&nodes[2], &nodes[2], &nodes[1], nullptr};
  VitHlstEntry entries[4] = {};
  VitHlst h = {};
  h.newEntries = entries;
  struct Case {
    const char* name;
    bool branch;       // two live continuations after "1 2"
    bool endOnPrefix;  // an active path ends on element "1"
    std::vector<uint32_t> states;
    int32_t decided;
    uint32_t complete;
    VitFwdNode* future;
  } cases[] = {
      {"one history, same forward node", false, false, {0, 1}, 2, 1, &nodes[2]},
      {"one history, different forward nodes", false, false, {0, 2}, 2, 0, nullptr},
      {"one history, an ambiguous state", false, false, {3}, 2, 0, nullptr},
      {"two continuations", true, false, {0, 1}, 2, 0, nullptr},
      {"a path ends on the prefix", false, true, {0}, 1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pile t(16);
    t.p->FwdSyntFact = fwd;
    VitPileChgNbFrame(t.p, 1);
    uint32_t a = t.Push(1, 0);
    uint32_t b = t.Push(2, a);
    VitPileChgNbFrame(t.p, 8);
    VitPileUpdateElem(t.p, b);
    if (c.branch) {
      uint32_t x = t.Push(3, b);
      uint32_t y = t.Push(4, b);
      VitPileUpdateElem(t.p, x);
      VitPileUpdateElem(t.p, y);
    }
    if (c.endOnPrefix) VitPileUpdateElem(t.p, a);
    h.nbNew = 1;
    for (uint32_t s : c.states) entries[h.nbNew++].state = s;
    uint32_t complete = 9;
    // Not due (frame 8, period 8 frames, never purged: due) -> runs.
    EXPECT_EQ(VitPileFindCommonElem(&h, t.p, &complete, 0), c.decided);
    EXPECT_EQ(complete, c.complete);
    EXPECT_EQ(VitPileGetFutureDecod(t.p), c.future);
    EXPECT_EQ(VitPileGetLastSureDecod(t.p), c.decided == 2 ? b : a);
    // A second search in the next frame, before the period: nothing.
    VitPileChgNbFrame(t.p, 9);
    EXPECT_EQ(VitPileFindCommonElem(&h, t.p, &complete, 0), 0);
    EXPECT_EQ(complete, 0u);
  }
}

TEST(VitPile, DumpOfTheLiveSubtree) {
  Pile t(16);
  VitPileChgNbFrame(t.p, 1);
  uint32_t a = t.Push(1, 0);
  uint32_t b = t.Push(2, a);
  uint32_t c = t.Push(3, a);
  VitPileUpdateElem(t.p, b);
  (void)c;
  char n0[] = "<s>";
  char n1[] = "un";
  char n2[] = "deux";
  char n3[] = "trois";
  char* names[] = {n0, n1, n2, n3};
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(VitPileDumpAliveElem(t.p, names, out, 0, 0), 1);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, len),
            " '<s>' (-1 <- 0) ->  'un'+\n"
            "    'un' (0 <- 1) ->*  'trois' 'deux'\n");
  std::free(buf);
}

TEST(VitPile, DecoderPurgePeriod) {
  struct Case {
    int32_t frames;
    uint32_t period;
    int32_t read;
  } cases[] = {{-1, kNone, -1}, {0, 2, 1}, {8, 16, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    VitHlst h = {};
    Pile t(4);
    h.pile = t.p;
    VitHlstSetPileFreqPurge(&h, c.frames);
    EXPECT_EQ(t.p->purgePeriod, c.period);
    EXPECT_EQ(VitHlstGetPileFreqPurge(&h), c.read);
    EXPECT_EQ(VitHlstGetPileSizeMax(&h), 4u);
    EXPECT_EQ(VitHlstGetPileSizeUsed(&h), 0u);  // extension records: stays 0
  }
}

}  // namespace
