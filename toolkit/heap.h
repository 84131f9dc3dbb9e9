// HEAP and DHEAP: array-based max-heaps of pointer-sized items ordered by a
// comparison function of the caller.
//
// Heap removes its root lazily: HEAP_GetFirst hands out the greatest item
// and leaves slot 0 vacant; the next insertion (or removal, or reorder)
// repairs the heap. A full Heap drops new items silently; callers that
// cannot lose items grow it with HEAP_Realloc when count equals capacity.
//
// DHeap keeps only the best `capacity` items: a min-heap of slot numbers
// beside the max-heap designates the worst item held, which a better new
// item evicts.
//
// Items are never copied or owned: they are the caller's words (pointers in
// practice). A null item cannot be told from "empty" on removal.
#pragma once

#include <cstdint>

// Ordering: 1 or more when a belongs above b (a is greater), 0 when equal,
// negative when a belongs below b.
typedef int (*HeapComp)(void* a, void* b);
// The same with the caller's user data as third argument.
typedef int (*HeapCompU)(void* a, void* b, void* user);

struct Heap {
  void** items;       // capacity slots
  uint32_t capacity;  // slots allocated, at least 1
  uint32_t count;     // items held
  // 1: slot 0 holds the greatest item; 0: slot 0 vacant, items in slots 1..count.
  uint32_t rootValid;
  HeapCompU cmp;     // the function the heap calls
  HeapComp userCmp;  // two-argument comparator, or null for a three-argument one
  void* user;        // third argument of cmp when userCmp is null (else the heap itself is)
};

struct DHeap {
  void** items;  // capacity slots of the max-heap
  uint32_t capacity;
  uint32_t count;
  uint32_t rootValid;
  HeapCompU cmp;
  HeapComp userCmp;
  uint32_t minHole;     // min-heap position left vacant by the last item handed out
  uint32_t* slotToMin;  // per max-heap slot, its position in the min-heap
  uint32_t* minHeap;    // slot numbers; position 0 designates the worst item held
  void* user;
};
// For every held slot s: minHeap[slotToMin[s]] == s.

// Empty heap of `capacity` slots (root not valid). Null when capacity is 0
// or memory runs out.
Heap* HEAP_Alloc(uint32_t capacity, HeapComp cmp);
Heap* HEAP_AllocU(uint32_t capacity, HeapCompU cmp, void* user);
// Adds the item; on a full heap whose root is valid the item is dropped.
void HEAP_Insert(Heap* heap, void* item);
// Removes and returns the greatest item; null when the heap is empty.
void* HEAP_GetFirst(Heap* heap);
// Install a new comparator and restore heap order (the root becomes valid).
void HEAP_Reorg(Heap* heap, HeapComp cmp);
void HEAP_ReorgU(Heap* heap, HeapCompU cmp, void* user);
// Resizes the item array. On failure, or when the new capacity cannot hold
// the items (0, or below the slots in use), frees the heap and returns null:
// always replace the caller's pointer by the result. Null in gives null.
Heap* HEAP_Realloc(Heap* heap, uint32_t capacity);
// Frees the items array and the record; null accepted. Returns 0.
unsigned HEAP_Free(Heap* heap);

// HEAP_Insert and HEAP_GetFirst with the ordering known where they are
// called, for hot loops: cmp(a, b) must answer as the heap's installed
// comparator does. The steps are those of the two functions (which are
// these with the installed comparator), so the order and results are the
// same; only the indirect calls go.
template <typename Cmp>
void HEAP_InsertWith(Heap* heap, void* item, Cmp cmp);
template <typename Cmp>
void* HEAP_GetFirstWith(Heap* heap, Cmp cmp);

// Empty bounded heap; null when capacity is 0 or any block cannot be
// allocated (everything then freed).
DHeap* DHEAP_Alloc(uint32_t capacity, HeapComp cmp);
DHeap* DHEAP_AllocU(uint32_t capacity, HeapCompU cmp, void* user);
// Adds the item. On a full heap keeps the best of the held items and the new
// one (a new item equal to the worst replaces it) and returns the one left
// out; else returns null.
void* DHEAP_Insert(DHeap* dheap, void* item);
// Removes and returns the greatest item; null when empty.
void* DHEAP_GetFirst(DHeap* dheap);
// Resizes the three arrays; on any failure (or a capacity below the slots in
// use) frees the whole DHeap and returns null. Null in gives null.
DHeap* DHEAP_Realloc(DHeap* dheap, uint32_t capacity);
// Frees the three arrays and the record; null accepted. Returns 0.
unsigned DHEAP_Free(DHeap* dheap);

// --- Inline forms ------------------------------------------------------------

// Places x in the vacant slot 0 and sifts it down within slots 0..count-1:
// the larger child (the left one when equal) rises while x is below it.
template <typename Cmp>
inline void HEAP_InsertFromTopWith(Heap* h, void* x, Cmp& cmp) {
  void** const items = h->items;
  const uint32_t count = h->count;
  uint32_t hole = 0;
  uint32_t c = 1;
  while (c < count) {
    // The right child when the left is smaller (an add, not a branch).
    if (c + 1 < count) c += cmp(items[c], items[c + 1]) < 0 ? 1u : 0u;
    if (cmp(x, items[c]) >= 0) break;
    items[hole] = items[c];
    hole = c;
    c = 2 * c + 1;
  }
  items[hole] = x;
}

// Sifts x up from slot p; an item equal to its parent stays below it.
template <typename Cmp>
inline void HEAP_SiftUpWith(Heap* h, uint32_t p, void* x, Cmp& cmp) {
  void** const items = h->items;
  while (p > 0) {
    const uint32_t parent = (p - 1) / 2;
    if (cmp(x, items[parent]) < 1) break;
    items[p] = items[parent];
    p = parent;
  }
  items[p] = x;
}

template <typename Cmp>
inline void HEAP_InsertWith(Heap* heap, void* item, Cmp cmp) {
  if (heap == nullptr) return;
  if (!heap->rootValid) {
    // The vacant slot 0 takes the item: no capacity test needed.
    heap->rootValid = 1;
    ++heap->count;
    HEAP_InsertFromTopWith(heap, item, cmp);
    return;
  }
  const uint32_t p = heap->count;
  if (p >= heap->capacity) return;  // full: the item is dropped
  ++heap->count;
  HEAP_SiftUpWith(heap, p, item, cmp);
}

template <typename Cmp>
inline void* HEAP_GetFirstWith(Heap* heap, Cmp cmp) {
  if (heap == nullptr || heap->count == 0) return nullptr;
  if (heap->rootValid) {
    heap->rootValid = 0;
    --heap->count;
    return heap->items[0];
  }
  // Repair the vacant root with the last item (slot count lies outside the
  // sift bound), then hand out the new root lazily.
  HEAP_InsertFromTopWith(heap, heap->items[heap->count], cmp);
  --heap->count;
  return heap->items[0];
}
