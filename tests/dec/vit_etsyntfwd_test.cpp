// Precompiled forward tracking on small models: the word chain forced from
// each state to the final state, shared nodes, ambiguous and dead-end states.
#include "dec/vit_etsyntfwd.h"

#include <gtest/gtest.h>

#include <vector>

#include "dec/mkv_dsc.h"
#include "vit_test_models.h"

namespace {

using vittest::BuildModel;
using vittest::Tr;

// Words of the chain from a forward node, or {99} for null and {98} for the
// undetermined node.
std::vector<uint32_t> Chain(const VitEtSyntFwd* fw, const VitFwdNode* f) {
  if (f == nullptr) return {99};
  if (f == &fw->nodes[0]) return {98};
  std::vector<uint32_t> w;
  for (; f->next != nullptr; f = f->next) w.push_back(f->word);
  return w;
}

TEST(VitEtSyntFwd, ForcedContinuations) {
  struct Case {
    const char* name;
    uint32_t nbStates;
    std::vector<Tr> trans;
    std::vector<std::vector<uint32_t>> chains;  // per state
  } cases[] = {
      {"a line of two words",
       4,
       {{0, 1, 1, 0, true}, {1, 1, 0, 0, false}, {1, 2, 0, 0, false}, {2, 3, 2, 0, true}},
       {{1, 2}, {2}, {2}, {}}},
      {"two ways with the same words share one node",
       5,
       {{0, 1, 0, 0, true},
        {0, 2, 0, 0, true},
        {1, 3, 0, 0, false},
        {2, 3, 0, 0, false},
        {3, 4, 1, 0, true}},
       {{1}, {1}, {1}, {1}, {}}},
      {"two words in either order: ambiguous",
       6,
       {{0, 1, 1, 0, true},
        {0, 2, 2, 0, true},
        {1, 3, 2, 0, true},
        {2, 4, 1, 0, true},
        {3, 5, 0, 0, false},
        {4, 5, 0, 0, false}},
       {{99}, {2}, {1}, {}, {}, {}}},
      {"a dead end keeps the undetermined node",
       4,
       {{0, 1, 0, 0, false}, {0, 3, 0, 0, false}, {1, 2, 0, 0, false}},
       {{}, {98}, {98}, {}}},
      {"a word into a dead end: a node before the undetermined one",
       4,
       {{0, 3, 0, 0, false}, {1, 2, 1, 0, true}},
       {{}, {1}, {98}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MkvDsc* m = BuildModel(c.nbStates, c.trans, 1, 3);
    VitEtSyntFwd* fw = VitEtSyntFwdGet(m, 0, nullptr);
    ASSERT_NE(fw, nullptr);
    uint32_t pre = 0;
    for (uint32_t s = 0; s < c.nbStates; ++s) {
      SCOPED_TRACE(s);
      EXPECT_EQ(Chain(fw, VitEtSyntFwdGetEtBack(fw)[s]), c.chains[s]);
      if (VitEtSyntFwdGetEtBack(fw)[s] != nullptr) ++pre;
    }
    EXPECT_EQ(VitEtSyntFwdGetEtatsPreCompute(fw), pre);
    EXPECT_LE(VitEtSyntFwdGetMaxHash(fw), fw->maxNodes);
    EXPECT_EQ(fw->fwdNode[c.nbStates - 1], &fw->nodes[1]);
    VitEtSyntFwdFreeMemory(fw);
    MkvDscFreeMemory(m);
  }
}

TEST(VitEtSyntFwd, SharedNodesAndCounts) {
  // States 1 and 2 both end with word 1 then the final state.
  std::vector<Tr> t = {{0, 1, 0, 0, false},
                       {0, 2, 0, 0, false},
                       {1, 3, 1, 0, true},
                       {2, 3, 1, 0, true},
                       {3, 4, 0, 0, false}};
  MkvDsc* m = BuildModel(5, t, 1, 2);
  VitEtSyntFwd* fw = VitEtSyntFwdGet(m, 0, nullptr);
  ASSERT_NE(fw, nullptr);
  EXPECT_EQ(fw->fwdNode[1], fw->fwdNode[2]);
  EXPECT_EQ(fw->fwdNode[0], fw->fwdNode[1]);
  EXPECT_EQ(VitEtSyntFwdGetMaxHash(fw), 3u);  // two reserved nodes and one real
  EXPECT_EQ(fw->maxNodes, 4u);
  EXPECT_EQ(VitEtSyntFwdGetEtatsPreCompute(fw), 5u);
  // An explicit list of final states.
  uint32_t finals[] = {3};
  VitEtSyntFwd* fw3 = VitEtSyntFwdGet(m, 1, finals);
  ASSERT_NE(fw3, nullptr);
  EXPECT_EQ(fw3->fwdNode[3], &fw3->nodes[1]);
  EXPECT_EQ(Chain(fw3, fw3->fwdNode[1]), std::vector<uint32_t>{1});
  VitEtSyntFwdFreeMemory(fw3);
  VitEtSyntFwdFreeMemory(fw);
  EXPECT_EQ(VitEtSyntFwdFreeMemory(nullptr), nullptr);
  EXPECT_EQ(VitEtSyntFwdGetEtBack(nullptr), nullptr);
  EXPECT_EQ(VitEtSyntFwdGetMaxHash(nullptr), 0u);
  EXPECT_EQ(VitEtSyntFwdGetEtatsPreCompute(nullptr), 0u);
  MkvDscFreeMemory(m);
}

TEST(VitEtSyntFwd, DeepChainOfLowerStates) {
  // Every state but 0 is final; s -> s - 1 carries no word except 1 -> 0
  // (word 1), and state 0 leads nowhere. Handling state n - 1 re-handles
  // n - 2, ..., 0 at once, one inside the other (nbStates deep). The word
  // into the dead end makes state 1, then every state above it, ambiguous.
  const uint32_t n = 1500;
  std::vector<Tr> t;
  for (uint32_t st = 1; st < n; ++st) t.push_back({st, st - 1, st == 1 ? 1u : 0u, 0, true});
  MkvDsc* m = BuildModel(n, t, 1, 2);
  std::vector<uint32_t> finals;
  for (uint32_t st = 1; st < n; ++st) finals.push_back(st);
  VitEtSyntFwd* fw = VitEtSyntFwdGet(m, static_cast<uint32_t>(finals.size()), finals.data());
  ASSERT_NE(fw, nullptr);
  EXPECT_EQ(Chain(fw, fw->fwdNode[0]), std::vector<uint32_t>{98});
  for (uint32_t st = 1; st < n; ++st) {
    ASSERT_EQ(fw->fwdNode[st], nullptr) << st;
  }
  EXPECT_EQ(VitEtSyntFwdGetEtatsPreCompute(fw), 1u);  // the undetermined state 0
  EXPECT_EQ(VitEtSyntFwdGetMaxHash(fw), 2u);
  VitEtSyntFwdFreeMemory(fw);
  MkvDscFreeMemory(m);
}

TEST(VitEtSyntFwd, CmpFwdOrdersByWordThenNext) {
  VitFwdNode n[4] = {};
  VitFwdNode a = {&n[1], 2};
  VitFwdNode b = {&n[3], 2};
  VitFwdNode c = {&n[1], 3};
  EXPECT_LT(CmpFwd(&a, &c), 0);
  EXPECT_GT(CmpFwd(&c, &a), 0);
  EXPECT_EQ(CmpFwd(&a, &b), -2);
  EXPECT_EQ(CmpFwd(&b, &a), 2);
  VitFwdNode a2 = a;
  EXPECT_EQ(CmpFwd(&a, &a2), 0);
}

}  // namespace
