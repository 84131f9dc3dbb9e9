// Helpers shared by the GKX and GKZ model modules: the bounds-checked byte
// reader over a loaded file, the writers' checked transfers, word reversal,
// the per-module message state, and the extension (identical in both formats).
// Implemented in speechdata/gkx_data.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "speechdata/gkx_data.h"

namespace model_file {

// Reads the bytes of a file and hands them out front to back. Nothing is ever
// read past the end: every transfer is checked against what remains.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t remaining() const { return bytes_.size() - pos_; }

  // Copies n bytes to dst (host order kept); false, and nothing consumed,
  // when fewer than n bytes remain.
  bool take(void* dst, uint64_t n) {
    if (n > remaining()) return false;
    if (n != 0) std::memcpy(dst, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Loads the whole file; false when it cannot be opened.
bool loadFile(const char* path, std::vector<uint8_t>& bytes);

// Reverses the four bytes of each of n 32-bit words in place.
void reverseWords(void* words, size_t n);

// Byte arithmetic on file counts that saturates instead of wrapping, so a
// corrupt header can only make a section too big for the file.
inline uint64_t satAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline uint64_t satMul(uint64_t a, uint64_t b) {
  return (a != 0 && b > UINT64_MAX / a) ? UINT64_MAX : a * b;
}

// Zero-filled array of n elements, at least one so that an empty section
// still has an array; null when n is negative or memory runs out.
template <class T>
T* allocArray(int64_t n) {
  if (n < 0) return nullptr;
  return static_cast<T*>(std::calloc(n == 0 ? 1 : static_cast<size_t>(n), sizeof(T)));
}

// Releases an array and clears the pointer.
template <class T>
void release(T*& p) {
  std::free(p);
  p = nullptr;
}

// Bytes of count elements of size per; a negative count can never fit.
inline uint64_t bytesOf(int64_t count, uint64_t per) {
  return count < 0 ? UINT64_MAX : satMul(static_cast<uint64_t>(count), per);
}

// Takes one section's size from the bytes still unaccounted for; false when
// the section does not fit.
inline bool claim(uint64_t& left, uint64_t bytes) {
  if (bytes > left) return false;
  left -= bytes;
  return true;
}

// Writes n bytes; a missing source with n > 0 is a failure.
bool put(std::FILE* f, const void* src, uint64_t n);

// One section of a file, at most two arrays, with its number for messages.
struct InSection {
  struct Part {
    void* data = nullptr;
    uint64_t bytes = 0;
  };
  int section;
  Part a, b;
  bool read(ByteReader& r) const { return r.take(a.data, a.bytes) && r.take(b.data, b.bytes); }
};

struct OutSection {
  struct Part {
    const void* data = nullptr;
    uint64_t bytes = 0;
  };
  int section;
  Part a, b;
  bool write(std::FILE* f) const;
};

// A text area of NUL-terminated names: an offset is valid when a NUL follows
// it inside the area, so a name read from it cannot run off the end.
class NameArea {
 public:
  NameArea(const char* text, int64_t size);
  bool ok(int32_t offset) const { return offset >= 0 && offset <= lastNul_; }

 private:
  int64_t lastNul_ = -1;
};

// Module state and message formats; each module keeps its own copy.
struct ModelFileState {
  const char* err_allocation;
  const char* err_ecriture;
  const char* err_lecture;
  const char* msg_nom_modele;
  const char* err_coef_defaut;
  const char* msg_nbre_coeffs;
  std::string nom_uti;  // operation in progress
  std::string nom_fic;  // file in progress

  void lecture(const char* phrase) const;
  void allocation(const char* phrase) const;
  void ecriture(const char* phrase) const;
  // Prints the two default-conversion lines and ends the program (status 3).
  [[noreturn]] void coefDefautFail(int32_t nbCoefs) const;
};

// Installs conv_coef_default in ext (X3 = X4 = 0, X5 = 4096, X11 = 28), or ends the program when
// nbCoefs is not 8.
void installDefaultConv(ModelExtension& ext, int32_t nbCoefs, const ModelFileState& st);

// True when the conversion table holds all the words its own counts need
// (three leading words, then a count and its pairs per output coefficient).
bool convTableUsable(const ModelExtension& ext);

// Releases a conversion table read from the file (never conv_coef_default)
// and clears the pointer.
void releaseConv(ModelExtension& ext);

// The module's default-conversion entry (gkx2_coef_default, gkz_coef_default).
using CoefDefaultFn = void (*)(ModelExtension& ext, int32_t nbCoefs);

// Extension steps shared by both formats; nbStates is H5, nbCoefs H4.
bool extRead(ByteReader& r, ModelExtension& ext, int32_t nbStates, int32_t nbCoefs, bool swapped,
             const ModelFileState& st, CoefDefaultFn coefDefault);
bool extWrite(std::FILE* f, ModelExtension& ext, int32_t nbStates, int32_t nbCoefs,
              const ModelFileState& st, CoefDefaultFn coefDefault);
bool extAlloc(ModelExtension& ext, int32_t nbStates, int32_t nbCoefs, const ModelFileState& st,
              CoefDefaultFn coefDefault);
void extFree(ModelExtension& ext);
void extReset(ModelExtension& ext);

// Byte-order detection over a freshly read 16-word header: reversed when H4
// exceeds 255 in host order, unless H0 exceeds 255 once reversed. Returns 1
// when the header was left reversed.
int32_t detectByteOrder(int32_t header[16]);

// Index checks of the network sections shared by both formats; each is false
// when an index or a name offset points outside what the file holds.
bool entriesOk(const ModelEntry* entries, int32_t nbEntries, const char* text, int32_t textSize,
               int32_t nbStates);
bool namesOk(const int32_t* offsets, int32_t n, const char* text, int64_t textSize);

// States' transition runs inside the table (empty runs below nbEmpty, acoustic
// ones at or above), transition ends below nbStates, labels below nbWords
// (empty) or nbDistribs (acoustic).
template <class Trans>
bool networkOk(const ModelState* states, int32_t nbStates, const Trans* trans, int32_t nbTrans,
               int32_t nbEmpty, int32_t nbWords, int32_t nbDistribs) {
  for (int32_t i = 0; i < nbStates; ++i) {
    const ModelState& s = states[i];
    if (s.nbEmptyTr < 0 || s.nbAcousTr < 0) return false;
    if (s.nbEmptyTr > 0 && (s.firstEmptyTr < 0 || int64_t{s.firstEmptyTr} + s.nbEmptyTr > nbEmpty))
      return false;
    if (s.nbAcousTr > 0 &&
        (s.firstAcousTr < nbEmpty || int64_t{s.firstAcousTr} + s.nbAcousTr > nbTrans))
      return false;
  }
  for (int32_t i = 0; i < nbTrans; ++i) {
    const Trans& t = trans[i];
    if (t.fromState < 0 || t.fromState >= nbStates || t.toState < 0 || t.toState >= nbStates)
      return false;
    const int32_t labels = i < nbEmpty ? nbWords : nbDistribs;
    if (t.label < 0 || t.label >= labels) return false;
  }
  return true;
}

// Standard values of N0 to N10.
void iniHom(int32_t norm[11]);

// Header words the extension needs, at the same places in both formats.
inline constexpr int kHeaderNbCoefs = 4;   // H4
inline constexpr int kHeaderNbStates = 5;  // H5

// A module's own steps over its model record (header[16], ext, swapped); the
// whole-file steps below are the same in both formats.
template <class Model>
struct ModelSteps {
  bool (*readMod)(ByteReader& r, Model* m);
  bool (*writeMod)(std::FILE* f, const Model* m);
  bool (*allocMod)(Model* m);
  void (*freeMod)(Model* m);
  CoefDefaultFn coefDefault;
};

template <class Model>
void resetModel(Model* model) {
  std::memset(model->header, 0, sizeof model->header);
  extReset(model->ext);
  model->swapped = 0;
}

template <class Model>
void freeModel(Model* model, const ModelSteps<Model>& steps) {
  if (model == nullptr) return;
  extFree(model->ext);
  steps.freeMod(model);
}

template <class Model>
int readModel(const char* path, Model* model, const ModelSteps<Model>& steps,
              const ModelFileState& st) {
  resetModel(model);
  std::vector<uint8_t> bytes;
  if (!loadFile(path, bytes)) return 0;
  ByteReader r(bytes);
  const bool ok = steps.readMod(r, model) && extRead(r, model->ext, model->header[kHeaderNbStates],
                                                     model->header[kHeaderNbCoefs],
                                                     model->swapped != 0, st, steps.coefDefault);
  if (!ok) {
    freeModel(model, steps);
    return 0;
  }
  // Versions 0 and 1 use the default conversion (a version 2 table that is
  // not complete has already failed the read).
  if (model->ext.x[MODEL_X_VERSION] <= 1) {
    releaseConv(model->ext);
    steps.coefDefault(model->ext, model->header[kHeaderNbCoefs]);
  }
  return 1;
}

template <class Model>
int writeModel(const char* path, Model* model, const ModelSteps<Model>& steps,
               const ModelFileState& st) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 0;
  const bool ok =
      steps.writeMod(f, model) && extWrite(f, model->ext, model->header[kHeaderNbStates],
                                           model->header[kHeaderNbCoefs], st, steps.coefDefault);
  const bool closed = std::fclose(f) == 0;
  return ok && closed ? 1 : 0;
}

template <class Model>
int allocModel(Model* model, const ModelSteps<Model>& steps, const ModelFileState& st) {
  const bool mod = steps.allocMod(model);
  const bool ext = extAlloc(model->ext, model->header[kHeaderNbStates],
                            model->header[kHeaderNbCoefs], st, steps.coefDefault);
  return mod && ext ? 1 : 0;
}

}  // namespace model_file
