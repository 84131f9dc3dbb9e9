// HEAP and DHEAP: max-heaps of pointer-sized items with a lazy root removal.
#include "toolkit/heap.h"

#include <cstdlib>

namespace {

inline uint32_t HEAP_Parent(uint32_t i) { return (i - 1) / 2; }

// Adapters that let a heap always call a three-argument function.
int HEAP_LocalComp(void* a, void* b, void* heap) { return static_cast<Heap*>(heap)->userCmp(a, b); }
int DHEAP_LocalComp(void* a, void* b, void* dheap) {
  return static_cast<DHeap*>(dheap)->userCmp(a, b);
}

inline int HEAP_Cmp(const Heap* h, void* a, void* b) { return h->cmp(a, b, h->user); }
inline int DHEAP_Cmp(const DHeap* d, void* a, void* b) { return d->cmp(a, b, d->user); }

// Slots a heap needs for its items: a vacant root still occupies slot 0,
// with the items in slots 1..count.
inline uint32_t HEAP_SlotsInUse(uint32_t count, uint32_t rootValid) {
  return rootValid ? count : count + 1;
}

// The installed comparator as the inline forms call it.
struct HEAP_Installed {
  const Heap* h;
  int operator()(void* a, void* b) const { return HEAP_Cmp(h, a, b); }
};

// Restores heap order under the installed comparator by sifting up every slot.
void HEAP_Rebuild(Heap* h) {
  if (h->count == 0) return;
  if (!h->rootValid) {
    h->items[0] = h->items[h->count];
    h->rootValid = 1;
  }
  HEAP_Installed cmp{h};
  for (uint32_t i = 1; i < h->count; ++i) HEAP_SiftUpWith(h, i, h->items[i], cmp);
}

Heap* HEAP_Make(uint32_t capacity, HeapCompU cmp, HeapComp userCmp, void* user) {
  // A heap needs one slot at least: the first insertion writes slot 0.
  if (capacity == 0) return nullptr;
  auto* h = static_cast<Heap*>(std::calloc(1, sizeof(Heap)));
  if (h == nullptr) return nullptr;
  h->items = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
  if (h->items == nullptr) {
    std::free(h);
    return nullptr;
  }
  h->capacity = capacity;
  h->cmp = cmp;
  h->userCmp = userCmp;
  h->user = userCmp != nullptr ? h : user;
  return h;
}

// --- DHeap -----------------------------------------------------------------

// Moves the item of slot from to slot to in the max-heap, with its min-heap
// reference.
inline void DHEAP_MoveSlot(DHeap* d, uint32_t from, uint32_t to) {
  d->items[to] = d->items[from];
  d->slotToMin[to] = d->slotToMin[from];
  d->minHeap[d->slotToMin[to]] = to;
}

inline void DHEAP_Place(DHeap* d, uint32_t slot, void* x, uint32_t minPos) {
  d->items[slot] = x;
  d->slotToMin[slot] = minPos;
  d->minHeap[minPos] = slot;
}

inline void DHEAP_SetMin(DHeap* d, uint32_t pos, uint32_t slot) {
  d->minHeap[pos] = slot;
  d->slotToMin[slot] = pos;
}

// Places x, whose min-heap position is minPos, in the vacant slot 0 and sifts
// it down within slots 0..count-1.
void DHEAP_InsertFromTop(DHeap* d, void* x, uint32_t minPos) {
  uint32_t hole = 0;
  uint32_t c = 1;
  while (c < d->count) {
    if (c + 1 < d->count && DHEAP_Cmp(d, d->items[c], d->items[c + 1]) < 0) ++c;
    if (DHEAP_Cmp(d, x, d->items[c]) >= 0) break;
    DHEAP_MoveSlot(d, c, hole);
    hole = c;
    c = 2 * c + 1;
  }
  DHEAP_Place(d, hole, x, minPos);
}

// Sifts x up in the max-heap from slot p and returns its final slot; the
// min-heap references move with the items, x's own is set by the caller.
uint32_t DHEAP_SiftUpMax(DHeap* d, uint32_t p, void* x) {
  while (p > 0 && DHEAP_Cmp(d, x, d->items[HEAP_Parent(p)]) >= 1) {
    DHEAP_MoveSlot(d, HEAP_Parent(p), p);
    p = HEAP_Parent(p);
  }
  d->items[p] = x;
  return p;
}

// Restores the min-heap (positions 0..count-1) around position h.
void DHEAP_InsertFromDown(DHeap* d, uint32_t h) {
  const uint32_t s = d->minHeap[h];
  void* x = d->items[s];
  if (h > 0 && DHEAP_Cmp(d, x, d->items[d->minHeap[HEAP_Parent(h)]]) < 0) {
    while (h > 0 && DHEAP_Cmp(d, x, d->items[d->minHeap[HEAP_Parent(h)]]) < 0) {
      DHEAP_SetMin(d, h, d->minHeap[HEAP_Parent(h)]);
      h = HEAP_Parent(h);
    }
  } else {
    uint32_t c = 2 * h + 1;
    while (c < d->count) {
      if (c + 1 < d->count &&
          DHEAP_Cmp(d, d->items[d->minHeap[c]], d->items[d->minHeap[c + 1]]) > 0)
        ++c;
      if (DHEAP_Cmp(d, x, d->items[d->minHeap[c]]) <= 0) break;
      DHEAP_SetMin(d, h, d->minHeap[c]);
      h = c;
      c = 2 * c + 1;
    }
  }
  DHEAP_SetMin(d, h, s);
}

DHeap* DHEAP_Make(uint32_t capacity, HeapCompU cmp, HeapComp userCmp, void* user) {
  if (capacity == 0) return nullptr;
  auto* d = static_cast<DHeap*>(std::calloc(1, sizeof(DHeap)));
  if (d == nullptr) return nullptr;
  d->items = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
  d->slotToMin = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
  d->minHeap = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
  if (d->items == nullptr || d->slotToMin == nullptr || d->minHeap == nullptr) {
    DHEAP_Free(d);
    return nullptr;
  }
  d->capacity = capacity;
  d->cmp = cmp;
  d->userCmp = userCmp;
  d->user = userCmp != nullptr ? d : user;
  return d;
}

template <typename T>
bool DHEAP_Resize(T*& array, uint32_t capacity) {
  auto* grown = static_cast<T*>(std::realloc(array, sizeof(T) * capacity));
  if (grown == nullptr) return false;
  array = grown;
  return true;
}

}  // namespace

Heap* HEAP_Alloc(uint32_t capacity, HeapComp cmp) {
  return HEAP_Make(capacity, HEAP_LocalComp, cmp, nullptr);
}

Heap* HEAP_AllocU(uint32_t capacity, HeapCompU cmp, void* user) {
  return HEAP_Make(capacity, cmp, nullptr, user);
}

void HEAP_Insert(Heap* heap, void* item) { HEAP_InsertWith(heap, item, HEAP_Installed{heap}); }

void* HEAP_GetFirst(Heap* heap) { return HEAP_GetFirstWith(heap, HEAP_Installed{heap}); }

void HEAP_Reorg(Heap* heap, HeapComp cmp) {
  if (heap == nullptr) return;
  heap->userCmp = cmp;
  heap->cmp = HEAP_LocalComp;
  heap->user = heap;
  HEAP_Rebuild(heap);
}

void HEAP_ReorgU(Heap* heap, HeapCompU cmp, void* user) {
  if (heap == nullptr) return;
  heap->userCmp = nullptr;
  heap->cmp = cmp;
  heap->user = user;
  HEAP_Rebuild(heap);
}

Heap* HEAP_Realloc(Heap* heap, uint32_t capacity) {
  if (heap == nullptr) return nullptr;
  if (capacity == 0 || capacity < HEAP_SlotsInUse(heap->count, heap->rootValid)) {
    HEAP_Free(heap);
    return nullptr;
  }
  auto* grown = static_cast<void**>(std::realloc(heap->items, sizeof(void*) * capacity));
  if (grown == nullptr) {
    HEAP_Free(heap);
    return nullptr;
  }
  heap->items = grown;
  heap->capacity = capacity;
  return heap;
}

unsigned HEAP_Free(Heap* heap) {
  if (heap != nullptr) {
    std::free(heap->items);
    std::free(heap);
  }
  return 0;
}

DHeap* DHEAP_Alloc(uint32_t capacity, HeapComp cmp) {
  return DHEAP_Make(capacity, DHEAP_LocalComp, cmp, nullptr);
}

DHeap* DHEAP_AllocU(uint32_t capacity, HeapCompU cmp, void* user) {
  return DHEAP_Make(capacity, cmp, nullptr, user);
}

void* DHEAP_Insert(DHeap* dheap, void* item) {
  if (dheap == nullptr) return item;
  DHeap* d = dheap;
  if (!d->rootValid) {
    // The vacant root takes the item, which fills the min hole left by the
    // item handed out last.
    d->rootValid = 1;
    ++d->count;
    DHEAP_InsertFromTop(d, item, d->minHole);
    DHEAP_InsertFromDown(d, d->minHole);
    return nullptr;
  }
  if (d->count < d->capacity) {
    const uint32_t last = d->count++;
    const uint32_t slot = DHEAP_SiftUpMax(d, last, item);
    DHEAP_SetMin(d, last, slot);
    DHEAP_InsertFromDown(d, last);
    return nullptr;
  }
  // Full: the worst item held gives way unless the new one is worse.
  const uint32_t worstSlot = d->minHeap[0];
  void* worst = d->items[worstSlot];
  if (DHEAP_Cmp(d, item, worst) < 0) return item;
  // The worst item is a leaf or equals all below it, so x only rises.
  const uint32_t slot = DHEAP_SiftUpMax(d, worstSlot, item);
  DHEAP_SetMin(d, 0, slot);
  d->minHole = 0;
  DHEAP_InsertFromDown(d, 0);
  return worst;
}

void* DHEAP_GetFirst(DHeap* dheap) {
  if (dheap == nullptr || dheap->count == 0) return nullptr;
  DHeap* d = dheap;
  if (!d->rootValid) {
    // Items lie in slots 1..count, min-heap entries in positions 0..count
    // around the min hole. Refill the root with the last slot's item, then
    // the hole with the last min-heap entry.
    const uint32_t last = d->count;
    DHEAP_InsertFromTop(d, d->items[last], d->slotToMin[last]);
    if (d->minHole < d->count) {
      DHEAP_SetMin(d, d->minHole, d->minHeap[d->count]);
      DHEAP_InsertFromDown(d, d->minHole);
    }
  } else {
    d->rootValid = 0;
  }
  --d->count;
  d->minHole = d->slotToMin[0];
  return d->items[0];
}

DHeap* DHEAP_Realloc(DHeap* dheap, uint32_t capacity) {
  if (dheap == nullptr) return nullptr;
  if (capacity == 0 || capacity < HEAP_SlotsInUse(dheap->count, dheap->rootValid) ||
      !DHEAP_Resize(dheap->items, capacity) || !DHEAP_Resize(dheap->slotToMin, capacity) ||
      !DHEAP_Resize(dheap->minHeap, capacity)) {
    DHEAP_Free(dheap);
    return nullptr;
  }
  dheap->capacity = capacity;
  return dheap;
}

unsigned DHEAP_Free(DHeap* dheap) {
  if (dheap != nullptr) {
    std::free(dheap->items);
    std::free(dheap->slotToMin);
    std::free(dheap->minHeap);
    std::free(dheap);
  }
  return 0;
}
