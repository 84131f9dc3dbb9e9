// Isst: an indexed string store. Each distinct string gets a dense index
// (0, 1, 2, ... in order of first insertion); the strings are kept one after
// the other in one growing text buffer and found through a Hash.
//
// Strings are addressed by offsets, so indexes survive every growth of the
// text buffer; a pointer returned by IsstGet stays valid only until the next
// insertion that grows the buffer.
#pragma once

#include <cstdint>

struct Hash;

struct Isst {
  Hash* hash;             // string to index
  int32_t textQuantum;    // growth step of the text buffer, bytes
  int32_t textUsed;       // bytes occupied, terminating zeros included
  int32_t textCapacity;   // bytes allocated
  char* text;             // the strings, each with its terminating zero
  int32_t indexQuantum;   // growth step of the offset array, entries
  int32_t count;          // strings held
  int32_t indexCapacity;  // entries allocated
  int32_t* offsets;       // offset of string i in text
};

// An empty store with a text buffer of one text quantum, an offset array of
// one index quantum and a hash of 2^bits buckets; null on any failure.
Isst* IsstNew(int32_t bits, int32_t textQuantum, int32_t indexQuantum);
// Index of the string, inserting it when new: 0 or more; -1 when the offsets
// or the hash cannot take it, -2 when the text buffer cannot grow. A failure
// leaves the store's strings as they were.
int32_t IsstInsert(Isst* store, const char* s);
// Index of the string, or -1.
int32_t IsstFind(const Isst* store, const char* s);
// The string of an index (no bounds check).
const char* IsstGet(const Isst* store, int32_t index);
// Text bytes used.
int32_t IsstSize(const Isst* store);
// Number of strings.
int32_t IsstCount(const Isst* store);
// Frees the text, the offsets, the hash and the record; null accepted.
// Returns 0.
int IsstDelete(Isst* store);
