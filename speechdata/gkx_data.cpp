// GKX model file reader and writer, and the helpers it shares with GKZ.
#include "speechdata/gkx_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "speechdata/internal/model_file.h"

// After the three counts, each output has its number of pairs followed by the pairs themselves:
// "1, 3, 4096" is one pair with input 3 and weight 4096, equal to the divisor set by
// installDefaultConv. The eight outputs end at index 27, where the final 0 stands. The table is
// shared and constant, so models point to it and must not free it.
const int32_t conv_coef_default[MODEL_CONV_DEFAULT_SIZE] = {
    10, 10, 8,                                         // inputs, history, outputs
    1,  0,  4096, 1, 1, 4096, 1, 2, 4096, 1, 3, 4096,  // output k = input k
    1,  4,  4096, 1, 5, 4096, 1, 6, 4096, 1, 7, 4096, 0};

namespace model_file {

// Collects the file block by block, so its size need not be known beforehand. An empty file
// succeeds with an empty vector.
bool loadFile(const char* path, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  // Cleared only after the open succeeded, so a failed open leaves the caller's bytes unchanged.
  bytes.clear();
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  std::fclose(f);
  return true;
}

// Turns the bytes 01 02 03 04 into 04 03 02 01. n counts words, not bytes, and working on single
// bytes lets arrays of structures made of 4-byte fields be passed as plain words.
void reverseWords(void* words, size_t n) {
  auto* p = static_cast<uint8_t*>(words);
  for (size_t i = 0; i < n; ++i, p += 4) {
    uint8_t a = p[0], b = p[1];
    p[0] = p[3];
    p[1] = p[2];
    p[2] = b;
    p[3] = a;
  }
}

// An empty part succeeds before the pointer is looked at, so a zero count may come with a null
// array. A saturated size such as UINT64_MAX is refused before it reaches fwrite.
bool put(std::FILE* f, const void* src, uint64_t n) {
  if (n == 0) return true;
  if (src == nullptr || n > PTRDIFF_MAX) return false;
  return std::fwrite(src, 1, static_cast<size_t>(n), f) == n;
}

// Part b is written only after part a went out completely, which keeps the file order.
bool OutSection::write(std::FILE* f) const {
  return put(f, a.data, a.bytes) && put(f, b.data, b.bytes);
}

// A name is terminated inside the area exactly when it starts at or before the last NUL, so one
// backward scan serves for all offsets. In "ab\0cd" the last NUL is at 2: offset 1 is good, while
// offset 3 would run past the end.
NameArea::NameArea(const char* text, int64_t size) {
  if (text == nullptr) return;
  for (int64_t i = size - 1; i >= 0; --i) {
    if (text[i] == '\0') {
      lastNul_ = i;
      return;
    }
  }
}

// Prints the running function and the failed part, then the model file. Both names come from the
// state, so the public functions set them before they start work.
void ModelFileState::lecture(const char* phrase) const {
  std::fprintf(stderr, err_lecture, nom_uti.c_str(), phrase);
  std::fprintf(stderr, msg_nom_modele, nom_fic.c_str());
}

void ModelFileState::allocation(const char* phrase) const {
  std::fprintf(stderr, err_allocation, nom_uti.c_str(), phrase);
  std::fprintf(stderr, msg_nom_modele, nom_fic.c_str());
}

void ModelFileState::ecriture(const char* phrase) const {
  std::fprintf(stderr, err_ecriture, nom_uti.c_str(), phrase);
  std::fprintf(stderr, msg_nom_modele, nom_fic.c_str());
}

// Does not return: it prints the coefficient count and ends the process with status 3.
void ModelFileState::coefDefautFail(int32_t nbCoefs) const {
  std::fprintf(stderr, err_coef_defaut, nom_uti.c_str());
  std::fprintf(stderr, msg_nbre_coeffs, nbCoefs);
  std::exit(3);
}

// The built-in table maps exactly eight coefficients, so another count ends the program. ext
// receives a pointer to the shared constant, not a copy, and its former pointer is overwritten
// without being freed, so a table owned by ext has to be released first.
void installDefaultConv(ModelExtension& ext, int32_t nbCoefs, const ModelFileState& st) {
  if (nbCoefs != 8) st.coefDefautFail(nbCoefs);
  ext.x[MODEL_X_CONV_DIVISOR] = 4096;
  ext.x[MODEL_X_CONV_SIZE] = MODEL_CONV_DEFAULT_SIZE;
  ext.x[MODEL_X_CTX_BEFORE] = 0;
  ext.x[MODEL_X_CTX_AFTER] = 0;
  ext.convTable = conv_coef_default;
}

// Walks the table as a user of it would: three counts, then for each output a pair count and its
// pairs. For the default table the position moves 3, 6, 9 and so on to 27, within its size. A size
// below 3 cannot even hold the counts.
bool convTableUsable(const ModelExtension& ext) {
  const int32_t* t = ext.convTable;
  const int64_t size = ext.x[MODEL_X_CONV_SIZE];
  if (t == nullptr || size < 3) return false;
  if (t[0] < 0 || t[1] < 0 || t[2] < 0) return false;
  int64_t pos = 3;
  for (int32_t o = 0; o < t[2]; ++o) {
    if (pos >= size) return false;
    const int64_t pairs = t[pos++];
    // Compared with the room that is left before pos moves, so pos cannot go beyond size.
    if (pairs < 0 || pairs > (size - pos) / 2) return false;
    pos += 2 * pairs;
  }
  return true;
}

// The default table is static storage and must not reach free, hence the pointer comparison.
void releaseConv(ModelExtension& ext) {
  if (ext.convTable != nullptr && ext.convTable != conv_coef_default)
    std::free(const_cast<int32_t*>(ext.convTable));
  ext.convTable = nullptr;
}

// Reads the optional extension behind the model sections: 24 header words, state names, groupings
// and conversion table. The counts are checked against the bytes left before any allocation, so a
// corrupt count gives a read message instead of a huge request. On failure the arrays allocated so
// far stay in ext, where extFree finds them.
bool extRead(ByteReader& r, ModelExtension& ext, int32_t nbStates, int32_t nbCoefs, bool swapped,
             const ModelFileState& st, CoefDefaultFn coefDefault) {
  int32_t* x = ext.x;
  std::memset(x, 0, sizeof ext.x);
  if (r.remaining() == 0) return true;  // the file has no extension
  if (!r.take(x, sizeof ext.x)) {       // cut inside the header: X stays clear
    st.lecture("des tailles de l'extension");
    return false;
  }
  // Must come before the version test: version 1 in the other byte order reads as 16777216 and
  // would be refused as unknown.
  if (swapped) reverseWords(x, 24);
  if (x[MODEL_X_VERSION] == 0) {
    // Version 0 carries no arrays, so the other header words are dropped and the default
    // conversion takes their place.
    std::memset(x, 0, sizeof ext.x);
    coefDefault(ext, nbCoefs);
    return true;
  }
  if (x[MODEL_X_VERSION] > 2) {
    st.lecture("de l'extension (version inconnue).");
    return false;
  }
  // Done before the size is copied, so that check, allocation and read all use the same one byte.
  if (x[MODEL_X_STATE_TEXT_SIZE] == 0) x[MODEL_X_STATE_TEXT_SIZE] = 1;
  const int32_t textSize = x[MODEL_X_STATE_TEXT_SIZE];
  const int32_t nbGroups = x[MODEL_X_NB_GROUPINGS];
  const int32_t convSize = x[MODEL_X_CONV_SIZE];

  // A running copy of the remaining size: the three parts have to fit together, and r itself does
  // not move until they do.
  uint64_t left = r.remaining();
  if (!claim(left, satAdd(bytesOf(nbStates, 4), bytesOf(textSize, 1)))) {
    st.lecture("des noms des etats du modele");
    return false;
  }
  if (!claim(left, bytesOf(nbGroups, 8))) {
    st.lecture("des regroupements d'etats");
    return false;
  }
  if (!claim(left, bytesOf(convSize, 4))) {
    st.lecture("de la conversion des coefficients");
    return false;
  }

  ext.stateNameOffsets = allocArray<int32_t>(nbStates);
  ext.stateText = allocArray<char>(textSize);
  ext.groupings = allocArray<ModelGrouping>(nbGroups);
  int32_t* conv = allocArray<int32_t>(convSize);
  // Stored before the null test, so extFree can release it when one of the other allocations
  // failed. The local pointer is kept because convTable is read-only and the table has yet to be
  // filled.
  ext.convTable = conv;
  if (!ext.stateNameOffsets || !ext.stateText || !ext.groupings || !conv) {
    st.allocation("des structures de l'extension");
    return false;
  }
  if (!r.take(ext.stateNameOffsets, 4 * uint64_t(nbStates)) || !r.take(ext.stateText, textSize)) {
    st.lecture("des noms des etats du modele");
    return false;
  }
  if (!r.take(ext.groupings, 8 * uint64_t(nbGroups))) {
    st.lecture("des regroupements d'etats");
    return false;
  }
  if (!r.take(conv, 4 * uint64_t(convSize))) {
    st.lecture("de la conversion des coefficients");
    return false;
  }
  // The state text consists of single bytes and needs no reversal. A grouping takes 8 bytes, hence
  // two words each.
  if (swapped) {
    reverseWords(ext.stateNameOffsets, nbStates);
    reverseWords(ext.groupings, 2 * size_t(nbGroups));
    reverseWords(conv, convSize);
  }
  // Offsets can be checked only now, in native byte order.
  if (!namesOk(ext.stateNameOffsets, nbStates, ext.stateText, textSize)) {
    st.lecture("des noms des etats du modele");
    return false;
  }
  // Version 2 uses its own table: one that does not hold what its counts say
  // would make the model score other features than it was made for.
  if (x[MODEL_X_VERSION] == 2 && !convTableUsable(ext)) {
    st.lecture("de la conversion des coefficients");
    return false;
  }
  return true;
}

// Writes the parts in the order extRead takes them, so the two must change together. Version 0
// writes nothing and installs the default conversion in ext.
bool extWrite(std::FILE* f, ModelExtension& ext, int32_t nbStates, int32_t nbCoefs,
              const ModelFileState& st, CoefDefaultFn coefDefault) {
  int32_t* x = ext.x;
  if (x[MODEL_X_VERSION] == 0) {
    std::memset(x, 0, sizeof ext.x);
    coefDefault(ext, nbCoefs);
    return true;
  }
  if (x[MODEL_X_VERSION] >= 3) {
    st.ecriture("de l'extension (version inconnue).");
    return false;
  }
  if (!put(f, x, sizeof ext.x)) {
    st.ecriture("des tailles de l'extension");
    return false;
  }
  // The reader takes a size of 0 as one byte: write that byte so the file
  // stays readable.
  static const char zero = '\0';
  const int32_t textSize = x[MODEL_X_STATE_TEXT_SIZE];
  // The && chain fixes the order, offsets before text, and stops at the first failed write.
  const bool namesWritten =
      put(f, ext.stateNameOffsets, bytesOf(nbStates, 4)) &&
      (textSize == 0 ? put(f, &zero, 1) : put(f, ext.stateText, bytesOf(textSize, 1)));
  if (!namesWritten) {
    st.ecriture("des noms des etats du modele");
    return false;
  }
  if (!put(f, ext.groupings, bytesOf(x[MODEL_X_NB_GROUPINGS], 8))) {
    st.ecriture("des regroupements d'etats");
    return false;
  }
  if (!put(f, ext.convTable, bytesOf(x[MODEL_X_CONV_SIZE], 4))) {
    st.ecriture("de la conversion des coefficients");
    return false;
  }
  return true;
}

// Sizes the arrays from the counts the caller has put in ext.x, and leaves their contents to the
// caller. On failure the arrays that were obtained stay in ext for extFree.
bool extAlloc(ModelExtension& ext, int32_t nbStates, int32_t nbCoefs, const ModelFileState& st,
              CoefDefaultFn coefDefault) {
  int32_t* x = ext.x;
  if (x[MODEL_X_VERSION] == 0) {
    std::memset(x, 0, sizeof ext.x);
    coefDefault(ext, nbCoefs);
    return true;
  }
  if (x[MODEL_X_VERSION] >= 3) {
    st.allocation("de l'extension (version inconnue).");
    return false;
  }
  if (x[MODEL_X_STATE_TEXT_SIZE] == 0) x[MODEL_X_STATE_TEXT_SIZE] = 1;
  ext.stateNameOffsets = allocArray<int32_t>(nbStates);
  ext.stateText = allocArray<char>(x[MODEL_X_STATE_TEXT_SIZE]);
  ext.groupings = allocArray<ModelGrouping>(x[MODEL_X_NB_GROUPINGS]);
  ext.convTable = allocArray<int32_t>(x[MODEL_X_CONV_SIZE]);
  return ext.stateNameOffsets && ext.stateText && ext.groupings && ext.convTable;
}

// Clearing the pointers makes a second call do nothing. The counts in ext.x are kept, so they no
// longer describe existing arrays afterwards.
void extFree(ModelExtension& ext) {
  releaseConv(ext);
  std::free(ext.groupings);
  std::free(ext.stateText);
  std::free(ext.stateNameOffsets);
  ext.groupings = nullptr;
  ext.stateText = nullptr;
  ext.stateNameOffsets = nullptr;
}

// Forgets the pointers without freeing them. It suits a structure with unset contents; one that
// owns arrays needs extFree first, or they are lost.
void extReset(ModelExtension& ext) {
  std::memset(ext.x, 0, sizeof ext.x);
  ext.stateNameOffsets = nullptr;
  ext.groupings = nullptr;
  ext.stateText = nullptr;
  ext.convTable = nullptr;
}

// Word 4, the values per distribution, is small in a file of native order. A count of 8 in the
// other order reads as 134217728, so the header is reversed in place and stays so when 1 is
// returned. The caller then has native counts but must still reverse the sections.
int32_t detectByteOrder(int32_t header[16]) {
  if (header[4] <= 255) return 0;
  reverseWords(header, 16);
  if (header[0] > 255) {  // not a plausible reversed file: take it as native
    reverseWords(header, 16);
    return 0;
  }
  return 1;
}

// Each entry must name an existing state and a terminated name. With 5 states the valid indexes
// are 0 to 4; no entries at all is accepted.
bool entriesOk(const ModelEntry* entries, int32_t nbEntries, const char* text, int32_t textSize,
               int32_t nbStates) {
  const NameArea names(text, textSize);
  for (int32_t i = 0; i < nbEntries; ++i) {
    if (entries[i].state < 0 || entries[i].state >= nbStates) return false;
    if (!names.ok(entries[i].nameOffset)) return false;
  }
  return true;
}

// The text is scanned once for its last NUL, then each offset costs a single test.
bool namesOk(const int32_t* offsets, int32_t n, const char* text, int64_t textSize) {
  const NameArea names(text, textSize);
  for (int32_t i = 0; i < n; ++i)
    if (!names.ok(offsets[i])) return false;
  return true;
}

// Fills the eleven normalisation words, the same 44 bytes that section 4 of the GKX file holds.
void iniHom(int32_t norm[11]) {
  static const int32_t standard[11] = {524288, 4095, 2047, 128, 8, 16, 8, 8, 32, 32759, 10};
  std::memcpy(norm, standard, sizeof standard);
}

}  // namespace model_file

// ------------------------------------------------------------------ GKX module
namespace {

using namespace model_file;

// Message formats and current names shared by the whole GKX module. The initialisers are
// positional, so their order must match the members of ModelFileState, and each format must keep
// the arguments its printing method passes. The two empty strings are the function and file names,
// set by the public functions.
ModelFileState st{
    "\n%s - ERREUR lors de l'allocation %s\n",
    "\n%s - ERREUR lors de l'ecriture %s\n",
    "\n%s - ERREUR lors de la lecture %s\n",
    "        Fichier modele : %s\n",
    "\n%s - ERREUR definition des coefficients par defaut.\n",
    "\t%d coefficients par gaussienne au lieu de 8 !\n",
    "",
    "",
};

// Section phrases of the messages, by section number (1 to 12).
const char* const kPhrase[13] = {
    nullptr,
    "des tailles du modele",
    "des noms des fichiers",
    "des parametres d'apprentissage",
    "des coefficients de normalisation",
    "des entrees (applications)",
    "des mots du vocabulaire",
    "des unites (lexicales)",
    "des statistiques globales (coefficients)",
    "des etats ou des transitions",
    "des fonctions (distributions)",
    "des parametres des gaussiennes",
    "des poids des transitions ou des fonctions",
};

// Adapter with the signature the shared extension code expects; it supplies this module's st for
// the error message.
void gkx2_coef_default(ModelExtension& ext, int32_t nbCoefs) {
  installDefaultConv(ext, nbCoefs, st);
}

// Takes the coefficient count from the model's own header, for callers that hold a whole model.
void gkx2_coef_default(GkxModel* m) { gkx2_coef_default(m->ext, m->header[GKX_H_NB_COEFS]); }

// Bytes of section s (2 to 12) for the counts of the header; UINT64_MAX when a
// count is negative or the counts contradict each other, so it never fits.
uint64_t sectionBytes(const int32_t* h, int s) {
  // The sums saturate, so huge counts end up too large instead of wrapping to a small size. In
  // section 7, 100 units of 12 bytes with 500 bytes of text make 1700.
  switch (s) {
    case 2:
      return satAdd(24, bytesOf(h[11], 1));
    case 3:
      return 12;
    case 4:
      return 44;
    case 5:
      return satAdd(bytesOf(h[12], 1), bytesOf(h[0], 8));
    case 6:
      return satAdd(bytesOf(h[10], 4), bytesOf(h[13], 1));
    case 7:
      return satAdd(bytesOf(h[8], 12), bytesOf(h[14], 1));
    case 8:
      return bytesOf(h[4], 20);
    case 9:
      // h[2] has to lie between 0 and the number of transitions h[6]: with 40 transitions, 41 is
      // refused.
      if (h[2] < 0 || h[2] > h[6]) return UINT64_MAX;
      return satAdd(bytesOf(h[5], 16), bytesOf(h[6], 16));
    case 10:
      return satAdd(bytesOf(h[7], 8), bytesOf(h[15], 1));
    case 11:
      // Distribution d takes H4 values from d * H4: the arrays must hold them all.
      if (h[4] < 0 || h[7] < 0 || int64_t{h[9]} < int64_t{h[7]} * h[4]) return UINT64_MAX;
      // Means and precisions take 4 bytes each for every one of the h[9] values.
      return bytesOf(h[9], 8);
    case 12:
      return satAdd(bytesOf(h[6], 4), bytesOf(h[7], 4));
    default:
      return UINT64_MAX;
  }
}

// Requests all the arrays and tests them together at the end. After a partial failure the ones
// obtained remain in m for gkx2_free_mod. The header counts must be in native order by then.
bool gkx2_alloc_mod(GkxModel* m) {
  const int32_t* h = m->header;
  m->fileNameText = allocArray<char>(h[11]);
  m->entries = allocArray<ModelEntry>(h[0]);
  m->entryText = allocArray<char>(h[12]);
  m->wordOffsets = allocArray<int32_t>(h[10]);
  m->wordText = allocArray<char>(h[13]);
  m->units = allocArray<ModelUnit>(h[8]);
  m->unitText = allocArray<char>(h[14]);
  m->coefStats = allocArray<ModelCoefStat>(h[4]);
  m->states = allocArray<ModelState>(h[5]);
  m->trans = allocArray<GkxTrans>(h[6]);
  m->distribs = allocArray<GkxDistrib>(h[7]);
  m->distribText = allocArray<char>(h[15]);
  m->means = allocArray<int32_t>(h[9]);
  m->precisions = allocArray<int32_t>(h[9]);
  m->transWeights = allocArray<int32_t>(h[6]);
  m->distribWeights = allocArray<int32_t>(h[7]);
  return m->fileNameText && m->entries && m->entryText && m->wordOffsets && m->wordText &&
         m->units && m->unitText && m->coefStats && m->states && m->trans && m->distribs &&
         m->distribText && m->means && m->precisions && m->transWeights && m->distribWeights;
}

// The header is left out because detectByteOrder has already reversed it, and the counts used here
// depend on that. The factors are words per structure, such as 3 for a 12-byte unit; texts are
// bytes and stay as they are.
void reverseModel(GkxModel* m) {
  const int32_t* h = m->header;
  reverseWords(m->fileNameWords, 6);
  reverseWords(m->trainParams, 3);
  reverseWords(m->norm, 11);
  reverseWords(m->entries, 2 * size_t(h[0]));
  reverseWords(m->wordOffsets, h[10]);
  reverseWords(m->units, 3 * size_t(h[8]));
  reverseWords(m->coefStats, 5 * size_t(h[4]));
  reverseWords(m->states, 4 * size_t(h[5]));
  reverseWords(m->trans, 4 * size_t(h[6]));
  reverseWords(m->distribs, 2 * size_t(h[7]));
  reverseWords(m->means, h[9]);
  reverseWords(m->precisions, h[9]);
  reverseWords(m->transWeights, h[6]);
  reverseWords(m->distribWeights, h[7]);
}

// Section whose indexes or name offsets point outside the file's data, or 0.
int badIndexSection(const GkxModel* m) {
  // The result is a section number, so the caller can pick the matching phrase from kPhrase. Works
  // on native values, hence after reverseModel.
  const int32_t* h = m->header;
  if (!entriesOk(m->entries, h[0], m->entryText, h[12], h[5])) return 5;
  if (!namesOk(m->wordOffsets, h[10], m->wordText, h[13])) return 6;
  if (!networkOk(m->states, h[5], m->trans, h[6], h[2], h[10], h[7])) return 9;
  const NameArea names(m->distribText, h[15]);
  for (int32_t d = 0; d < h[7]; ++d)
    if (!names.ok(m->distribs[d].nameOffset)) return 10;
  return 0;
}

// Proceeds in a fixed order: header, byte order, size check, allocation, data, reversal, index
// check. The index check comes last because it needs native values, and the size check comes first
// because the table below casts the counts to unsigned without testing them. On failure the
// allocated arrays stay in m.
bool gkx2_read_mod(ByteReader& r, GkxModel* m) {
  int32_t* h = m->header;
  m->swapped = 0;
  if (!r.take(h, sizeof m->header)) {
    st.lecture(kPhrase[1]);
    return false;
  }
  m->swapped = detectByteOrder(h);

  // Every section must fit in what the file holds before anything is allocated.
  uint64_t left = r.remaining();
  for (int s = 2; s <= 12; ++s) {
    if (!claim(left, sectionBytes(h, s))) {
      st.lecture(kPhrase[s]);
      return false;
    }
  }
  if (!gkx2_alloc_mod(m)) {
    st.allocation("des structures du modele");
    return false;
  }

  // The rows follow the file order, and so do the two parts of a row: section 5 has its text
  // before the entries, section 6 its offsets before the text.
  const InSection reads[] = {
      {2, {m->fileNameWords, 24}, {m->fileNameText, uint64_t(h[11])}},
      {3, {m->trainParams, 12}, {}},
      {4, {m->norm, 44}, {}},
      {5, {m->entryText, uint64_t(h[12])}, {m->entries, 8 * uint64_t(h[0])}},
      {6, {m->wordOffsets, 4 * uint64_t(h[10])}, {m->wordText, uint64_t(h[13])}},
      {7, {m->units, 12 * uint64_t(h[8])}, {m->unitText, uint64_t(h[14])}},
      {8, {m->coefStats, 20 * uint64_t(h[4])}, {}},
      {9, {m->states, 16 * uint64_t(h[5])}, {m->trans, 16 * uint64_t(h[6])}},
      {10, {m->distribs, 8 * uint64_t(h[7])}, {m->distribText, uint64_t(h[15])}},
      {11, {m->means, 4 * uint64_t(h[9])}, {m->precisions, 4 * uint64_t(h[9])}},
      {12, {m->transWeights, 4 * uint64_t(h[6])}, {m->distribWeights, 4 * uint64_t(h[7])}},
  };
  for (const auto& rd : reads) {
    if (!rd.read(r)) {
      st.lecture(kPhrase[rd.section]);
      return false;
    }
  }
  if (m->swapped) reverseModel(m);
  // An index pointing outside its array is reported as a read error of the section that holds it.
  if (int s = badIndexSection(m); s != 0) {
    st.lecture(kPhrase[s]);
    return false;
  }
  return true;
}

// Mirrors the table in gkx2_read_mod, and both must change together. Data goes out in memory
// order, so a model read from a file of the other byte order is written back in native order.
// Counts have not been checked here, so sizes go through bytesOf and put refuses one that is too
// large.
bool gkx2_write_mod(std::FILE* f, const GkxModel* m) {
  const int32_t* h = m->header;
  const OutSection writes[] = {
      {1, {h, 64}, {}},
      {2, {m->fileNameWords, 24}, {m->fileNameText, bytesOf(h[11], 1)}},
      {3, {m->trainParams, 12}, {}},
      {4, {m->norm, 44}, {}},
      {5, {m->entryText, bytesOf(h[12], 1)}, {m->entries, bytesOf(h[0], 8)}},
      {6, {m->wordOffsets, bytesOf(h[10], 4)}, {m->wordText, bytesOf(h[13], 1)}},
      {7, {m->units, bytesOf(h[8], 12)}, {m->unitText, bytesOf(h[14], 1)}},
      {8, {m->coefStats, bytesOf(h[4], 20)}, {}},
      {9, {m->states, bytesOf(h[5], 16)}, {m->trans, bytesOf(h[6], 16)}},
      {10, {m->distribs, bytesOf(h[7], 8)}, {m->distribText, bytesOf(h[15], 1)}},
      {11, {m->means, bytesOf(h[9], 4)}, {m->precisions, bytesOf(h[9], 4)}},
      {12, {m->transWeights, bytesOf(h[6], 4)}, {m->distribWeights, bytesOf(h[7], 4)}},
  };
  for (const auto& wr : writes) {
    if (!wr.write(f)) {
      st.ecriture(kPhrase[wr.section]);
      return false;
    }
  }
  return true;
}

// Has to list each array that gkx2_alloc_mod obtains, or it would leak. The extension's arrays are
// not among them; extFree releases those.
void gkx2_free_mod(GkxModel* m) {
  release(m->fileNameText);
  release(m->entries);
  release(m->entryText);
  release(m->wordOffsets);
  release(m->wordText);
  release(m->units);
  release(m->unitText);
  release(m->coefStats);
  release(m->states);
  release(m->trans);
  release(m->distribs);
  release(m->distribText);
  release(m->means);
  release(m->precisions);
  release(m->transWeights);
  release(m->distribWeights);
}

// The shared model code finds these two counts through its own constants, so they must name the
// same header words as the GKX ones.
static_assert(GKX_H_NB_COEFS == kHeaderNbCoefs && GKX_H_NB_STATES == kHeaderNbStates);

// The GKX-specific steps handed to the shared read, write, allocate and free functions. The order
// is positional: read, write, allocate, free, default coefficients.
const ModelSteps<GkxModel> kSteps{gkx2_read_mod, gkx2_write_mod, gkx2_alloc_mod, gkx2_free_mod,
                                  gkx2_coef_default};

}  // namespace

// Both names are set before the work starts, because an error message may print them at any step.
int gkx2_read(const char* path, GkxModel* model) {
  st.nom_fic = path;
  st.nom_uti = "gkx2_read";
  return readModel(path, model, kSteps, st);
}

int gkx2_write(const char* path, GkxModel* model) {
  st.nom_uti = "gkx2_write";
  st.nom_fic = path;
  return writeModel(path, model, kSteps, st);
}

void gkx2_free(GkxModel* m) { freeModel(m, kSteps); }

int gkx2_alloc(GkxModel* model) {
  st.nom_uti = "gkx2_alloc";
  return allocModel(model, kSteps, st);
}

void gkx2_reset(GkxModel* model) { resetModel(model); }

void gkx2_ini_hom(GkxModel* model) { iniHom(model->norm); }

// Ends the program unless the model has eight coefficients; the function name is set first because
// that message prints it.
void gkx2_coef_defaut(GkxModel* model) {
  st.nom_uti = "gkx2_coef_defaut";
  gkx2_coef_default(model);
}
