// Isst: dense indexes for distinct strings, kept in one growing buffer.
#include "nbest/isstore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nbest/hash.h"

namespace {

// need rounded up to a multiple of quantum, or -1 beyond the 32-bit range.
int64_t IsstRoundUp(int64_t need, int32_t quantum) {
  const int64_t q = quantum > 0 ? quantum : 1;
  const int64_t r = (need + q - 1) / q * q;
  return r > INT32_MAX ? -1 : r;
}

// Makes room for n more text bytes: false when the buffer cannot grow.
bool IsstGrowText(Isst* st, int64_t n) {
  const int64_t need = static_cast<int64_t>(st->textUsed) + n;
  if (need <= st->textCapacity) return true;
  const int64_t capacity = IsstRoundUp(need, st->textQuantum);
  if (capacity < 0) return false;
  auto* text = static_cast<char*>(std::realloc(st->text, static_cast<size_t>(capacity)));
  if (text == nullptr) return false;
  st->text = text;
  st->textCapacity = static_cast<int32_t>(capacity);
  return true;
}

// Makes room for one more offset: false when the array cannot grow.
bool IsstGrowIndex(Isst* st) {
  const int64_t need = static_cast<int64_t>(st->count) + 1;
  if (need <= st->indexCapacity) return true;
  const int64_t capacity = IsstRoundUp(need, st->indexQuantum);
  if (capacity < 0) return false;
  auto* offsets = static_cast<int32_t*>(
      std::realloc(st->offsets, static_cast<size_t>(capacity) * sizeof(int32_t)));
  if (offsets == nullptr) return false;
  st->offsets = offsets;
  st->indexCapacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

Isst* IsstNew(int32_t bits, int32_t textQuantum, int32_t indexQuantum) {
  if (textQuantum <= 0 || indexQuantum <= 0) return nullptr;
  auto* st = static_cast<Isst*>(std::calloc(1, sizeof(Isst)));
  if (st == nullptr) return nullptr;
  st->textQuantum = textQuantum;
  st->textCapacity = textQuantum;
  st->indexQuantum = indexQuantum;
  st->indexCapacity = indexQuantum;
  st->text = static_cast<char*>(std::malloc(static_cast<size_t>(textQuantum)));
  st->offsets =
      static_cast<int32_t*>(std::malloc(static_cast<size_t>(indexQuantum) * sizeof(int32_t)));
  st->hash = HashNew(bits, nullptr);
  if (st->text == nullptr || st->offsets == nullptr || st->hash == nullptr) {
    IsstDelete(st);
    return nullptr;
  }
  return st;
}

int32_t IsstInsert(Isst* st, const char* s) {
  uint32_t found;
  if (HashFind(st->hash, s, &found, nullptr) == 0) return static_cast<int32_t>(found);
  const int64_t n = static_cast<int64_t>(std::strlen(s)) + 1;
  if (!IsstGrowText(st, n)) return -2;
  if (!IsstGrowIndex(st)) return -1;
  const int32_t i = st->count;
  const int32_t offset = st->textUsed;
  std::memcpy(st->text + offset, s, static_cast<size_t>(n));
  st->offsets[i] = offset;
  // The string counts only once the hash holds it: a failure there leaves the
  // copied bytes beyond textUsed, as free space.
  if (HashInsert(st->hash, s, static_cast<uint32_t>(i), nullptr) != 0) return -1;
  st->textUsed = static_cast<int32_t>(offset + n);
  st->count = i + 1;
  return i;
}

int32_t IsstFind(const Isst* st, const char* s) {
  uint32_t found;
  if (HashFind(st->hash, s, &found, nullptr) != 0) return -1;
  return static_cast<int32_t>(found);
}

const char* IsstGet(const Isst* st, int32_t index) { return st->text + st->offsets[index]; }

int32_t IsstSize(const Isst* st) { return st->textUsed; }

int32_t IsstCount(const Isst* st) { return st->count; }

int IsstDelete(Isst* st) {
  if (st == nullptr) return 0;
  std::free(st->text);
  std::free(st->offsets);
  HashDelete(st->hash);
  std::free(st);
  return 0;
}
