// FSA: fixed-size records from blocks, with a free list.
#include "nbest/fsa.h"

#include <cstdlib>
#include <cstring>

namespace {

// Block memory for count records; null when memory runs out.
char* NewFSABlock(int32_t recSize, int32_t count) {
  return static_cast<char*>(std::malloc(static_cast<size_t>(recSize) * static_cast<size_t>(count)));
}

// A new block, current from now on, linked to the older ones.
FsaBlock* FsaAddBlock(FSA* a) {
  auto* block = static_cast<FsaBlock*>(std::malloc(sizeof(FsaBlock)));
  if (block == nullptr) return nullptr;
  block->memory = NewFSABlock(a->recSize, a->perBlock);
  if (block->memory == nullptr) {
    std::free(block);
    return nullptr;
  }
  block->next = a->current;
  block->used = 0;
  a->current = block;
  return block;
}

// The free-list link is stored with memcpy: records hold the caller's data
// and need not be typed as pointers.
void* FsaLink(const void* record) {
  void* next;
  std::memcpy(&next, record, sizeof next);
  return next;
}

}  // namespace

FSA* NewFSA(int32_t recSize, int32_t perBlock) {
  // A multiple of 4; a record smaller than a pointer grows to one, so that
  // a freed record holds the free-list link.
  constexpr int64_t kWord = sizeof(void*);
  int64_t rounded = (static_cast<int64_t>(recSize) + 3) / 4 * 4;
  if (recSize <= 0 || rounded <= 0 || perBlock <= 0) return nullptr;
  if (rounded < kWord) rounded = kWord;
  if (rounded > INT32_MAX) return nullptr;
  auto* a = static_cast<FSA*>(std::calloc(1, sizeof(FSA)));
  if (a == nullptr) return nullptr;
  a->recSize = static_cast<int32_t>(rounded);
  a->perBlock = perBlock;
  if (FsaAddBlock(a) == nullptr) {
    std::free(a);
    return nullptr;
  }
  return a;
}

void* fsmalloc(FSA* a) {
  if (a->freeList != nullptr) {
    void* record = a->freeList;
    a->freeList = FsaLink(record);
    return record;
  }
  FsaBlock* block = a->current;
  if (block->used >= a->perBlock) {
    if ((a->flags & FSA_NO_GROWTH) != 0) return nullptr;
    block = FsaAddBlock(a);
    if (block == nullptr) return nullptr;
  }
  return block->memory + static_cast<size_t>(block->used++) * static_cast<size_t>(a->recSize);
}

void fsfree(void* record, FSA* a) {
  std::memcpy(record, &a->freeList, sizeof a->freeList);
  a->freeList = record;
}

int KillFSA(FSA* a) {
  if (a == nullptr) return 0;
  FsaBlock* block = a->current;
  while (block != nullptr) {
    FsaBlock* next = block->next;
    std::free(block->memory);
    std::free(block);
    block = next;
  }
  std::free(a);
  return 0;
}

void ResetFSA(FSA* a) {
  while (a->current->next != nullptr) {
    FsaBlock* older = a->current->next;
    std::free(a->current->memory);
    std::free(a->current);
    a->current = older;
  }
  a->current->used = 0;
  a->freeList = nullptr;
}
