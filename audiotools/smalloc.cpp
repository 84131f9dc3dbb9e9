// Allocation that ends the program when memory runs out.
#include "audiotools/smalloc.h"

#include <cstdlib>
#include <cstring>

#include "audiotools/goodies.h"

void* smalloc(int size) {
  // A negative size would become a huge size_t: refuse it like an exhausted heap.
  void* p = size < 0 ? nullptr : std::malloc(static_cast<size_t>(size));
  if (p == nullptr) FatalError("smalloc: out of memory (%ld)", static_cast<long>(size));
  return p;
}

char* newstr(const char* text) {
  const size_t len = std::strlen(text);
  char* copy = static_cast<char*>(smalloc(static_cast<int>(len + 1)));
  std::memcpy(copy, text, len + 1);
  return copy;
}
