// GKZ model file reader and writer. The extension, the byte-order detection
// and the byte reader are those of the GKX module (internal/model_file.h).
#include "speechdata/gkz_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "speechdata/internal/model_file.h"

namespace {

using namespace model_file;

// One message state serves every function here. The reading and writing steps only supply a
// section phrase, so the function name and file path must already be in nom_uti and nom_fic when
// they report a failure.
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

// Section phrases of the reading messages, by section number (1 to 17).
const char* const kReadPhrase[18] = {
    nullptr,
    "des tailles du modele",
    "du nombre de gaussiennes par dis.",
    "du modele GKZ",
    "des noms des fichiers",
    "des parametres d'apprentissage",
    "des coefficients de normalisation",
    "des entrees (applications)",
    "des mots du vocabulaire",
    "des unites (lexicales)",
    "des statistiques globales (coefficients)",
    "des etats ou des transitions",
    "des fonctions (distributions)",
    "des poids des distributions",
    "des chaines de caracteres des distributions",
    "des parametres des gaussiennes",
    "des poids totaux des gaussiennes",
    "des poids des transitions",
};

// The writing messages differ in three sections.
const char* writePhrase(int section) {
  // A section without its own case indexes kReadPhrase directly, so the number must stay between 1
  // and 17.
  switch (section) {
    case 2:
      return "du nombre des gaussiennes par dis.";
    case 12:
      return "des distributions";
    case 13:
      return "du poids des distributions";
    default:
      return kReadPhrase[section];
  }
}

// Replaces the caller's name in nom_uti, so a message about the default coefficients names this
// function, and so does any later one until nom_uti is set again.
void gkz_coef_default(ModelExtension& ext, int32_t nbCoefs) {
  st.nom_uti = "gkz_coef_default";
  installDefaultConv(ext, nbCoefs, st);
}

void gkz_coef_default(GkzModel* m) { gkz_coef_default(m->ext, m->header[GKZ_H_NB_COEFS]); }

// Values of the mean and scale arrays: H4 per Gaussian; -1 when a count is
// negative, so that the allocation fails.
int64_t paramCount(const int32_t* h) {
  // The product is taken in 64 bits because two large 32-bit counts would overflow an int32_t.
  // With 8 coefficients and 10 Gaussians it is 80 values.
  if (h[4] < 0 || h[8] < 0) return -1;
  return int64_t{h[4]} * h[8];
}

// Bytes of section s (3 to 17) for the header and the Gaussian counts;
// UINT64_MAX when a count is negative or the counts contradict each other.
uint64_t sectionBytes(const GkzModel* m, int s) {
  // Works from counts that nothing has checked yet, hence the saturating arithmetic: an impossible
  // size stays huge instead of wrapping to a small one that would seem to fit. The counts must
  // already be in host order.
  const int32_t* h = m->header;
  switch (s) {
    case 3:
      return 4;
    case 4:
      return satAdd(24, bytesOf(h[11], 1));
    case 5:
      return 24;
    case 6:
      return 44;
    case 7:
      return satAdd(bytesOf(h[12], 1), bytesOf(h[0], 8));
    case 8:
      return satAdd(bytesOf(h[10], 4), bytesOf(h[13], 1));
    case 9:
      return satAdd(bytesOf(h[9], 12), bytesOf(h[14], 1));
    case 10:
      return bytesOf(h[4], 20);
    case 11:
      // The empty transitions are the first H2 of the H6 transitions, so H2 can't exceed H6.
      if (h[2] < 0 || h[2] > h[6]) return UINT64_MAX;
      return satAdd(bytesOf(h[5], 16), bytesOf(h[6], 16));
    // Each Gaussian of a distribution takes three 4-byte values (log weight, count, index), and
    // each distribution adds a 4-byte name offset. A distribution of 2 Gaussians takes 2 * 12 + 4
    // = 28 bytes.
    case 12: {
      uint64_t total = 0;
      for (int32_t d = 0; d < h[7]; ++d)
        total = satAdd(total, satAdd(bytesOf(m->gaussCounts[d], 12), 4));
      return total;
    }
    case 13:
      return bytesOf(h[7], 4);
    case 14:
      return bytesOf(h[15], 1);
    case 15:
      // Means and scales take 4 bytes each per coefficient, followed by one word per Gaussian. For
      // 8 coefficients and 10 Gaussians: 64 * 10 + 40 = 680 bytes.
      return satAdd(satMul(bytesOf(h[4], 8), bytesOf(h[8], 1)), bytesOf(h[8], 4));
    case 16:
      return bytesOf(h[8], 4);
    case 17:
      return bytesOf(h[6], 4);
    default:
      return UINT64_MAX;
  }
}

// Needs gaussCounts allocated and filled beforehand, since the arrays of each distribution are
// sized from it. On failure, what was obtained stays in the record, where gkz_free_mod can find
// it.
bool gkz_alloc_mod(GkzModel* m) {
  const int32_t* h = m->header;
  const int64_t params = paramCount(h);
  m->fileNameText = allocArray<char>(h[11]);
  m->entries = allocArray<ModelEntry>(h[0]);
  m->entryText = allocArray<char>(h[12]);
  m->wordOffsets = allocArray<int32_t>(h[10]);
  m->wordText = allocArray<char>(h[13]);
  m->units = allocArray<ModelUnit>(h[9]);
  m->unitText = allocArray<char>(h[14]);
  m->coefStats = allocArray<ModelCoefStat>(h[4]);
  m->states = allocArray<ModelState>(h[5]);
  m->trans = allocArray<GkzTrans>(h[6]);
  m->distribs = allocArray<GkzDistrib>(h[7]);
  m->distribWeights = allocArray<int32_t>(h[7]);
  m->distribText = allocArray<char>(h[15]);
  m->means = allocArray<float>(params);
  m->scales = allocArray<float>(params);
  m->gaussWords = allocArray<int32_t>(h[8]);
  m->gaussWeights = allocArray<int32_t>(h[8]);
  m->transWeights = allocArray<int32_t>(h[6]);
  bool ok = m->fileNameText && m->entries && m->entryText && m->wordOffsets && m->wordText &&
            m->units && m->unitText && m->coefStats && m->states && m->trans && m->distribs &&
            m->distribWeights && m->distribText && m->means && m->scales && m->gaussWords &&
            m->gaussWeights && m->transWeights;
  // Tested apart from ok because the loop below dereferences both pointers.
  if (m->distribs == nullptr || m->gaussCounts == nullptr) return false;
  // Goes on after a failed allocation, so that the three pointers of every distribution are
  // assigned before the function returns.
  for (int32_t d = 0; d < h[7]; ++d) {
    GkzDistrib& dist = m->distribs[d];
    const int32_t n = m->gaussCounts[d];
    dist.logWeights = allocArray<float>(n);
    dist.compCounts = allocArray<int32_t>(n);
    dist.gaussIndex = allocArray<int32_t>(n);
    ok = ok && dist.logWeights && dist.compCounts && dist.gaussIndex;
  }
  return ok;
}

// H7 must still be the value the distributions were allocated with, because it bounds the walk
// over their inner arrays. The extension isn't touched here.
void gkz_free_mod(GkzModel* m) {
  release(m->gaussCounts);
  release(m->transWeights);
  release(m->distribText);
  release(m->means);
  release(m->scales);
  release(m->gaussWords);
  release(m->gaussWeights);
  // The inner arrays can be reached only through distribs, so they go first. The test covers a
  // read that stopped after the Gaussian counts but before the other arrays were allocated.
  if (m->distribs != nullptr) {
    for (int32_t d = 0; d < m->header[GKZ_H_NB_DISTRIBS]; ++d) {
      release(m->distribs[d].logWeights);
      release(m->distribs[d].compCounts);
      release(m->distribs[d].gaussIndex);
    }
  }
  release(m->distribs);
  release(m->distribWeights);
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
}

// Leaves out the header and gaussCounts, which gkz_read_mod has already put in host order;
// reversing them again would spoil every length used here. Text areas are single bytes and need no
// change. The float arrays are reversed as 4-byte words like the integers.
void reverseModel(GkzModel* m) {
  const int32_t* h = m->header;
  const size_t params = static_cast<size_t>(paramCount(h));
  reverseWords(&m->modelWord, 1);
  reverseWords(m->fileNameWords, 6);
  reverseWords(m->trainParams, 6);
  reverseWords(m->norm, 11);
  reverseWords(m->entries, 2 * size_t(h[0]));
  reverseWords(m->wordOffsets, h[10]);
  reverseWords(m->units, 3 * size_t(h[9]));
  reverseWords(m->coefStats, 5 * size_t(h[4]));
  reverseWords(m->states, 4 * size_t(h[5]));
  reverseWords(m->trans, 4 * size_t(h[6]));
  reverseWords(m->distribWeights, h[7]);
  for (int32_t d = 0; d < h[7]; ++d) {
    GkzDistrib& dist = m->distribs[d];
    const size_t n = m->gaussCounts[d];
    reverseWords(dist.logWeights, n);
    reverseWords(dist.compCounts, n);
    reverseWords(dist.gaussIndex, n);
    reverseWords(&dist.nameOffset, 1);
  }
  reverseWords(m->means, params);
  reverseWords(m->scales, params);
  reverseWords(m->gaussWords, h[8]);
  reverseWords(m->gaussWeights, h[8]);
  reverseWords(m->transWeights, h[6]);
}

// Section whose indexes or name offsets point outside the file's data, or 0.
int badIndexSection(const GkzModel* m) {
  // The result doubles as an index into kReadPhrase, so the message names the section at fault.
  // The checks compare values with header counts and make sense only once the record is in host
  // order.
  const int32_t* h = m->header;
  if (!entriesOk(m->entries, h[0], m->entryText, h[12], h[5])) return 7;
  if (!namesOk(m->wordOffsets, h[10], m->wordText, h[13])) return 8;
  if (!networkOk(m->states, h[5], m->trans, h[6], h[2], h[10], h[7])) return 11;
  const NameArea names(m->distribText, h[15]);
  for (int32_t d = 0; d < h[7]; ++d) {
    const GkzDistrib& dist = m->distribs[d];
    if (!names.ok(dist.nameOffset)) return 12;
    // Gaussian indexes start at 0: with H8 = 10, 0 to 9 pass and 10 is refused.
    for (int32_t k = 0; k < m->gaussCounts[d]; ++k)
      if (dist.gaussIndex[k] < 0 || dist.gaussIndex[k] >= h[8]) return 12;
  }
  return 0;
}

// Distributions are stored one after another, each with its three arrays and then its name offset.
// Their number varies with H7, so this section can't be a fixed row in the tables of gkz_read_mod.
bool readDistribs(ByteReader& r, GkzModel* m) {
  for (int32_t d = 0; d < m->header[GKZ_H_NB_DISTRIBS]; ++d) {
    GkzDistrib& dist = m->distribs[d];
    const uint64_t bytes = 4 * uint64_t(m->gaussCounts[d]);
    if (!r.take(dist.logWeights, bytes) || !r.take(dist.compCounts, bytes) ||
        !r.take(dist.gaussIndex, bytes) || !r.take(&dist.nameOffset, 4))
      return false;
  }
  return true;
}

// The order is forced by the data: the header gives the byte order and counts, the Gaussian counts
// give the size of section 12, and only then can the total be checked, memory allocated and the
// rest read. A failure returns at once and leaves in the record what was already allocated.
bool gkz_read_mod(ByteReader& r, GkzModel* m) {
  int32_t* h = m->header;
  m->swapped = 0;
  if (!r.take(h, sizeof m->header)) {
    st.lecture(kReadPhrase[1]);
    return false;
  }
  // From here on h is used as host-order counts, so this has to come before any size is computed.
  m->swapped = detectByteOrder(h);

  // The Gaussian counts size the distributions: read and put them in host
  // order first.
  uint64_t left = r.remaining();
  // A negative or oversized H7 is stopped here, before it can size the allocation.
  if (!claim(left, bytesOf(h[7], 4))) {
    st.lecture(kReadPhrase[2]);
    return false;
  }
  if (!gkz_alloc_gaus(m)) {
    st.allocation("du tableau des gaussiennes");
    return false;
  }
  if (!r.take(m->gaussCounts, 4 * uint64_t(h[7]))) {
    st.lecture(kReadPhrase[2]);
    return false;
  }
  // Done now and not in reverseModel, because sectionBytes and gkz_alloc_mod both need these
  // counts.
  if (m->swapped) reverseWords(m->gaussCounts, h[7]);

  // Every section must fit in what the file holds before anything is allocated.
  left = r.remaining();
  // Starts at 3 because sections 1 and 2 are already consumed. left carries over from one section
  // to the next, so the sections are judged together and not each against the whole file.
  for (int s = 3; s <= 17; ++s) {
    if (!claim(left, sectionBytes(m, s))) {
      st.lecture(kReadPhrase[s]);
      return false;
    }
  }
  if (!gkz_alloc_mod(m)) {
    st.allocation("des structures du modele");
    return false;
  }

  // In bytes, for means and scales separately: 8 coefficients and 10 Gaussians give 320. The plain
  // casts here and in the tables rely on the loop above having refused negative counts.
  const uint64_t params = 4 * uint64_t(paramCount(h));
  // Rows follow the file order, and so do the two areas within a row: in section 7 the text comes
  // before the entries. Section 12 falls between the two tables.
  const InSection before[] = {
      {3, {&m->modelWord, 4}, {}},
      {4, {m->fileNameWords, 24}, {m->fileNameText, uint64_t(h[11])}},
      {5, {m->trainParams, 24}, {}},
      {6, {m->norm, 44}, {}},
      {7, {m->entryText, uint64_t(h[12])}, {m->entries, 8 * uint64_t(h[0])}},
      {8, {m->wordOffsets, 4 * uint64_t(h[10])}, {m->wordText, uint64_t(h[13])}},
      {9, {m->units, 12 * uint64_t(h[9])}, {m->unitText, uint64_t(h[14])}},
      {10, {m->coefStats, 20 * uint64_t(h[4])}, {}},
      {11, {m->states, 16 * uint64_t(h[5])}, {m->trans, 16 * uint64_t(h[6])}},
  };
  // Section 15 has three areas and a row holds two, so it takes two rows with the same number and
  // the same message.
  const InSection after[] = {
      {13, {m->distribWeights, 4 * uint64_t(h[7])}, {}},
      {14, {m->distribText, uint64_t(h[15])}, {}},
      {15, {m->means, params}, {m->scales, params}},
      {15, {m->gaussWords, 4 * uint64_t(h[8])}, {}},
      {16, {m->gaussWeights, 4 * uint64_t(h[8])}, {}},
      {17, {m->transWeights, 4 * uint64_t(h[6])}, {}},
  };
  for (const InSection& sec : before) {
    if (!sec.read(r)) {
      st.lecture(kReadPhrase[sec.section]);
      return false;
    }
  }
  if (!readDistribs(r, m)) {
    st.lecture(kReadPhrase[12]);
    return false;
  }
  for (const InSection& sec : after) {
    if (!sec.read(r)) {
      st.lecture(kReadPhrase[sec.section]);
      return false;
    }
  }
  // Must precede the index check: an index of 1 in the opposite byte order reads as 16777216 and
  // would be refused.
  if (m->swapped) reverseModel(m);
  if (int s = badIndexSection(m); s != 0) {
    st.lecture(kReadPhrase[s]);
    return false;
  }
  return true;
}

bool writeDistribs(std::FILE* f, const GkzModel* m) {
  const int32_t nbDistribs = m->header[GKZ_H_NB_DISTRIBS];
  // A model without distributions may have null pointers here; with H7 above 0 both arrays are
  // required.
  if (nbDistribs > 0 && (m->distribs == nullptr || m->gaussCounts == nullptr)) return false;
  for (int32_t d = 0; d < nbDistribs; ++d) {
    const GkzDistrib& dist = m->distribs[d];
    // Unlike in the reader, the counts come from the caller's record and have passed no size
    // check, so bytesOf is used instead of a plain cast.
    const uint64_t bytes = bytesOf(m->gaussCounts[d], 4);
    if (!put(f, dist.logWeights, bytes) || !put(f, dist.compCounts, bytes) ||
        !put(f, dist.gaussIndex, bytes) || !put(f, &dist.nameOffset, 4))
      return false;
  }
  return true;
}

// Mirrors gkz_read_mod section by section; a change of order or size in one must be made in the
// other and in sectionBytes. Values go out as they are in memory, with no index check, and the
// first failure stops the writing.
bool gkz_write_mod(std::FILE* f, const GkzModel* m) {
  const int32_t* h = m->header;
  // A number of values, not bytes as in gkz_read_mod; the rows below multiply it by 4.
  const int64_t params = paramCount(h);
  const OutSection before[] = {
      {1, {h, 64}, {}},
      {2, {m->gaussCounts, bytesOf(h[7], 4)}, {}},
      {3, {&m->modelWord, 4}, {}},
      {4, {m->fileNameWords, 24}, {m->fileNameText, bytesOf(h[11], 1)}},
      {5, {m->trainParams, 24}, {}},
      {6, {m->norm, 44}, {}},
      {7, {m->entryText, bytesOf(h[12], 1)}, {m->entries, bytesOf(h[0], 8)}},
      {8, {m->wordOffsets, bytesOf(h[10], 4)}, {m->wordText, bytesOf(h[13], 1)}},
      {9, {m->units, bytesOf(h[9], 12)}, {m->unitText, bytesOf(h[14], 1)}},
      {10, {m->coefStats, bytesOf(h[4], 20)}, {}},
      {11, {m->states, bytesOf(h[5], 16)}, {m->trans, bytesOf(h[6], 16)}},
  };
  const OutSection after[] = {
      {13, {m->distribWeights, bytesOf(h[7], 4)}, {}},
      {14, {m->distribText, bytesOf(h[15], 1)}, {}},
      {15, {m->means, bytesOf(params, 4)}, {m->scales, bytesOf(params, 4)}},
      {15, {m->gaussWords, bytesOf(h[8], 4)}, {}},
      {16, {m->gaussWeights, bytesOf(h[8], 4)}, {}},
      {17, {m->transWeights, bytesOf(h[6], 4)}, {}},
  };
  for (const OutSection& sec : before) {
    if (!sec.write(f)) {
      st.ecriture(writePhrase(sec.section));
      return false;
    }
  }
  if (!writeDistribs(f, m)) {
    st.ecriture(writePhrase(12));
    return false;
  }
  for (const OutSection& sec : after) {
    if (!sec.write(f)) {
      st.ecriture(writePhrase(sec.section));
      return false;
    }
  }
  return true;
}

// The shared module has its own constants for these two header words, so the build stops if the
// GKZ layout moves them.
static_assert(GKZ_H_NB_COEFS == kHeaderNbCoefs && GKZ_H_NB_STATES == kHeaderNbStates);

const ModelSteps<GkzModel> kSteps{gkz_read_mod, gkz_write_mod, gkz_alloc_mod, gkz_free_mod,
                                  gkz_coef_default};

}  // namespace

// The name and path are set before the shared driver runs, because the steps it calls report
// through st.
int gkz_read(const char* path, GkzModel* model) {
  st.nom_uti = "gkz_read";
  st.nom_fic = path;
  return readModel(path, model, kSteps, st);
}

int gkz_write(const char* path, GkzModel* model) {
  st.nom_uti = "gkz_write";
  st.nom_fic = path;
  return writeModel(path, model, kSteps, st);
}

void gkz_free(GkzModel* model) { freeModel(model, kSteps); }

// Call gkz_alloc_gaus and fill in the counts first: gkz_alloc_mod fails when gaussCounts is null.
int gkz_alloc(GkzModel* model) {
  st.nom_uti = "gkz_alloc";
  return allocModel(model, kSteps, st);
}

// Separate from gkz_alloc because the counts must be filled in between the two calls. The old
// pointer is overwritten without being released, so the record should hold no counts at this
// point.
int gkz_alloc_gaus(GkzModel* model) {
  model->gaussCounts = allocArray<int32_t>(model->header[GKZ_H_NB_DISTRIBS]);
  return model->gaussCounts != nullptr ? 1 : 0;
}

void gkz_reset(GkzModel* model) { resetModel(model); }

void gkz_ini_hom(GkzModel* model) { iniHom(model->norm); }

void gkz_coef_defaut(GkzModel* model) {
  st.nom_uti = "gkz_coef_defaut";
  gkz_coef_default(model);
}
