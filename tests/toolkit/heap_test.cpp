/*
 * Checks two priority queues, Heap and DHeap, that hand out the greatest item first as a
 * caller-supplied comparator sees it. Items are mostly pointers to pooled nodes; tests insert them
 * and compare what the GetFirst calls return with fixed lists or a simple vector model. Much turns
 * on the state after a removal: rootValid is 0, slot 0 is vacant and the items sit from slot 1 on,
 * until the next insertion fills the gap. A full Heap drops a new item, whereas a full DHeap
 * returns either the newcomer or its worst item, and so keeps the best N.
 */
#include "toolkit/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <vector>

namespace {

struct Node {
  int key;
  int id;
};

// A positive result ranks a above b, so a leaves the heap first. The plain difference needs keys
// whose distance fits an int; the keys used here run from 0 to 99999.
int CompareKey(void* a, void* b) { return static_cast<Node*>(a)->key - static_cast<Node*>(b)->key; }
// Swapping the operands turns the queue round, so the smallest key comes out first.
int CompareKeyReversed(void* a, void* b) {
  return static_cast<Node*>(b)->key - static_cast<Node*>(a)->key;
}
// Counts its calls through the user pointer, which must point to an int that lives as long as the
// heap uses it. A count above zero proves that the pointer arrived.
int CompareKeyU(void* a, void* b, void* user) {
  ++*static_cast<int*>(user);
  return CompareKey(a, b);
}

// Items that are plain words, wider than 32 bits.
int CompareWord(void* a, void* b) {
  // Compared rather than subtracted, since the difference of two uintptr_t values could lose its
  // sign or its upper half in an int.
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

// A pool with stable addresses.
struct Pool {
  // push_back on a deque leaves existing elements where they are, so the pointers held by a heap
  // stay valid; a vector would move its nodes when it grows. The pool must outlive the items' stay
  // in the heap.
  std::deque<Node> nodes;
  Node* make(int key) {
    // The size is read before the node is added, so ids start at 0.
    nodes.push_back(Node{key, static_cast<int>(nodes.size())});
    return &nodes.back();
  }
};

// Stops at the null that HEAP_GetFirst gives when nothing is left. The heap itself remains, for
// the caller to refill or free.
std::vector<int> DrainKeys(Heap* h) {
  std::vector<int> keys;
  while (void* p = HEAP_GetFirst(h)) keys.push_back(static_cast<Node*>(p)->key);
  return keys;
}

TEST(Heap, CapacityZeroIsRefused) {
  EXPECT_EQ(HEAP_Alloc(0, CompareKey), nullptr);
  EXPECT_EQ(DHEAP_Alloc(0, CompareKey), nullptr);
  EXPECT_EQ(HEAP_Free(nullptr), 0u);
  EXPECT_EQ(DHEAP_Free(nullptr), 0u);
  EXPECT_EQ(HEAP_Realloc(nullptr, 4), nullptr);
  EXPECT_EQ(DHEAP_Realloc(nullptr, 4), nullptr);
}

TEST(Heap, FirstInsertIntoOneSlot) {
  Pool pool;
  Heap* h = HEAP_Alloc(1, CompareKey);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HEAP_GetFirst(h), nullptr);
  Node* a = pool.make(1);
  HEAP_Insert(h, a);
  EXPECT_EQ(h->count, 1u);
  HEAP_Insert(h, pool.make(2));  // full, root valid: dropped
  EXPECT_EQ(h->count, 1u);
  EXPECT_EQ(HEAP_GetFirst(h), a);
  Node* b = pool.make(3);
  HEAP_Insert(h, b);  // the vacant root takes it
  EXPECT_EQ(HEAP_GetFirst(h), b);
  EXPECT_EQ(HEAP_GetFirst(h), nullptr);
  HEAP_Free(h);
}

TEST(Heap, PointerSizedItemsComeBackWhole) {
  Heap* h = HEAP_Alloc(8, CompareWord);
  ASSERT_NE(h, nullptr);
  // Sets the top bit of the pointer width, bit 63 with 64-bit pointers, so a word cut to 32 bits
  // would come back changed. None of the words is 0, which the loop below would take for an empty
  // heap.
  const uintptr_t high =
      sizeof(void*) > 4 ? (uintptr_t{1} << (8 * sizeof(void*) - 1)) : 0x80000000u;
  const uintptr_t words[] = {high | 5, 7, high | 0x1234, high + 1, 3};
  for (uintptr_t w : words) HEAP_Insert(h, reinterpret_cast<void*>(w));
  std::vector<uintptr_t> out;
  while (void* p = HEAP_GetFirst(h)) out.push_back(reinterpret_cast<uintptr_t>(p));
  std::vector<uintptr_t> expected(std::begin(words), std::end(words));
  // Sorting through reverse iterators gives descending order, the order of removal.
  std::sort(expected.rbegin(), expected.rend());
  EXPECT_EQ(out, expected);
  HEAP_Free(h);
}

TEST(Heap, FullHeapDropsUnlessRootIsVacant) {
  Pool pool;
  Heap* h = HEAP_Alloc(3, CompareKey);
  for (int k : {5, 1, 4}) HEAP_Insert(h, pool.make(k));
  HEAP_Insert(h, pool.make(9));  // lost
  EXPECT_EQ(h->count, 3u);
  // Removing 5 leaves 1 and 4 held and slot 0 vacant. 8 then enters there, and the drain gives 8,
  // 4, 1.
  EXPECT_EQ(static_cast<Node*>(HEAP_GetFirst(h))->key, 5);
  HEAP_Insert(h, pool.make(8));  // accepted into the vacant slot 0
  EXPECT_EQ(h->count, 3u);
  EXPECT_EQ(DrainKeys(h), (std::vector<int>{8, 4, 1}));
  HEAP_Free(h);
}

TEST(Heap, EqualItemsKeepTheirPlaces) {
  Pool pool;
  Heap* h = HEAP_Alloc(8, CompareKey);
  Node* r = pool.make(9);
  Node* l = pool.make(5);
  Node* m = pool.make(5);
  Node* n = pool.make(5);
  // They land in slots 0 to 3 in this order; the parent of slot 3 is (3 - 1) / 2 = 1, which holds
  // l.
  for (Node* p : {r, l, m, n}) HEAP_Insert(h, p);
  // n equals its parent l: it did not rise.
  EXPECT_EQ(h->items[1], l);
  EXPECT_EQ(h->items[3], n);
  EXPECT_EQ(HEAP_GetFirst(h), r);
  EXPECT_EQ(h->rootValid, 0u);
  // Second removal in a row: the last item (n) moves to the root and stops
  // there, being equal to the larger child.
  EXPECT_EQ(HEAP_GetFirst(h), n);
  EXPECT_EQ(h->count, 2u);
  HEAP_Free(h);
}

// Random mixes of insertions and removals against a brute-force model: each
// removal hands out an item of the greatest key held.
TEST(Heap, OrderAgainstBruteForceModel) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 rng(4242);
  for (int round = 0; round < 200; ++round) {
    Pool pool;
    const uint32_t capacity = 1 + rng() % 40;
    Heap* h = HEAP_Alloc(capacity, CompareKey);
    ASSERT_NE(h, nullptr);
    std::vector<Node*> model;
    for (int op = 0; op < 300; ++op) {
      // Two operations in three insert, so with at most 40 slots and 300 operations the heap tends
      // to fill up and the dropping rule comes into play.
      if (rng() % 3 != 0) {
        // Ten possible keys make ties frequent.
        Node* x = pool.make(static_cast<int>(rng() % 10));
        // Must be read before the insertion, which can change rootValid. A vacant root means that
        // an item has just left, so the new one is accepted.
        const bool room = !h->rootValid || model.size() < capacity;
        HEAP_Insert(h, x);
        if (room) model.push_back(x);
      } else {
        auto* got = static_cast<Node*>(HEAP_GetFirst(h));
        if (model.empty()) {
          ASSERT_EQ(got, nullptr);
          continue;
        }
        ASSERT_NE(got, nullptr);
        const int best = (*std::max_element(model.begin(), model.end(), [](Node* a, Node* b) {
                           return a->key < b->key;
                         }))->key;
        ASSERT_EQ(got->key, best);
        // With equal keys more than one item may be a right answer. Looking up the pointer itself
        // shows that the item was held and is not handed out twice.
        auto it = std::find(model.begin(), model.end(), got);
        ASSERT_NE(it, model.end());
        model.erase(it);
      }
      ASSERT_EQ(h->count, model.size());
    }
    std::vector<int> keys;
    for (Node* p : model) keys.push_back(p->key);
    std::sort(keys.rbegin(), keys.rend());
    ASSERT_EQ(DrainKeys(h), keys);
    HEAP_Free(h);
  }
}

TEST(Heap, ReorgOnVacantRootRestoresTheNewOrder) {
  Pool pool;
  Heap* h = HEAP_Alloc(16, CompareKey);
  for (int k : {4, 8, 1, 7, 3, 9, 2}) HEAP_Insert(h, pool.make(k));
  EXPECT_EQ(static_cast<Node*>(HEAP_GetFirst(h))->key, 9);
  EXPECT_EQ(h->rootValid, 0u);
  // Six items lie in slots 1 to 6 here. The rebuild must fill the root again as well as apply the
  // new comparator, hence rootValid 1 with the count still 6.
  HEAP_Reorg(h, CompareKeyReversed);
  EXPECT_EQ(h->rootValid, 1u);
  EXPECT_EQ(h->count, 6u);
  EXPECT_EQ(DrainKeys(h), (std::vector<int>{1, 2, 3, 4, 7, 8}));

  // Back to the greater-first order through a three-argument comparator.
  for (int k : {5, 6, 0}) HEAP_Insert(h, pool.make(k));
  int calls = 0;
  HEAP_ReorgU(h, CompareKeyU, &calls);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(DrainKeys(h), (std::vector<int>{6, 5, 0}));
  HEAP_Reorg(h, CompareKey);  // empty heap: only installs the comparator
  EXPECT_EQ(h->count, 0u);
  HEAP_Free(h);
}

TEST(Heap, AllocUPassesUserData) {
  Pool pool;
  int calls = 0;
  Heap* h = HEAP_AllocU(4, CompareKeyU, &calls);
  for (int k : {2, 3, 1}) HEAP_Insert(h, pool.make(k));
  EXPECT_GT(calls, 0);
  EXPECT_EQ(DrainKeys(h), (std::vector<int>{3, 2, 1}));
  HEAP_Free(h);
}

TEST(Heap, ReallocGrowsAndRefusesTooSmall) {
  Pool pool;
  Heap* h = HEAP_Alloc(2, CompareKey);
  for (int k = 0; k < 10; ++k) {
    // Grows just before an insertion that would be dropped: from 2 to 4 at k = 2, to 6 at k = 4,
    // to 8 at k = 6 and to 10 at k = 8. The returned pointer replaces h, as the block may have
    // moved.
    if (h->rootValid && h->count == h->capacity) h = HEAP_Realloc(h, h->capacity + 2);
    ASSERT_NE(h, nullptr);
    HEAP_Insert(h, pool.make(k));
  }
  EXPECT_EQ(h->count, 10u);
  EXPECT_EQ(static_cast<Node*>(HEAP_GetFirst(h))->key, 9);
  // Nine items in slots 1..9 need ten slots: nine is too small.
  EXPECT_EQ(HEAP_Realloc(h, 9), nullptr);  // freed

  h = HEAP_Alloc(4, CompareKey);
  HEAP_Insert(h, pool.make(1));
  // The root is valid, so the single item lies in slot 0 and one slot is enough.
  h = HEAP_Realloc(h, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HEAP_Realloc(h, 0), nullptr);
}

// --- DHeap ------------------------------------------------------------------

// Every held slot's min-heap position points back at it, and the min-heap
// is ordered (a parent is never greater than its child).
void CheckDHeapInvariant(const DHeap* d) {
  // With a vacant root the held items occupy slots 1 to count instead of 0 to count - 1.
  const uint32_t firstSlot = d->rootValid ? 0 : 1;
  for (uint32_t s = firstSlot; s < firstSlot + d->count; ++s) {
    ASSERT_LT(d->slotToMin[s], d->capacity);
    ASSERT_EQ(d->minHeap[d->slotToMin[s]], s);
  }
  // The order is checked with the root in place, when both arrays use positions 0 to count - 1.
  // The parent of position p is (p - 1) / 2, so the parent of 4 is 1.
  if (d->rootValid) {
    for (uint32_t p = 1; p < d->count; ++p) {
      void* parent = d->items[d->minHeap[(p - 1) / 2]];
      ASSERT_LE(CompareKey(parent, d->items[d->minHeap[p]]), 0);
      // items is itself the other heap, greatest first, hence the opposite sign.
      ASSERT_GE(CompareKey(d->items[(p - 1) / 2], d->items[p]), 0);
    }
  }
}

TEST(DHeap, KeepsTheBestNAgainstBruteForceModel) {
  std::mt19937 rng(99);
  for (int round = 0; round < 200; ++round) {
    Pool pool;
    const uint32_t capacity = 1 + rng() % 12;
    DHeap* d = DHEAP_Alloc(capacity, CompareKey);
    ASSERT_NE(d, nullptr);
    std::vector<Node*> model;
    auto keyLess = [](Node* a, Node* b) { return a->key < b->key; };
    for (int op = 0; op < 200; ++op) {
      if (rng() % 4 != 0) {
        Node* x = pool.make(static_cast<int>(rng() % 15));
        auto* out = static_cast<Node*>(DHEAP_Insert(d, x));
        if (model.size() < capacity) {
          ASSERT_EQ(out, nullptr);
          model.push_back(x);
        } else {
          const int worst = (*std::min_element(model.begin(), model.end(), keyLess))->key;
          ASSERT_NE(out, nullptr);
          // x comes straight back when it is strictly worse than the worst item held. On a tie an
          // older item of that key has to leave, which is why the lookup must find it in the
          // model, and x takes its place there.
          if (x->key < worst) {
            ASSERT_EQ(out, x);
          } else {
            ASSERT_EQ(out->key, worst);
            auto it = std::find(model.begin(), model.end(), out);
            ASSERT_NE(it, model.end());
            *it = x;
          }
        }
      } else {
        auto* got = static_cast<Node*>(DHEAP_GetFirst(d));
        if (model.empty()) {
          ASSERT_EQ(got, nullptr);
          continue;
        }
        const int best = (*std::max_element(model.begin(), model.end(), keyLess))->key;
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got->key, best);
        auto it = std::find(model.begin(), model.end(), got);
        ASSERT_NE(it, model.end());
        model.erase(it);
      }
      ASSERT_EQ(d->count, model.size());
      CheckDHeapInvariant(d);
    }
    std::vector<int> keys;
    for (Node* p : model) keys.push_back(p->key);
    std::sort(keys.rbegin(), keys.rend());
    std::vector<int> drained;
    // A removal affects both orders, so the links are checked after each step down to the empty
    // heap.
    while (void* p = DHEAP_GetFirst(d)) {
      drained.push_back(static_cast<Node*>(p)->key);
      CheckDHeapInvariant(d);
    }
    ASSERT_EQ(drained, keys);
    DHEAP_Free(d);
  }
}

TEST(DHeap, StreamKeepsTopNLikeSort) {
  std::mt19937 rng(5);
  Pool pool;
  std::vector<int> all;
  DHeap* d = DHEAP_Alloc(10, CompareKey);
  for (int k = 0; k < 1000; ++k) {
    const int key = static_cast<int>(rng() % 100000);
    all.push_back(key);
    // The item pushed out is ignored: after 1000 insertions into 10 places, what remains must
    // equal the head of a full sort, repeated keys included.
    DHEAP_Insert(d, pool.make(key));
  }
  std::sort(all.rbegin(), all.rend());
  all.resize(10);
  std::vector<int> got;
  while (void* p = DHEAP_GetFirst(d)) got.push_back(static_cast<Node*>(p)->key);
  EXPECT_EQ(got, all);
  DHEAP_Free(d);
}

TEST(DHeap, EqualToWorstReplacesIt) {
  Pool pool;
  int calls = 0;
  DHeap* d = DHEAP_AllocU(3, CompareKeyU, &calls);
  Node* a = pool.make(5);
  Node* b = pool.make(3);
  Node* c = pool.make(4);
  // The heap is now full, with b (3) as its worst. The 2 bounces back, while the second 3 pushes b
  // out and leaves 5, 4 and tie.
  for (Node* p : {a, b, c}) EXPECT_EQ(DHEAP_Insert(d, p), nullptr);
  Node* worse = pool.make(2);
  EXPECT_EQ(DHEAP_Insert(d, worse), worse);
  Node* tie = pool.make(3);
  EXPECT_EQ(DHEAP_Insert(d, tie), b);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(DHEAP_GetFirst(d), a);
  EXPECT_EQ(DHEAP_GetFirst(d), c);
  EXPECT_EQ(DHEAP_GetFirst(d), tie);
  EXPECT_EQ(DHEAP_GetFirst(d), nullptr);
  DHEAP_Free(d);
}

TEST(DHeap, ReallocKeepsItems) {
  Pool pool;
  DHeap* d = DHEAP_Alloc(2, CompareKey);
  DHEAP_Insert(d, pool.make(1));
  DHEAP_Insert(d, pool.make(2));
  d = DHEAP_Realloc(d, 4);
  ASSERT_NE(d, nullptr);
  // 1 and 2 filled the old capacity, so a null result for both 3 and 0 proves the two added
  // places.
  EXPECT_EQ(DHEAP_Insert(d, pool.make(3)), nullptr);
  EXPECT_EQ(DHEAP_Insert(d, pool.make(0)), nullptr);
  CheckDHeapInvariant(d);
  EXPECT_EQ(static_cast<Node*>(DHEAP_GetFirst(d))->key, 3);
  EXPECT_EQ(static_cast<Node*>(DHEAP_GetFirst(d))->key, 2);
  EXPECT_EQ(DHEAP_Realloc(d, 2), nullptr);  // two items in slots 1..2 need three slots
}

}  // namespace
