// The body of the GKX and GKZ reader targets: arbitrary bytes to the reader.
// A failed read keeps no arrays; a file that reads has a conversion table
// (complete for version 2) and (unless its header is ambiguous) writes, reads
// back and writes again to the same header and the same bytes. The reader
// ends the program with status 3, by design, when it needs the default
// conversion and H4 is not 8: any other ending is a fault.
#ifndef FUZZ_FUZZ_MODEL_FILE_H
#define FUZZ_FUZZ_MODEL_FILE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace fuzz {

// One model format: its reader, writer, free function and the test that a
// record holds no arrays.
template <typename Model>
struct ModelFormat {
  const char* suffix;  // ".gkx" or ".gkz"
  int (*read)(const char*, Model*);
  int (*write)(const char*, Model*);
  void (*release)(Model*);
  bool (*hasArrays)(const Model&);
};

inline std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) std::abort();
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

// Written, read back and written again, a record gives the same bytes.
template <typename Model>
void roundTrip(const ModelFormat<Model>& fmt, const Model& m) {
  // A host-order header whose H4 exceeds 255 may read back reversed (the
  // format's byte-order probe cannot tell): no round trip for those.
  if (m.header[4] > 255) return;
  const std::string once = scratchPath((std::string("once") + fmt.suffix).c_str());
  const std::string twice = scratchPath((std::string("twice") + fmt.suffix).c_str());
  Model copy = m;
  if (fmt.write(once.c_str(), &copy) != 1) return;
  Model b{};
  if (fmt.read(once.c_str(), &b) != 1) std::abort();
  if (std::memcmp(m.header, b.header, sizeof m.header) != 0) std::abort();
  if (std::memcmp(m.ext.x, b.ext.x, sizeof m.ext.x) != 0) std::abort();
  if (b.swapped != 0) std::abort();
  if (fmt.write(twice.c_str(), &b) != 1) std::abort();
  if (fileBytes(once) != fileBytes(twice)) std::abort();
  fmt.release(&b);
}

// A table of n words holds its three leading words, then per output a count
// and that many pairs.
inline bool convComplete(const int32_t* t, int64_t n) {
  if (t == nullptr || n < 3 || t[0] < 0 || t[1] < 0 || t[2] < 0) return false;
  int64_t pos = 3;
  for (int64_t o = 0; o < t[2]; ++o) {
    if (pos >= n || t[pos] < 0) return false;
    pos += 1 + 2 * int64_t{t[pos]};
    if (pos > n) return false;
  }
  return true;
}

template <typename Model>
int FuzzModelFile(const ModelFormat<Model>& fmt, const uint8_t* data, size_t size) {
  const std::string path = scratchPath((std::string("in") + fmt.suffix).c_str());
  writeFile(path, data, size);
  Model m{};
  int ok = 0;
  try {
    ok = fmt.read(path.c_str(), &m);
  } catch (const ProgramExit& e) {
    if (e.status != 3 || modelHeaderH4(data, size) == 8) std::abort();
    fmt.release(&m);
    return 0;
  }
  if (ok != 1) {
    if (fmt.hasArrays(m)) std::abort();
    return 0;
  }
  if (m.ext.convTable == nullptr) std::abort();
  // Version 2 keeps its own table, which must then be complete.
  if (m.ext.x[0] == 2 && !convComplete(m.ext.convTable, m.ext.x[11])) std::abort();
  roundTrip(fmt, m);
  fmt.release(&m);
  return 0;
}

}  // namespace fuzz

#endif
