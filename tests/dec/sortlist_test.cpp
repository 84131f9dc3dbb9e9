// Sorted list (red-black tree over a fixed pool) against std::set on random
// operations, with the red-black properties checked after each one.
#include "dec/sortlist.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// Counts the calls of CmpInt across the whole run. EdgeCases resets it just before a delete, so
// only the count since a reset means something.
int g_compares = 0;

int32_t CmpInt(const void* a, const void* b) {
  ++g_compares;
  int x = *static_cast<const int*>(a);
  int y = *static_cast<const int*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// A leaf link points to a sentinel node instead of being null; the sentinel is recognised by its
// left link leading back to itself.
bool IsSentinel(const SrtLiNode* n) { return n->left == n; }

// Black height of the subtree; -1 when a property is broken.
int Check(const SrtLiNode* n, const SrtLiNode* parent, std::vector<int>& inorder) {
  // The black sentinel counts as one level, so an empty tree yields 1 and a lone black root 2.
  // ExpectSame can therefore ask for at least 1 in both cases.
  if (IsSentinel(n)) return n->color == 0 ? 1 : -1;
  if (n->parent != parent) return -1;
  if (n->color == 1 && (n->left->color == 1 || n->right->color == 1)) return -1;
  int l = Check(n->left, n, inorder);
  // Pushing between the two recursions lists the keys in ascending order, ready to compare with
  // the std::set.
  inorder.push_back(*static_cast<const int*>(n->data));
  int r = Check(n->right, n, inorder);
  if (l < 0 || r < 0 || l != r) return -1;
  return l + (n->color == 0 ? 1 : 0);
}

void ExpectSame(SrtLi* list, const std::set<int>& ref) {
  std::vector<int> inorder;
  if (!IsSentinel(list->root)) {
    ASSERT_EQ(list->root->color, 0u);
    ASSERT_EQ(list->root->parent, nullptr);
  }
  ASSERT_GE(Check(list->root, nullptr, inorder), 1);
  ASSERT_EQ(inorder, std::vector<int>(ref.begin(), ref.end()));
  // The cursor walk gives the same order.
  std::vector<int> walked;
  for (const void* p = SrtLiFindFirst(list); p != nullptr; p = SrtLiFindNxt(list)) {
    walked.push_back(*static_cast<const int*>(p));
  }
  ASSERT_EQ(walked, inorder);
  // Walking off the end clears the cursor, so in the random test the next operation starts without
  // a remembered element.
  EXPECT_EQ(list->cursor, nullptr);
}

TEST(SrtLi, RandomOperationsMatchStdSet) {
  std::mt19937 rng(99);
  std::vector<int> keys(200);
  for (int i = 0; i < 200; ++i) keys[i] = i;
  const uint32_t capacity = 64;
  SrtLi* list = SrtLiAlloc(capacity, CmpInt);
  ASSERT_NE(list, nullptr);
  std::set<int> ref;
  for (int step = 0; step < 4000; ++step) {
    // The list hands back the very address it was given, so keys must not be resized during the
    // loop. With 200 candidates for 64 nodes, random inserts also run into the full list.
    const int* k = &keys[rng() % keys.size()];
    switch (rng() % 3) {
      case 0: {
        // A duplicate takes precedence over a full list: 2 is expected even at 64 elements, 1 only
        // for a new key, and 0 when the key is stored.
        uint32_t expect = ref.count(*k) ? 2 : (ref.size() == capacity ? 1 : 0);
        ASSERT_EQ(SrtLiInsert(list, k), expect);
        if (expect == 0) ref.insert(*k);
        break;
      }
      case 1: {
        const void* f = SrtLiFind(list, k);
        ASSERT_EQ(f != nullptr, ref.count(*k) == 1);
        if (f != nullptr) {
          ASSERT_EQ(f, static_cast<const void*>(k));
        }
        break;
      }
      default: {
        uint32_t expect = ref.count(*k) ? 0 : 3;
        ASSERT_EQ(SrtLiDelete(list, k), expect);
        ref.erase(*k);
        break;
      }
    }
    ExpectSame(list, ref);
  }
  SrtLiFree(list);
}

TEST(SrtLi, EdgeCases) {
  int a = 1;
  int b = 2;
  int c = 3;
  EXPECT_EQ(SrtLiAlloc(0, CmpInt), nullptr);
  SrtLi* list = SrtLiAlloc(2, CmpInt);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SrtLiFindFirst(list), nullptr);
  EXPECT_EQ(SrtLiFindNxt(list), nullptr);
  EXPECT_EQ(SrtLiDelete(list, &a), 3u);
  EXPECT_EQ(SrtLiInsert(list, &b), 0u);
  EXPECT_EQ(SrtLiInsert(list, &a), 0u);
  EXPECT_EQ(SrtLiInsert(list, &c), 1u);  // full
  int b2 = 2;
  EXPECT_EQ(SrtLiInsert(list, &b2), 2u);  // equal present, even when full
  // b2 equals b but lives elsewhere; the pointer returned is the one stored.
  EXPECT_EQ(SrtLiFind(list, &b2), static_cast<const void*>(&b));
  // Deleting the element just found uses the cursor: one comparison.
  g_compares = 0;
  EXPECT_EQ(SrtLiDelete(list, &b2), 0u);
  EXPECT_EQ(g_compares, 1);
  EXPECT_EQ(list->cursor, nullptr);
  EXPECT_EQ(SrtLiFindFirst(list), static_cast<const void*>(&a));
  EXPECT_EQ(SrtLiFindNxt(list), nullptr);
  EXPECT_EQ(list->cursor, nullptr);
  EXPECT_EQ(SrtLiInsert(list, &c), 0u);  // the freed node is reused
  EXPECT_EQ(SrtLiFree(list), 0);
  EXPECT_EQ(SrtLiFree(nullptr), 0);
}

}  // namespace
