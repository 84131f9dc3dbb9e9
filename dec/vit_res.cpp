/*
 * Creates, clears, resizes and frees a record whose four parallel arrays share one capacity. That
 * capacity must not exceed the room in the smallest array, because the reset clears by it. A
 * failed allocation therefore discards the whole record, while a resize that fails part-way ends
 * on a size all four arrays still cover.
 */
#include "dec/vit_res.h"

#include <cstdlib>
#include <cstring>

#include "dec/internal/mkv_alloc.h"

namespace {

// Resizes one array from `old` to `n` entries, zeroing the new tail. Leaves
// the array untouched and answers false when the allocation fails.
template <class T>
bool Resize(T*& arr, uint32_t old, uint32_t n) {
  // One entry is kept for n = 0, since realloc with size 0 may return null, which would read as a
  // failure.
  size_t bytes = static_cast<size_t>(n == 0 ? 1 : n) * sizeof(T);
  void* p = std::realloc(static_cast<void*>(arr), bytes);
  if (p == nullptr) return false;
  arr = static_cast<T*>(p);
  if (n > old) std::memset(static_cast<void*>(arr + old), 0, (n - old) * sizeof(T));
  return true;
}

}  // namespace

VitResult* VitResultAllocMemory(uint32_t words) {
  auto* res = static_cast<VitResult*>(std::calloc(1, sizeof(VitResult)));
  if (res == nullptr) return nullptr;
  res->capacity = words == 0 ? 1 : words;
  res->words = MkvCalloc<uint32_t>(res->capacity);
  res->wordNames = MkvCalloc<const char*>(res->capacity);
  res->wordFrames = MkvCalloc<uint32_t>(res->capacity);
  res->wordScores = MkvCalloc<int32_t>(res->capacity);
  if (res->words == nullptr || res->wordNames == nullptr || res->wordFrames == nullptr ||
      res->wordScores == nullptr) {
    VitResultFreeMemory(res);
    return nullptr;
  }
  return res;
}

int VitResultFreeMemory(VitResult* res) {
  if (res == nullptr) return 0;
  std::free(res->words);
  std::free(static_cast<void*>(res->wordNames));
  std::free(res->wordFrames);
  std::free(res->wordScores);
  std::free(res);
  return 0;
}

void VitResultResetData(VitResult* res) {
  if (res == nullptr) return;
  std::memset(res->words, 0, res->capacity * sizeof(uint32_t));
  std::memset(static_cast<void*>(res->wordNames), 0, res->capacity * sizeof(const char*));
  res->nbWords = 0;
  res->nbFrames = 0;
  res->score = 0;
}

int VitResultReallocBuffWords(VitResult* res, uint32_t n) {
  uint32_t old = res->capacity;
  bool ok = Resize(res->words, old, n);
  // Resize stands left of && so that it runs even after an earlier array failed.
  ok = Resize(res->wordNames, old, n) && ok;
  ok = Resize(res->wordScores, old, n) && ok;
  ok = Resize(res->wordFrames, old, n) && ok;
  if (ok) {
    res->capacity = n;
    return 1;
  }
  // After a failed growth from 8 to 16, capacity stays 8, which even the arrays left untouched
  // hold.
  if (n < res->capacity) res->capacity = n;
  return 0;
}
