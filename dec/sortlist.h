// Sorted list: a red-black tree over a fixed pool of tree nodes, ordered by a
// comparison function of the user. The list stores the user's pointers, never
// copies. One black sentinel node stands for every missing child of every list.
#pragma once

#include <cstdint>

// Negative when a comes before b, 0 when they are equal, positive otherwise.
typedef int32_t (*SrtLiCompare)(const void* a, const void* b);

struct SrtLiNode {
  SrtLiNode* left;
  SrtLiNode* right;
  SrtLiNode* parent;  // also links the free nodes
  uint32_t color;     // 1 red, 0 black
  const void* data;   // the user's pointer
};

struct SrtLi {
  SrtLiNode* root;       // the sentinel when the list is empty
  SrtLiNode* cursor;     // node of the last element found; null after an insertion or deletion
  SrtLiNode* freeNodes;  // free pool nodes, linked through parent
  SrtLiNode* pool;       // the fixed node pool; owned
  SrtLiCompare compare;
};

// A list with a pool of count nodes (count at least 1), or null.
SrtLi* SrtLiAlloc(uint32_t count, SrtLiCompare compare);

// Frees the pool and the record; null accepted. Returns 0.
int SrtLiFree(SrtLi* list);

// 0 inserted, 1 full (no free node), 2 an equal element is present (nothing
// inserted, even when the list is full).
uint32_t SrtLiInsert(SrtLi* list, const void* data);

// The stored element equal to data (the cursor moves to it), or null (cursor
// unchanged).
const void* SrtLiFind(SrtLi* list, const void* data);

// 0 deleted, 3 not found. Uses the cursor when its element equals data.
uint32_t SrtLiDelete(SrtLi* list, const void* data);

// The smallest element (the cursor moves to it), or null when empty.
const void* SrtLiFindFirst(SrtLi* list);

// The element after the cursor (the cursor moves to it); null at the end or
// without cursor, the cursor being then cleared.
const void* SrtLiFindNxt(SrtLi* list);

// Internal steps of insertion and deletion: restore the red-black properties
// after attaching node x, resp. around the node x that took a removed black
// node's place.
void insertFixup(SrtLi* list, SrtLiNode* x);
void deleteFixup(SrtLi* list, SrtLiNode* x);
