/*
 * Tests the GKZ reader, writer and record functions on a small model built in memory, then on the
 * shipped example models. SmallGkz fills the model, gkz_write turns it into bytes, and gkzLayout
 * describes those bytes section by section; from the two the tests derive byte-swapped, shortened
 * or patched files for gkz_read. A read that succeeds is compared field by field through
 * expectSameGkz, while one that fails must give the exact message of its section and leave null
 * arrays. A change to the file format therefore has to be made in SmallGkz, gkzLayout and
 * expectSameGkz together, or sizes and offsets stop matching.
 */
#include "speechdata/gkz_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "speechdata/model_file_support.h"

namespace {

using namespace model_test;

// A small valid model: 3 states, 2 empty and 3 acoustic transitions, 2 words,
// 3 distributions of 2, 0 and 1 components over a table of 3 Gaussians of 8
// coefficients. Every carried word has a value of its own.
class SmallGkz {
 public:
  // Sizes come first, then the two allocations, then the contents, because the allocations read
  // the header, the extension words and the Gaussian counts. A version of 0 leaves the extension
  // zeroed. The conversion table stays at 8 outputs whatever nbCoefs is, so a model of 10
  // coefficients only suits a test that cuts the extension off.
  explicit SmallGkz(int version, int32_t nbCoefs = 8) {
    int32_t* h = m.header;
    // The last five values are text sizes in bytes with the terminating zeros counted: 6 for
    // "f.gkz", 2 for "C", 5 for the word text, 3 for "on" and 12 for the distribution names.
    // Changing a string below means changing its size here.
    const int32_t values[16] = {1, 0x11, 2, 0x33, nbCoefs, 3, 5, 3, 3, 1, 2, 6, 2, 5, 3, 12};
    std::memcpy(h, values, sizeof values);
    if (version != 0) {
      // Every extension word first gets a filler of its own, so that a word lost or moved on the
      // way through a file shows up. The words that carry the version, sizes or conversion
      // settings are then overwritten: 9 bytes of state names, 1 grouping and the 27 words of
      // kTable.
      for (int i = 0; i < 24; ++i) m.ext.x[i] = 200 + i;
      m.ext.x[0] = version;
      m.ext.x[3] = 0;
      m.ext.x[4] = 2;
      m.ext.x[5] = 4096;
      m.ext.x[9] = 9;
      m.ext.x[10] = 1;
      m.ext.x[11] = int32_t(kTable.size());
    }
    // gkz_alloc_gaus provides only the counts per distribution. They must be filled in before
    // gkz_alloc, which sizes the arrays of each distribution from them and returns 0 when they are
    // absent.
    EXPECT_EQ(gkz_alloc_gaus(&m), 1);
    m.gaussCounts[0] = 2;
    m.gaussCounts[1] = 0;
    m.gaussCounts[2] = 1;
    EXPECT_EQ(gkz_alloc(&m), 1);
    m.modelWord = 0x4d;
    for (int i = 0; i < 6; ++i) m.fileNameWords[i] = 0x600 + i;
    std::memcpy(m.fileNameText, "f.gkz", 6);
    for (int i = 0; i < 6; ++i) m.trainParams[i] = 0x300 + i;
    gkz_ini_hom(&m);
    // Set after gkz_ini_hom so that the call cannot replace it. With one value changed, a reader
    // that merely installed the defaults instead of reading the section would be noticed.
    m.norm[1] = -1;
    std::memcpy(m.entryText, "C", 2);
    m.entries[0] = {1, 0};
    // Five bytes: a zero, "non" and the closing zero. Word 0 at offset 0 is thus the empty string
    // and word 1 starts at offset 1.
    std::memcpy(m.wordText, "\0non", 5);
    m.wordOffsets[0] = 0;
    m.wordOffsets[1] = 1;
    m.units[0] = {{1, 2, 3}};
    std::memcpy(m.unitText, "on", 3);
    for (int c = 0; c < nbCoefs; ++c) m.coefStats[c] = {c % 2, c, -c, {7, 8}};
    m.states[0] = {2, 1, 0, 1};
    m.states[1] = {3, 1, 1, 1};
    m.states[2] = {4, 1, 0, 0};
    m.trans[0] = {0, 1, 1, -0.5f};
    m.trans[1] = {1, 2, 0, 0.0f};
    m.trans[2] = {0, 1, 0, -1.25f};
    m.trans[3] = {1, 1, 2, 2.5f};
    m.trans[4] = {2, 2, 0, -1e-3f};
    m.distribs[0].logWeights[0] = -0.25f;
    m.distribs[0].logWeights[1] = -1.5f;
    m.distribs[0].compCounts[0] = 30;
    m.distribs[0].compCounts[1] = 31;
    m.distribs[0].gaussIndex[0] = 0;
    m.distribs[0].gaussIndex[1] = 2;
    m.distribs[0].nameOffset = 0;
    // A distribution without components still has a name. Each name takes 4 bytes with its zero,
    // which gives the offsets 0, 4 and 8.
    m.distribs[1].nameOffset = 4;
    m.distribs[2].logWeights[0] = 0.0f;
    m.distribs[2].compCounts[0] = 40;
    m.distribs[2].gaussIndex[0] = 1;
    m.distribs[2].nameOffset = 8;
    for (int d = 0; d < 3; ++d) m.distribWeights[d] = 90 + d;
    std::memcpy(m.distribText, "sil\0vid\0non", 12);
    for (int i = 0; i < nbCoefs * 3; ++i) {
      m.means[i] = 0.125f * float(i) - 3.0f;
      m.scales[i] = 1.0f / float(100 + i);
    }
    for (int g = 0; g < 3; ++g) {
      m.gaussWords[g] = 0x700 + g;
      m.gaussWeights[g] = 300 + g;
    }
    for (int t = 0; t < 5; ++t) m.transWeights[t] = 60 + t;
    if (version != 0) {
      for (int s = 0; s < 3; ++s) m.ext.stateNameOffsets[s] = 3 * s;
      std::memcpy(m.ext.stateText, "e0\0e1\0e2", 9);
      m.ext.groupings[0] = {{5, 6}};
      // convTable points to const because it may also refer to the shared conv_coef_default. The
      // cast is allowed here because the memory was just allocated for this model, with the 27
      // words announced in x[11].
      std::memcpy(const_cast<int32_t*>(m.ext.convTable), kTable.data(), 4 * kTable.size());
    }
  }
  ~SmallGkz() { gkz_free(&m); }
  // The model owns C arrays that the destructor frees, so a member-wise copy would free them
  // twice.
  SmallGkz(const SmallGkz&) = delete;
  SmallGkz& operator=(const SmallGkz&) = delete;

  // Ten inputs, three frames, eight outputs taken from the oldest frame.
  static inline const std::vector<int32_t> kTable = {10, 30, 8,    1, 20, 4096, 1, 21, 4096,
                                                     1,  22, 4096, 1, 23, 4096, 1, 24, 4096,
                                                     1,  25, 4096, 1, 26, 4096, 1, 27, 4096};
  GkzModel m{};
};

// Lists the sections in file order, with sizes in bytes. Words and text are added separately
// because only words are reversed for the other byte order. The section numbers are the ones that
// the tests pass to sectionStart and cutIn. The 64-bit casts keep the products from overflowing 32
// bits.
Layout gkzLayout(const GkzModel& m) {
  const int32_t* h = m.header;
  Layout l;
  addWords(l, 1, 64);
  addWords(l, 2, 4 * uint64_t(h[7]));
  addWords(l, 3, 4);
  addWords(l, 4, 24);
  addText(l, 4, h[11]);
  addWords(l, 5, 24);
  addWords(l, 6, 44);
  addText(l, 7, h[12]);
  addWords(l, 7, 8 * uint64_t(h[0]));
  addWords(l, 8, 4 * uint64_t(h[10]));
  addText(l, 8, h[13]);
  addWords(l, 9, 12 * uint64_t(h[9]));
  addText(l, 9, h[14]);
  addWords(l, 10, 20 * uint64_t(h[4]));
  addWords(l, 11, 16 * uint64_t(h[5]) + 16 * uint64_t(h[6]));
  // Each component takes 12 bytes (log-weight, count, Gaussian index) and each distribution 4 more
  // for its name offset. The counts 2, 0 and 1 give 28, 4 and 16 bytes.
  for (int d = 0; d < h[7]; ++d) addWords(l, 12, 12 * uint64_t(m.gaussCounts[d]) + 4);
  addWords(l, 13, 4 * uint64_t(h[7]));
  addText(l, 14, h[15]);
  // One mean and one scale of 4 bytes for each coefficient of each Gaussian, plus one word per
  // Gaussian: 8 * 8 * 3 + 4 * 3 = 204 bytes with 8 coefficients.
  addWords(l, 15, 8 * uint64_t(h[4]) * h[8] + 4 * uint64_t(h[8]));
  addWords(l, 16, 4 * uint64_t(h[8]));
  addWords(l, 17, 4 * uint64_t(h[6]));
  addExtension(l, 18, m.ext.x, h[5]);
  return l;
}

// Array lengths are taken from a, so a must be the model whose counts are known to be right. The
// swapped flag is left out on purpose: a model read in host order and one read from the other
// order have to compare equal.
void expectSameGkz(const GkzModel& a, const GkzModel& b) {
  const int32_t* h = a.header;
  const int64_t params = int64_t{h[4]} * h[8];
  expectSameArray("header", a.header, b.header, 16);
  expectSameArray("Gaussian counts", a.gaussCounts, b.gaussCounts, h[7]);
  EXPECT_EQ(a.modelWord, b.modelWord);
  expectSameArray("file-name words", a.fileNameWords, b.fileNameWords, 6);
  expectSameArray("file-name text", a.fileNameText, b.fileNameText, h[11]);
  expectSameArray("training", a.trainParams, b.trainParams, 6);
  expectSameArray("normalisation", a.norm, b.norm, 11);
  expectSameArray("entries", a.entries, b.entries, h[0]);
  expectSameArray("entry text", a.entryText, b.entryText, h[12]);
  expectSameArray("word offsets", a.wordOffsets, b.wordOffsets, h[10]);
  expectSameArray("word text", a.wordText, b.wordText, h[13]);
  expectSameArray("units", a.units, b.units, h[9]);
  expectSameArray("unit text", a.unitText, b.unitText, h[14]);
  expectSameArray("statistics", a.coefStats, b.coefStats, h[4]);
  expectSameArray("states", a.states, b.states, h[5]);
  expectSameArray("transitions", a.trans, b.trans, h[6]);
  for (int d = 0; d < h[7]; ++d) {
    SCOPED_TRACE("distribution " + std::to_string(d));
    const int32_t n = a.gaussCounts[d];
    expectSameArray("log-weights", a.distribs[d].logWeights, b.distribs[d].logWeights, n);
    expectSameArray("counts", a.distribs[d].compCounts, b.distribs[d].compCounts, n);
    expectSameArray("indexes", a.distribs[d].gaussIndex, b.distribs[d].gaussIndex, n);
    EXPECT_EQ(a.distribs[d].nameOffset, b.distribs[d].nameOffset);
  }
  expectSameArray("distribution weights", a.distribWeights, b.distribWeights, h[7]);
  expectSameArray("distribution text", a.distribText, b.distribText, h[15]);
  expectSameArray("means", a.means, b.means, params);
  expectSameArray("scales", a.scales, b.scales, params);
  expectSameArray("Gaussian words", a.gaussWords, b.gaussWords, h[8]);
  expectSameArray("Gaussian weights", a.gaussWeights, b.gaussWeights, h[8]);
  expectSameArray("transition weights", a.transWeights, b.transWeights, h[6]);
  expectSameExtension(a.ext, b.ext, h[5]);
}

// Frees one array of a model and clears the pointer. The null stands for the missing array that
// gkz_write must refuse, and it keeps ~SmallGkz from freeing the same block again.
template <class T>
void release(T*& p) {
  std::free(p);
  p = nullptr;
}

class GkzFile : public ModelFileTest {};

TEST_F(GkzFile, RoundTripInBothByteOrders) {
  // Version 0 has no extension, version 1 has one whose conversion table the reader replaces by
  // the default, and version 2 keeps the table from the file.
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    SmallGkz src(version);
    const std::string native = dir.file("native.gkz");
    ASSERT_EQ(gkz_write(native.c_str(), &src.m), 1);
    const std::vector<uint8_t> bytes = readBytes(native);
    const Layout layout = gkzLayout(src.m);
    ASSERT_EQ(bytes.size(), layoutSize(layout));

    GkzModel back{};
    ASSERT_EQ(gkz_read(native.c_str(), &back), 1);
    EXPECT_EQ(back.swapped, 0);
    if (version == 2) {
      // Only version 2 can be compared whole with the source. The other versions come back with
      // the default table, whose 28 words differ from the 27 that the source holds.
      expectSameGkz(src.m, back);
    } else {
      EXPECT_EQ(back.ext.convTable, conv_coef_default);
      EXPECT_EQ(back.ext.x[MODEL_X_CONV_SIZE], 28);
      EXPECT_EQ(back.ext.x[MODEL_X_CTX_AFTER], 0);
    }
    // The distribution without components reads to empty arrays.
    EXPECT_EQ(back.gaussCounts[1], 0);
    EXPECT_EQ(back.distribs[1].nameOffset, 4);

    const std::string other = dir.file("other.gkz");
    writeBytes(other, swapped(bytes, layout));
    GkzModel fromOther{};
    ASSERT_EQ(gkz_read(other.c_str(), &fromOther), 1);
    EXPECT_EQ(fromOther.swapped, 1);
    expectSameGkz(back, fromOther);
    // The comparison above is between two reads, so these values are checked against what SmallGkz
    // stored, to prove that floats are swapped as well as integers.
    EXPECT_EQ(fromOther.trans[3].score, 2.5f);
    EXPECT_EQ(fromOther.distribs[0].logWeights[1], -1.5f);

    const std::string again = dir.file("again.gkz");
    ASSERT_EQ(gkz_write(again.c_str(), &fromOther), 1);
    // The writer uses host order even for a model read from the other order, so the first file
    // comes back byte for byte. Version 1 is the exception, since its 27-word table was replaced
    // by the default one on reading.
    if (version != 1) {
      EXPECT_EQ(readBytes(again), bytes);
    }
    gkz_free(&back);
    gkz_free(&fromOther);
  }
}

// A version 2 table that does not hold what its own counts say is refused
// with the conversion section's message; version 1 takes the default.
TEST_F(GkzFile, CorruptConversionTableIsRefused) {
  // The added case keeps the announced eight outputs but only 20 words: 3 leading words and five
  // outputs make 18, so the table ends two words into the sixth output.
  std::vector<ConvTableCase> cases = corruptConvTables();
  // Eight outputs of one pair need 27 words.
  cases.push_back({"eight outputs in 20 words",
                   std::vector<int32_t>(SmallGkz::kTable.begin(), SmallGkz::kTable.begin() + 20)});
  for (const ConvTableCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int version : {2, 1}) {
      SCOPED_TRACE("version " + std::to_string(version));
      SmallGkz src(version);
      setConvTable(src.m.ext, c.table);
      const std::string path = dir.file("corrupt.gkz");
      // The writer has to accept the bad table, since the check under test belongs to the reader.
      ASSERT_EQ(gkz_write(path.c_str(), &src.m), 1);
      GkzModel back{};
      testing::internal::CaptureStderr();
      const int result = gkz_read(path.c_str(), &back);
      const std::string err = testing::internal::GetCapturedStderr();
      if (version == 2) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err,
                  message("gkz_read", "la lecture", "de la conversion des coefficients", path));
        // State names come before the conversion section and were already read, so a null here
        // shows that the failed read gave back what it had loaded.
        EXPECT_EQ(back.ext.stateText, nullptr);
        EXPECT_EQ(back.ext.convTable, nullptr);
      } else {
        ASSERT_EQ(result, 1);
        EXPECT_EQ(err, "");
        EXPECT_EQ(back.ext.convTable, conv_coef_default);
        EXPECT_EQ(back.ext.x[MODEL_X_CTX_AFTER], 0);
        // Version 1 drops only the conversion table of the file; the state names, three of 3 bytes
        // each, are still kept.
        expectSameArray("state text", src.m.ext.stateText, back.ext.stateText, 9);
      }
      gkz_free(&back);
    }
  }
}

TEST_F(GkzFile, FileWithoutExtensionAndTenCoefficientsEndsWithStatus3) {
  SmallGkz src(2, 10);
  const std::string full = dir.file("ten.gkz");
  ASSERT_EQ(gkz_write(full.c_str(), &src.m), 1);
  const std::string cut = dir.file("ten_noext.gkz");
  // Cutting where the extension header starts gives a file that is complete without an extension.
  // The reader then needs the default conversion, which exists only for 8 coefficients.
  writeCut(full, cut, sectionStart(gkzLayout(src.m), 18));
  GkzModel back{};
  // The statement runs in a child process, so back stays empty here and needs no gkz_free.
  EXPECT_EXIT(gkz_read(cut.c_str(), &back), ::testing::ExitedWithCode(3),
              "^\ngkz_coef_default - ERREUR definition des coefficients par defaut.\n"
              "\t10 coefficients par gaussienne au lieu de 8 !\n$");
}

TEST(GkzDefaultConversion, InstallsTheSharedTable) {
  GkzModel m{};
  m.header[GKZ_H_NB_COEFS] = 8;
  // A divisor other than the default, so that the 4096 expected below can only come from the call.
  m.ext.x[MODEL_X_CONV_DIVISOR] = 7;
  gkz_coef_defaut(&m);
  EXPECT_EQ(m.ext.convTable, conv_coef_default);
  EXPECT_EQ(m.ext.x[MODEL_X_CONV_DIVISOR], 4096);
  EXPECT_EQ(m.ext.x[MODEL_X_CONV_SIZE], 28);
  // The model refers to the shared table itself and not to a copy, so gkz_free has to leave that
  // table alone.
  gkz_free(&m);
}

TEST(GkzDefaultConversionDeathTest, MessageNamesGkzCoefDefault) {
  GkzModel m{};
  m.header[GKZ_H_NB_COEFS] = 12;
  // The anchors make the pattern cover the whole output. The printed name is gkz_coef_default
  // although the function is gkz_coef_defaut.
  EXPECT_EXIT(gkz_coef_defaut(&m), ::testing::ExitedWithCode(3),
              "^\ngkz_coef_default - ERREUR definition des coefficients par defaut.\n"
              "\t12 coefficients par gaussienne au lieu de 8 !\n$");
}

TEST_F(GkzFile, CorruptFilesFailWithTheSectionMessage) {
  SmallGkz src(2);
  const std::string good = dir.file("good.gkz");
  ASSERT_EQ(gkz_write(good.c_str(), &src.m), 1);
  const std::vector<uint8_t> bytes = readBytes(good);
  const Layout l = gkzLayout(src.m);
  // Section 11 holds the three 16-byte states before the transitions. Adding 48 + 8 to this offset
  // reaches the third field of transition 3, its pdf label.
  const uint64_t trans = sectionStart(l, 11) + 16 * 3;
  const uint64_t dist0 = sectionStart(l, 12);  // 2 log-weights, 2 counts, 2 indexes, name
  const uint64_t xh = sectionStart(l, 18);

  auto cutIn = [&](int s) { return model_test::cutIn(l, s); };
  // Each case damages the valid bytes once and names the section that must report it. That is the
  // section using the value, not always the one storing it: a bad component count from section 2
  // is reported with the distributions. Out-of-range cases use the first invalid value, such as
  // Gaussian 3 of 3 or name offset 12 in 12 bytes. The huge Gaussian table asks for 2^26 * 8 * 8 =
  // 2^32 bytes of means and scales, a product that would wrap to 0 in 32 bits.
  const CorruptCase cases[] = {
      {"cut in the header", cutAt(63), "des tailles du modele"},
      {"cut in Gaussian counts", cutIn(2), "du nombre de gaussiennes par dis."},
      {"cut in the model word", cutIn(3), "du modele GKZ"},
      {"ends after the model word", cutAt(sectionStart(l, 4)), "des noms des fichiers"},
      {"cut in training", cutIn(5), "des parametres d'apprentissage"},
      {"cut in normalisation", cutIn(6), "des coefficients de normalisation"},
      {"cut in entries", cutIn(7), "des entrees (applications)"},
      {"cut in words", cutIn(8), "des mots du vocabulaire"},
      {"cut in units", cutIn(9), "des unites (lexicales)"},
      {"cut in statistics", cutIn(10), "des statistiques globales (coefficients)"},
      {"cut in transitions", cutIn(11), "des etats ou des transitions"},
      {"cut in distributions", cutIn(12), "des fonctions (distributions)"},
      {"cut in distribution weights", cutIn(13), "des poids des distributions"},
      {"cut in distribution names", cutIn(14), "des chaines de caracteres des distributions"},
      {"cut in Gaussian parameters", cutIn(15), "des parametres des gaussiennes"},
      {"cut in Gaussian weights", cutIn(16), "des poids totaux des gaussiennes"},
      {"cut in transition weights", cutIn(17), "des poids des transitions"},
      {"cut in extension header", cutAt(xh + 95), "des tailles de l'extension"},
      {"cut in state names", cutIn(19), "des noms des etats du modele"},
      {"cut in groupings", cutIn(20), "des regroupements d'etats"},
      {"cut in conversion", cutIn(21), "de la conversion des coefficients"},
      {"unknown version", setWord(xh, 7), "de l'extension (version inconnue)."},
      {"negative distribution count", setWord(7 * 4, -2), "du nombre de gaussiennes par dis."},
      {"distributions beyond the file", setWord(7 * 4, 1 << 28),
       "du nombre de gaussiennes par dis."},
      {"negative component count", setWord(64 + 4, -1), "des fonctions (distributions)"},
      {"components beyond the file", setWord(64, 1 << 27), "des fonctions (distributions)"},
      {"huge Gaussian table", setWord(8 * 4, 1 << 26), "des parametres des gaussiennes"},
      {"negative Gaussian count", setWord(8 * 4, -3), "des parametres des gaussiennes"},
      {"negative units", setWord(9 * 4, -1), "des unites (lexicales)"},
      {"Gaussian index out of range", setWord(dist0 + 16 + 4, 3), "des fonctions (distributions)"},
      {"negative Gaussian index", setWord(dist0 + 16, -1), "des fonctions (distributions)"},
      {"distribution name out of range", setWord(dist0 + 24, 12), "des fonctions (distributions)"},
      {"pdf label out of range", setWord(trans + 48 + 8, 3), "des etats ou des transitions"},
      {"entry state out of range", setWord(sectionStart(l, 7) + 2, 3),
       "des entrees (applications)"},
      {"state name out of range", setWord(sectionStart(l, 19) + 4, 9),
       "des noms des etats du modele"},
  };
  const std::string bad = dir.file("bad.gkz");
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    GkzModel m{};
    expectReadFailure(bytes, c, bad, gkz_read, "gkz_read", m);
    // The counts are read early, so in the later cases they were already allocated and must have
    // been released again.
    EXPECT_EQ(m.gaussCounts, nullptr);
    EXPECT_EQ(m.distribs, nullptr);
    EXPECT_EQ(m.means, nullptr);
    EXPECT_EQ(m.ext.convTable, nullptr);
  }
}

// The writer's phrases differ from the reader's in small words, such as "du nombre des
// gaussiennes" against "du nombre de gaussiennes", so the two sets cannot be merged.
TEST_F(GkzFile, WriterUsesItsOwnPhrases) {
  struct Case {
    const char* name;
    std::function<void(GkzModel&)> damage;
    const char* phrase;
  } cases[] = {
      {"counts", [](GkzModel& m) { release(m.gaussCounts); }, "du nombre des gaussiennes par dis."},
      {"distribution arrays", [](GkzModel& m) { release(m.distribs[2].gaussIndex); },
       "des distributions"},
      {"distribution weights", [](GkzModel& m) { release(m.distribWeights); },
       "du poids des distributions"},
      {"scales", [](GkzModel& m) { release(m.scales); }, "des parametres des gaussiennes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each case, since damage frees one of its arrays for good.
    SmallGkz src(2);
    c.damage(src.m);
    const std::string path = dir.file("w.gkz");
    testing::internal::CaptureStderr();
    EXPECT_EQ(gkz_write(path.c_str(), &src.m), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              message("gkz_write", "l'ecriture", c.phrase, path));
  }
}

TEST(GkzRecord, AllocationNeedsTheGaussianCounts) {
  GkzModel m{};
  m.header[GKZ_H_NB_COEFS] = 8;
  m.header[GKZ_H_NB_DISTRIBS] = 2;
  // gkz_alloc_gaus was not called, so two distributions are announced without their counts and the
  // allocation must fail.
  EXPECT_EQ(gkz_alloc(&m), 0);
  gkz_free(&m);

  GkzModel r{};
  r.header[2] = 4;
  r.ext.x[9] = 4;
  r.swapped = 1;
  // The reset has to clear the header, the extension words and the swapped flag. The normalisation
  // defaults are then installed by a separate call.
  gkz_reset(&r);
  for (int32_t v : r.header) EXPECT_EQ(v, 0);
  for (int32_t v : r.ext.x) EXPECT_EQ(v, 0);
  EXPECT_EQ(r.swapped, 0);
  gkz_ini_hom(&r);
  EXPECT_EQ(r.norm[0], 524288);
  EXPECT_EQ(r.norm[9], 32759);
  // A null model must be accepted.
  gkz_free(nullptr);
}

TEST(GkzExamples, ShippedModelsLoad) {
  struct Case {
    const char* file;
    int32_t nbCoefs, version;
    // True when the table comes from the file. A model of 10 coefficients needs this, because the
    // default conversion yields 8.
    bool ownTable;
  } cases[] = {
      {"/models/mixture.gkz", 8, 0, false},
      {"/models/mixture_v1.gkz", 8, 1, false},
      {"/models/chess.gkz", 10, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GkzModel m{};
    ASSERT_EQ(gkz_read((std::string(SPEECH_EXAMPLES_DIR) + c.file).c_str(), &m), 1);
    EXPECT_EQ(m.header[GKZ_H_NB_COEFS], c.nbCoefs);
    EXPECT_EQ(m.ext.x[MODEL_X_VERSION], c.version);
    EXPECT_EQ(m.ext.convTable != conv_coef_default, c.ownTable);
    // The third word of a conversion table is its number of outputs, which must equal the
    // coefficients per Gaussian.
    EXPECT_EQ(m.ext.convTable[2], c.nbCoefs);
    int32_t most = 0;
    for (int d = 0; d < m.header[GKZ_H_NB_DISTRIBS]; ++d) most = std::max(most, m.gaussCounts[d]);
    EXPECT_GE(most, 3);  // mixtures of several Gaussians
    gkz_free(&m);
  }
  GkzModel chess{};
  ASSERT_EQ(gkz_read(SPEECH_EXAMPLES_DIR "/models/chess.gkz", &chess), 1);
  EXPECT_GE(chess.header[GKZ_H_NB_STATES], 200);
  EXPECT_EQ(chess.header[GKZ_H_NB_GAUSS], 96);
  // Word offsets index into one block of zero-terminated strings, so the sum is directly a C
  // string.
  EXPECT_STREQ(chess.wordText + chess.wordOffsets[1], "roquer");
  EXPECT_STREQ(chess.wordText + chess.wordOffsets[6], "O.K.");
  gkz_free(&chess);
}

}  // namespace
