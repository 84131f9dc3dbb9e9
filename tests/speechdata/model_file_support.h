// Helpers of the GKX and GKZ model file tests: a temporary directory, file
// bytes, and a description of a file's layout (which bytes are 32-bit words
// and which are text), from which the tests make files of the other byte
// order and cut files at chosen sections.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "speechdata/gkx_data.h"
#include "speechdata/temp_dir.h"

namespace model_test {

using speechdata_test::TempDir;

// Fixture of the file tests: a fresh temporary directory.
class ModelFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  TempDir dir;
};

inline std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One stretch of a file: words (byte-order dependent) or text, in a section.
struct Region {
  uint64_t bytes;
  bool text;
  int section;
};

using Layout = std::vector<Region>;

inline void addWords(Layout& l, int section, uint64_t bytes) {
  l.push_back({bytes, false, section});
}
inline void addText(Layout& l, int section, uint64_t bytes) { l.push_back({bytes, true, section}); }

// Extension regions after a model part; sections first, first + 1, ... for
// the header, the state names, the groupings and the conversion table.
inline void addExtension(Layout& l, int first, const int32_t* x, int32_t nbStates) {
  if (x == nullptr || x[0] == 0) return;
  addWords(l, first, 96);
  addWords(l, first + 1, 4 * uint64_t(nbStates));
  addText(l, first + 1, x[9] == 0 ? 1 : uint64_t(x[9]));
  addWords(l, first + 2, 8 * uint64_t(x[10]));
  addWords(l, first + 3, 4 * uint64_t(x[11]));
}

// The file with every word of the layout byte-reversed, text kept.
inline std::vector<uint8_t> swapped(std::vector<uint8_t> bytes, const Layout& layout) {
  uint64_t pos = 0;
  for (const Region& r : layout) {
    if (!r.text) {
      for (uint64_t i = pos; i + 4 <= pos + r.bytes; i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
      }
    }
    pos += r.bytes;
  }
  return bytes;
}

inline uint64_t layoutSize(const Layout& layout) {
  uint64_t n = 0;
  for (const Region& r : layout) n += r.bytes;
  return n;
}

// Offset of the first byte of a section, and its size.
inline uint64_t sectionStart(const Layout& layout, int section) {
  uint64_t pos = 0;
  for (const Region& r : layout) {
    if (r.section == section) return pos;
    pos += r.bytes;
  }
  return pos;
}

inline uint64_t sectionSize(const Layout& layout, int section) {
  uint64_t n = 0;
  for (const Region& r : layout)
    if (r.section == section) n += r.bytes;
  return n;
}

inline void putWord(std::vector<uint8_t>& bytes, uint64_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

inline int32_t getWord(const std::vector<uint8_t>& bytes, uint64_t offset) {
  int32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

inline int32_t reversed(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  u = (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
  return static_cast<int32_t>(u);
}

// Compares n elements of two arrays byte for byte (null only with n = 0).
template <class T>
void expectSameArray(const char* what, const T* a, const T* b, int64_t n) {
  SCOPED_TRACE(what);
  if (n <= 0) return;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(a, b, size_t(n) * sizeof(T)), 0);
}

// The extension parts of two models, byte for byte.
inline void expectSameExtension(const ModelExtension& a, const ModelExtension& b,
                                int32_t nbStates) {
  expectSameArray("X", a.x, b.x, 24);
  if (a.x[0] != 0) {
    expectSameArray("state-name offsets", a.stateNameOffsets, b.stateNameOffsets, nbStates);
    expectSameArray("state text", a.stateText, b.stateText, a.x[9]);
    expectSameArray("groupings", a.groupings, b.groupings, a.x[10]);
  }
  expectSameArray("conversion", a.convTable, b.convTable, a.x[11]);
}

// Copies the first n bytes of a file to another.
inline void writeCut(const std::string& from, const std::string& to, uint64_t n) {
  std::vector<uint8_t> b = readBytes(from);
  b.resize(n);
  writeBytes(to, b);
}

// Damage done to the bytes of a good file.
using Corruption = std::function<void(std::vector<uint8_t>&)>;

inline Corruption cutAt(uint64_t n) {
  return [n](std::vector<uint8_t>& b) { b.resize(n); };
}

// Cut in the middle of a section.
inline Corruption cutIn(const Layout& layout, int section) {
  return cutAt(sectionStart(layout, section) + sectionSize(layout, section) / 2);
}

inline Corruption setWord(uint64_t offset, int32_t value) {
  return [offset, value](std::vector<uint8_t>& b) { putWord(b, offset, value); };
}

// A corrupt file and the section phrase its reading message must name.
struct CorruptCase {
  const char* name;
  Corruption corrupt;
  const char* phrase;
};

// The two lines of a reading, allocation or writing message.
inline std::string message(const char* op, const char* kind, const std::string& phrase,
                           const std::string& path) {
  return std::string("\n") + op + " - ERREUR lors de " + kind + " " + phrase +
         "\n        Fichier modele : " + path + "\n";
}

// Conversion tables that do not hold what their own counts say (word 0 the
// inputs, 1 the history, 2 the outputs, then per output a count and its pairs).
struct ConvTableCase {
  const char* name;
  std::vector<int32_t> table;
};
inline const std::vector<ConvTableCase>& corruptConvTables() {
  static const std::vector<ConvTableCase> cases = {
      {"empty", {}},
      {"two words", {10, 10}},
      {"outputs without pairs", {10, 10, 8}},
      {"last output names two pairs, the table ends after one",
       {10, 10, 2, 1, 0, 4096, 2, 1, 4096}},
      {"last pair cut in the middle", {10, 10, 2, 1, 0, 4096, 2, 1, 4096, 2}},
      {"count of the last output missing", {10, 10, 2, 1, 0, 4096}},
      {"negative count", {10, 10, 1, -1}},
      {"negative outputs", {10, 10, -1}},
      {"negative inputs", {-1, 10, 0}},
      {"negative history", {10, -1, 0}},
  };
  return cases;
}

// Puts a copy of table in place of the module-allocated conversion table.
inline void setConvTable(ModelExtension& ext, const std::vector<int32_t>& table) {
  std::free(const_cast<int32_t*>(ext.convTable));
  auto* t = static_cast<int32_t*>(std::calloc(table.size() + 1, sizeof(int32_t)));
  if (!table.empty()) std::memcpy(t, table.data(), table.size() * sizeof(int32_t));
  ext.convTable = t;
  ext.x[MODEL_X_CONV_SIZE] = static_cast<int32_t>(table.size());
}

// Writes the good bytes damaged as the case says to path, reads them into m
// and expects 0 and the reading message of op naming the case's section.
template <class Model>
void expectReadFailure(const std::vector<uint8_t>& good, const CorruptCase& c,
                       const std::string& path, int (*read)(const char*, Model*), const char* op,
                       Model& m) {
  std::vector<uint8_t> b = good;
  c.corrupt(b);
  writeBytes(path, b);
  testing::internal::CaptureStderr();
  const int result = read(path.c_str(), &m);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err, message(op, "la lecture", c.phrase, path));
}

}  // namespace model_test
