// Hash: string keys to 32-bit values, separate chaining, power-of-two buckets.
#include "nbest/hash.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nbest/internal/hash_internal.h"

namespace {

void HashError(char* errbuf, const char* format, ...) {
  if (errbuf == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(errbuf, HASH_ERROR_TEXT_SIZE, format, args);
  va_end(args);
}

// The mask keeps the low bits of the hash, which works as a modulo because the bucket count is a
// power of two: "ab" hashes to 971, so with 256 buckets it lands in 971 & 255 = 203.
HashEntry** HashBucket(const Hash* table, const char* key) {
  return &table->buckets[hashfonc(key) & table->mask];
}

HashEntry* HashLookup(const Hash* table, const char* key) {
  for (HashEntry* e = *HashBucket(table, key); e != nullptr; e = e->next) {
    if (std::strcmp(e->key, key) == 0) return e;
  }
  return nullptr;
}

}  // namespace

// For "ab" h goes 0, 97, then 9 * 97 + 98 = 971; the empty string gives 0. Overflow wraps modulo
// 2^32.
uint32_t hashfonc(const char* key) {
  uint32_t h = 0;
  // Bytes above 127 count as negative values, as a signed char does.
  for (const char* p = key; *p != '\0'; ++p) {
    h = 9u * h + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h;
}

Hash* HashNew(int32_t bits, char* errbuf) {
  // The unsigned subtraction checks both ends at once: 0 wraps to 4294967295 and is refused like
  // 31, while 30 gives 29 and passes.
  if (static_cast<uint32_t>(bits) - 1u > 29u) {
    HashError(errbuf, "Nbits %d out of range [1,30]", bits);
    return nullptr;
  }
  auto* table = static_cast<Hash*>(std::calloc(1, sizeof(Hash)));
  if (table == nullptr) {
    HashError(errbuf, "memory");
    return nullptr;
  }
  table->size = int32_t{1} << bits;
  table->mask = static_cast<uint32_t>(table->size) - 1u;
  table->buckets = static_cast<HashEntry**>(std::calloc(table->size, sizeof(HashEntry*)));
  if (table->buckets == nullptr) {
    std::free(table);
    HashError(errbuf, "memory");
    return nullptr;
  }
  return table;
}

int HashFind(const Hash* table, const char* key, uint32_t* value, char* errbuf) {
  const HashEntry* e = HashLookup(table, key);
  if (e == nullptr) {
    HashError(errbuf, "Key '%s' not found.", key);
    return -1;
  }
  if (value != nullptr) *value = e->value;
  return 0;
}

// The slot points into the entry itself. Entries never move, since the bucket array is not
// resized, so it stays usable until that entry is removed or the table deleted.
int HashFindX(Hash* table, const char* key, uint32_t** slot, char* errbuf) {
  HashEntry* e = HashLookup(table, key);
  if (e == nullptr) {
    HashError(errbuf, "Key '%s' not found.", key);
    return -1;
  }
  if (slot != nullptr) *slot = &e->value;
  return 0;
}

int HashInsert(Hash* table, const char* key, uint32_t value, char* errbuf) {
  if (HashLookup(table, key) != nullptr) {
    HashError(errbuf, "Duplicate entry '%s'.", key);
    return -1;
  }
  auto* e = static_cast<HashEntry*>(std::malloc(sizeof(HashEntry)));
  char* copy = strdup(key);
  // Either allocation may have failed; free accepts null, so one branch releases whichever
  // succeeded, before the chain is touched.
  if (e == nullptr || copy == nullptr) {
    std::free(e);
    std::free(copy);
    HashError(errbuf, "memory");
    return -1;
  }
  HashEntry** head = HashBucket(table, key);
  e->next = *head;
  e->key = copy;
  e->value = value;
  *head = e;
  return 0;
}

int HashRemove(Hash* table, const char* key, char* errbuf) {
  // link addresses the pointer that leads to the entry, the bucket head or the previous entry's
  // next, so unlinking the first entry needs no special case.
  for (HashEntry** link = HashBucket(table, key); *link != nullptr; link = &(*link)->next) {
    HashEntry* e = *link;
    if (std::strcmp(e->key, key) == 0) {
      *link = e->next;
      std::free(e->key);
      std::free(e);
      return 0;
    }
  }
  HashError(errbuf, "Nonexistent key '%s'", key);
  return -1;
}

int HashDump(const Hash* table, HashDumpFn fn, void* user) {
  for (int32_t b = 0; b < table->size; ++b) {
    // The next pointer is read after fn returns, so fn must not remove the entry it is given.
    for (const HashEntry* e = table->buckets[b]; e != nullptr; e = e->next) {
      if (fn(e->key, e->value, user) != 0) return 1;
    }
  }
  return 0;
}

int HashDelete(Hash* table) {
  if (table == nullptr) return 0;
  if (table->buckets != nullptr) {
    for (int32_t b = 0; b < table->size; ++b) {
      HashEntry* e = table->buckets[b];
      while (e != nullptr) {
        // Saved first, because the entry holding it is freed below.
        HashEntry* next = e->next;
        std::free(e->key);
        std::free(e);
        e = next;
      }
    }
    std::free(table->buckets);
  }
  std::free(table);
  return 0;
}
