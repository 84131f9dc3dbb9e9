// FSA: an allocator of fixed-size records taken from blocks, with a free
// list. Records are not cleared; blocks are returned only by KillFSA and
// ResetFSA.
#pragma once

#include <cstdint>

// One block of records, linked to the older blocks.
struct FsaBlock {
  char* memory;    // recSize * perBlock bytes, not cleared
  FsaBlock* next;  // older block, null for the first one
  int32_t used;    // records handed out from this block by bumping
};

struct FSA {
  // Requested size rounded up to a multiple of 4, and at least the size of a
  // pointer so that a freed record can hold the free-list link. A size taken
  // from a type keeps the records aligned for that type.
  int32_t recSize;
  int32_t perBlock;   // records per block
  void* freeList;     // records given back; the first word links to the next
  FsaBlock* current;  // newest block
  uint32_t flags;     // FSA_NO_GROWTH: fsmalloc opens no new block
};

inline constexpr uint32_t FSA_NO_GROWTH = 1;

// An allocator with its first block; null when the rounded record size or the
// records per block are 0 or less, or memory runs out.
FSA* NewFSA(int32_t recSize, int32_t perBlock);
// A record: the last one given back, else the next one of the current block,
// else the first of a new block; null when memory runs out or growth is
// forbidden.
void* fsmalloc(FSA* allocator);
// Gives the record back (note the order: record first).
void fsfree(void* record, FSA* allocator);
// Frees every block and the record; null accepted. Returns 0.
int KillFSA(FSA* allocator);
// Frees every block but the first, which becomes current with nothing handed
// out, and empties the free list.
void ResetFSA(FSA* allocator);
