// Hash: a table from zero-terminated string keys to 32-bit values, with
// separate chaining over a power-of-two number of buckets.
//
// The table owns a copy of every key. Error texts go into the caller's
// buffer when one is given (null accepted), cut to HASH_ERROR_TEXT_SIZE
// bytes; nothing is printed.
#pragma once

#include <cstdint>

// Bytes a caller's error buffer holds at least; longer messages are cut.
inline constexpr int HASH_ERROR_TEXT_SIZE = 1024;

// One entry of a chain (one allocation each, its key another).
struct HashEntry {
  HashEntry* next;  // next entry of the same bucket
  char* key;        // the table's own copy
  uint32_t value;
};

struct Hash {
  int32_t size;         // number of buckets, 2^bits
  uint32_t mask;        // size - 1
  HashEntry** buckets;  // size chain heads, null when empty
};

// Walk function of HashDump: a non-zero result stops the walk.
typedef int (*HashDumpFn)(const char* key, uint32_t value, void* user);

// A table of 2^bits empty buckets, bits in 1..30; null (with the message in
// errbuf) when bits is out of range or memory runs out.
Hash* HashNew(int32_t bits, char* errbuf);
// 0 when key is present (its value stored in *value when value is given),
// -1 when it is not.
int HashFind(const Hash* table, const char* key, uint32_t* value, char* errbuf);
// As HashFind, storing the address of the entry's value in *slot.
int HashFindX(Hash* table, const char* key, uint32_t** slot, char* errbuf);
// Adds (key, value) at the head of its chain: 0, or -1 for a key already
// present (the table unchanged) or no memory.
int HashInsert(Hash* table, const char* key, uint32_t value, char* errbuf);
// Removes the entry of key: 0, or -1 when there is none.
int HashRemove(Hash* table, const char* key, char* errbuf);
// Calls fn for every entry, buckets in index order, each chain from its
// head; 1 when fn stopped the walk, else 0.
int HashDump(const Hash* table, HashDumpFn fn, void* user);
// Frees every entry, the buckets and the record; null accepted. Returns 0.
int HashDelete(Hash* table);
