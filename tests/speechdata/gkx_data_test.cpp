/*
 * Builds a small GKX model in memory, writes it with gkx2_write, then reads the file back as it
 * is, with its byte order reversed, cut short or with single words changed. The tests compare
 * either the arrays or the exact French message on standard error. SmallGkx owns the model, and
 * gkxLayout works out from its counts where each section lies; cuts, patches and byte swaps all
 * rely on those offsets, so the layout has to match what the writer puts out. The remaining tests
 * cover the default conversion, the release and reset calls, and the example models.
 */
#include "speechdata/gkx_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "speechdata/model_file_support.h"

namespace {

using namespace model_test;

// A small valid model: 3 states, 2 empty and 3 acoustic transitions, 2 words,
// 2 distributions of 8 coefficients; every carried word has a value of its
// own so that a round trip that loses one shows. version 0, 1 or 2 selects
// the extension.
class SmallGkx {
 public:
  // The counts are filled in first because gkx2_alloc takes the array sizes from them; the arrays
  // get their values afterwards.
  explicit SmallGkx(int version, int32_t nbCoefs = 8) {
    int32_t* h = m.header;
    // By index: 0 entries, 2 empty transitions, 4 coefficients, 5 states, 6 transitions, 7
    // distributions, 8 units, 9 parameters, 10 words, 11 to 15 the text sizes in bytes. Index 9
    // must be at least distributions times coefficients, here 2 * nbCoefs.
    const int32_t values[16] = {2, 0x11,        2, 0x33, nbCoefs, 3, 5, 2,
                                1, 2 * nbCoefs, 2, 10,   4,       5, 3, 8};
    std::memcpy(h, values, sizeof values);
    if (version != 0) {
      // Fills words that carry no count with distinct values, so that losing one shows; the words
      // used for sizes and contexts are then overwritten.
      for (int i = 0; i < 24; ++i) m.ext.x[i] = 100 + i;
      m.ext.x[0] = version;
      m.ext.x[3] = 1;
      m.ext.x[4] = 0;
      m.ext.x[5] = 4096;
      m.ext.x[9] = 12;
      m.ext.x[10] = 2;
      // The table has 30 words: three leading counts, five for output 0 with its two pairs, three
      // for each of the seven other outputs, and a final 0. Its second word, 20, is 10 inputs
      // times 2 frames.
      m.ext.x[11] = int32_t(kTable.size());
    }
    EXPECT_EQ(gkx2_alloc(&m), 1);
    for (int i = 0; i < 6; ++i) m.fileNameWords[i] = 0x600 + i;
    std::memcpy(m.fileNameText, "a.lex\0b.gx", 10);
    for (int i = 0; i < 3; ++i) m.trainParams[i] = 0x300 + i;
    gkx2_ini_hom(&m);
    // gkx2_ini_hom puts 10 here. Another value tells a normalisation read from the file apart from
    // the standard one.
    m.norm[10] = 77;
    std::memcpy(m.entryText, "A\0B", 4);
    m.entries[0] = {0, 0};
    // State 1, and name offset 2, which is "B" in the entry text.
    m.entries[1] = {1, 2};
    // Word 0 is the empty string at offset 0 and word 1 is "oui" at offset 1; the five bytes
    // include the last terminator.
    std::memcpy(m.wordText, "\0oui", 5);
    m.wordOffsets[0] = 0;
    m.wordOffsets[1] = 1;
    m.units[0] = {{7, 8, 9}};
    std::memcpy(m.unitText, "ui", 3);
    for (int c = 0; c < nbCoefs; ++c) m.coefStats[c] = {1, -c, 874 + c, {c, 2 * c}};
    // Each state names its first acoustic transition and their number, then the same for the empty
    // ones. State 0 has acoustic transition 2 and empty transition 0; state 2 has no empty
    // transition. Empty transitions come first in the table, so acoustic runs start at index 2 or
    // later.
    m.states[0] = {2, 1, 0, 1};
    m.states[1] = {3, 1, 1, 1};
    m.states[2] = {4, 1, 0, 0};
    // Source state, destination state and label come first. On the two empty transitions the label
    // is a word, so this one goes from state 0 to 1 with "oui"; on the acoustic ones it is a
    // distribution.
    m.trans[0] = {0, 1, 1, -3};
    m.trans[1] = {1, 2, 0, 0};
    m.trans[2] = {0, 1, 0, -4};
    m.trans[3] = {1, 1, 1, -5};
    m.trans[4] = {2, 2, 0, -6};
    m.distribs[0] = {120, 0};
    // Name offset 4 points at "oui" in the distribution text, after "sil" and its terminator.
    m.distribs[1] = {130, 4};
    std::memcpy(m.distribText, "sil\0oui", 8);
    for (int i = 0; i < h[9]; ++i) {
      m.means[i] = 3 * i - 20;
      m.precisions[i] = 2000 + i;
    }
    for (int i = 0; i < 5; ++i) m.transWeights[i] = 50 + i;
    m.distribWeights[0] = 400;
    m.distribWeights[1] = 500;
    if (version != 0) {
      // Each state name takes four bytes, padded with zeros, so the offsets are 0, 4 and 8.
      for (int s = 0; s < 3; ++s) m.ext.stateNameOffsets[s] = 4 * s;
      std::memcpy(m.ext.stateText, "s0\0\0s1\0\0s2\0", 12);
      m.ext.groupings[0] = {{1, 2}};
      m.ext.groupings[1] = {{3, 4}};
      // The pointer is const because after a read it may refer to the shared default table. Here
      // gkx2_alloc has just allocated it, so writing through it is allowed.
      std::memcpy(const_cast<int32_t*>(m.ext.convTable), kTable.data(), 4 * kTable.size());
    }
  }
  // The model's arrays belong to this object. Copying is deleted because two copies would release
  // the same arrays.
  ~SmallGkx() { gkx2_free(&m); }
  SmallGkx(const SmallGkx&) = delete;
  SmallGkx& operator=(const SmallGkx&) = delete;

  // Ten inputs, two frames of history, eight outputs; output 0 is a slope.
  static inline const std::vector<int32_t> kTable = {
      10, 20,   8, 2, 0,    4096, 10, -4096, 1, 1, 4096, 1, 2, 4096, 1,
      3,  4096, 1, 4, 4096, 1,    5,  4096,  1, 6, 4096, 1, 7, 4096, 0};
  GkxModel m{};
};

// Lists the sections in file order, so the order of the calls matters. Words and text are kept
// apart because a change of byte order reverses the four bytes of a word but leaves text alone.
// Sections 1 to 12 are the model part; 13 to 16 are the extension header, state names, groupings
// and conversion.
Layout gkxLayout(const GkxModel& m) {
  const int32_t* h = m.header;
  Layout l;
  addWords(l, 1, 64);
  addWords(l, 2, 24);
  addText(l, 2, h[11]);
  addWords(l, 3, 12);
  addWords(l, 4, 44);
  addText(l, 5, h[12]);
  addWords(l, 5, 8 * uint64_t(h[0]));
  addWords(l, 6, 4 * uint64_t(h[10]));
  addText(l, 6, h[13]);
  addWords(l, 7, 12 * uint64_t(h[8]));
  addText(l, 7, h[14]);
  addWords(l, 8, 20 * uint64_t(h[4]));
  addWords(l, 9, 16 * uint64_t(h[5]) + 16 * uint64_t(h[6]));
  addWords(l, 10, 8 * uint64_t(h[7]));
  addText(l, 10, h[15]);
  addWords(l, 11, 8 * uint64_t(h[9]));
  addWords(l, 12, 4 * uint64_t(h[6]) + 4 * uint64_t(h[7]));
  addExtension(l, 13, m.ext.x, h[5]);
  return l;
}

// Lengths come from the first model's counts, so both models must have arrays of at least that
// size; the header is compared first to show a difference in counts.
void expectSameGkx(const GkxModel& a, const GkxModel& b) {
  const int32_t* h = a.header;
  expectSameArray("header", a.header, b.header, 16);
  expectSameArray("file-name words", a.fileNameWords, b.fileNameWords, 6);
  expectSameArray("file-name text", a.fileNameText, b.fileNameText, h[11]);
  expectSameArray("training", a.trainParams, b.trainParams, 3);
  expectSameArray("normalisation", a.norm, b.norm, 11);
  expectSameArray("entries", a.entries, b.entries, h[0]);
  expectSameArray("entry text", a.entryText, b.entryText, h[12]);
  expectSameArray("word offsets", a.wordOffsets, b.wordOffsets, h[10]);
  expectSameArray("word text", a.wordText, b.wordText, h[13]);
  expectSameArray("units", a.units, b.units, h[8]);
  expectSameArray("unit text", a.unitText, b.unitText, h[14]);
  expectSameArray("statistics", a.coefStats, b.coefStats, h[4]);
  expectSameArray("states", a.states, b.states, h[5]);
  expectSameArray("transitions", a.trans, b.trans, h[6]);
  expectSameArray("distributions", a.distribs, b.distribs, h[7]);
  expectSameArray("distribution text", a.distribText, b.distribText, h[15]);
  expectSameArray("means", a.means, b.means, h[9]);
  expectSameArray("precisions", a.precisions, b.precisions, h[9]);
  expectSameArray("transition weights", a.transWeights, b.transWeights, h[6]);
  expectSameArray("distribution weights", a.distribWeights, b.distribWeights, h[7]);
  expectSameExtension(a.ext, b.ext, h[5]);
}

class GkxFile : public ModelFileTest {};

TEST_F(GkxFile, RoundTripInBothByteOrders) {
  // Version 0 has no extension. Version 1 has one, but its conversion table is replaced on
  // reading; version 2 keeps its own.
  for (int version : {0, 1, 2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    SmallGkx src(version);
    const std::string native = dir.file("native.gkx");
    ASSERT_EQ(gkx2_write(native.c_str(), &src.m), 1);
    const std::vector<uint8_t> bytes = readBytes(native);
    const Layout layout = gkxLayout(src.m);
    // Checks the layout against the real file before it is used to reverse the bytes.
    ASSERT_EQ(bytes.size(), layoutSize(layout));

    GkxModel back{};
    ASSERT_EQ(gkx2_read(native.c_str(), &back), 1);
    EXPECT_EQ(back.swapped, 0);
    if (version == 2) {
      expectSameGkx(src.m, back);
    } else {
      // Versions 0 and 1 read to the default conversion.
      EXPECT_EQ(back.ext.convTable, conv_coef_default);
      // Three counts, eight outputs of three words and a final 0.
      EXPECT_EQ(back.ext.x[MODEL_X_CONV_SIZE], 28);
      EXPECT_EQ(back.ext.x[MODEL_X_CTX_BEFORE], 0);
      EXPECT_EQ(back.ext.x[MODEL_X_CONV_DIVISOR], 4096);
      if (version == 0) {
        EXPECT_EQ(back.ext.stateNameOffsets, nullptr);
        EXPECT_EQ(back.ext.x[MODEL_X_VERSION], 0);
      } else {
        // Only the conversion of a version 1 extension is replaced; its state names and groupings
        // are kept.
        expectSameArray("state text", src.m.ext.stateText, back.ext.stateText, 12);
        expectSameArray("groupings", src.m.ext.groupings, back.ext.groupings, 2);
      }
    }

    const std::string other = dir.file("other.gkx");
    writeBytes(other, swapped(bytes, layout));
    GkxModel fromOther{};
    ASSERT_EQ(gkx2_read(other.c_str(), &fromOther), 1);
    EXPECT_EQ(fromOther.swapped, 1);
    // Compared with the first read and not with the source, whose conversion is already replaced
    // in versions 0 and 1.
    expectSameGkx(back, fromOther);

    // Written back, the file is the host-order one again.
    const std::string again = dir.file("again.gkx");
    ASSERT_EQ(gkx2_write(again.c_str(), &fromOther), 1);
    // A version 1 model now holds the default table of 28 words instead of the 30 it was written
    // with, so its bytes differ.
    if (version != 1) {
      EXPECT_EQ(readBytes(again), bytes);
    }
    gkx2_free(&back);
    gkx2_free(&fromOther);
  }
}

TEST_F(GkxFile, LayoutPutsEachSectionWhereTheFormatSays) {
  SmallGkx src(2);
  const std::string path = dir.file("m.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &src.m), 1);
  const std::vector<uint8_t> b = readBytes(path);
  const Layout l = gkxLayout(src.m);
  // Entry-name text before the entries, word offsets before the word text.
  EXPECT_EQ(std::memcmp(b.data() + sectionStart(l, 5), "A\0B", 4), 0);
  // Skips four bytes of text, the eight of entry 0 and the state of entry 1.
  EXPECT_EQ(getWord(b, sectionStart(l, 5) + 4 + 8 + 4), 2);  // offset of entry 1's name
  // Skips three states and four transitions of 16 bytes each, then three words, to reach the last
  // word of the last transition.
  EXPECT_EQ(getWord(b, sectionStart(l, 9) + 16 * 3 + 16 * 4 + 12), -6);
  EXPECT_EQ(getWord(b, sectionStart(l, 13)), 2);
  EXPECT_EQ(getWord(b, sectionStart(l, 16)), 10);
  // One term per section. The second is 24 bytes of words and 10 of text, the ninth 3 states and 5
  // transitions of 16 bytes, and the last 5 transition and 2 distribution weights of 4.
  EXPECT_EQ(sectionStart(l, 13), 64 + 34 + 12 + 44 + 20 + 13 + 15 + 160 + 128 + 24 + 128 + 28u);
}

TEST_F(GkxFile, NativeFileWithMoreThan255ClassesReadsAsNative) {
  SmallGkx src(2);
  // 300 classes, all entering state 0 under the name "A".
  std::free(src.m.entries);
  // The writer goes by this count, so it has to change together with the array.
  src.m.header[GKX_H_NB_ENTRIES] = 300;
  // Zeroed memory gives each entry state 0 and name offset 0. It comes from calloc because
  // gkx2_free releases it with the other arrays.
  src.m.entries = static_cast<ModelEntry*>(std::calloc(300, sizeof(ModelEntry)));
  const std::string path = dir.file("classes.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &src.m), 1);
  GkxModel back{};
  ASSERT_EQ(gkx2_read(path.c_str(), &back), 1);
  EXPECT_EQ(back.swapped, 0);
  expectSameGkx(src.m, back);
  gkx2_free(&back);
}

TEST_F(GkxFile, NativeFileWithLargeProbeWordAndLargeReversedH0IsNative) {
  // Neither a count above 255 in host order nor a small H0 that turns huge when reversed may
  // mislead the choice of byte order.
  SmallGkx src(2, 300);  // H4 = 300: reversed H0 = 2 << 24 is above 255
  const std::string path = dir.file("h4.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &src.m), 1);
  GkxModel back{};
  ASSERT_EQ(gkx2_read(path.c_str(), &back), 1);
  EXPECT_EQ(back.swapped, 0);
  EXPECT_EQ(back.header[GKX_H_NB_COEFS], 300);
  gkx2_free(&back);
}

TEST_F(GkxFile, FileEndingAfterTheModelPartHasNoExtension) {
  SmallGkx src(2);
  const std::string full = dir.file("full.gkx");
  ASSERT_EQ(gkx2_write(full.c_str(), &src.m), 1);
  const std::string cut = dir.file("cut.gkx");
  // Ends the file exactly where the extension header would begin, which is a complete model and
  // not a truncated one.
  writeCut(full, cut, sectionStart(gkxLayout(src.m), 13));
  GkxModel back{};
  ASSERT_EQ(gkx2_read(cut.c_str(), &back), 1);
  // The two excepted words are those the default conversion sets, to 4096 and 28; the rest must be
  // zero and not left from anything else.
  for (int i = 0; i < 24; ++i)
    if (i != MODEL_X_CONV_DIVISOR && i != MODEL_X_CONV_SIZE) {
      EXPECT_EQ(back.ext.x[i], 0) << i;
    }
  EXPECT_EQ(back.ext.convTable, conv_coef_default);
  EXPECT_EQ(back.ext.stateText, nullptr);
  gkx2_free(&back);
}

TEST_F(GkxFile, StateTextOfZeroBytesReadsOneByte) {
  SmallGkx src(2);
  src.m.ext.x[MODEL_X_STATE_TEXT_SIZE] = 0;
  // With no text declared, the offsets go back to 0, the one position that the single byte read
  // can hold.
  for (int s = 0; s < 3; ++s) src.m.ext.stateNameOffsets[s] = 0;
  const std::string path = dir.file("x9.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &src.m), 1);
  GkxModel back{};
  ASSERT_EQ(gkx2_read(path.c_str(), &back), 1);
  EXPECT_EQ(back.ext.x[MODEL_X_STATE_TEXT_SIZE], 1);
  EXPECT_EQ(back.ext.stateText[0], '\0');
  // Groupings and conversion follow the state text in the file, so equal values show that reading
  // them still starts at the right place.
  expectSameArray("groupings", src.m.ext.groupings, back.ext.groupings, 2);
  expectSameArray("conversion", src.m.ext.convTable, back.ext.convTable, 30);
  gkx2_free(&back);
}

TEST_F(GkxFile, EmptySectionsAreValid) {
  GkxModel m{};
  // Not optional even in an empty model: without an extension the reader takes the default
  // conversion, which ends the program unless this count is 8.
  m.header[GKX_H_NB_COEFS] = 8;
  ASSERT_EQ(gkx2_alloc(&m), 1);
  const std::string path = dir.file("empty.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &m), 1);
  // The fixed sections take 64, 24, 12 and 44 bytes; 160 is eight coefficient statistics of 20
  // bytes.
  EXPECT_EQ(readBytes(path).size(), 64 + 24 + 12 + 44 + 160u);
  GkxModel back{};
  EXPECT_EQ(gkx2_read(path.c_str(), &back), 1);
  gkx2_free(&m);
  gkx2_free(&back);
}

// A version 2 table that does not hold what its own counts say is refused:
// 0, the reading message of the conversion section, no arrays left, in both
// byte orders. Version 1 takes the default conversion whatever its table holds.
TEST_F(GkxFile, CorruptConversionTableIsRefused) {
  for (const ConvTableCase& c : corruptConvTables()) {
    SCOPED_TRACE(c.name);
    for (int version : {2, 1}) {
      SCOPED_TRACE("version " + std::to_string(version));
      SmallGkx src(version);
      setConvTable(src.m.ext, c.table);
      // Set away from 0 so that the version 1 branch can show the reader resets it with the
      // default conversion.
      src.m.ext.x[MODEL_X_CTX_BEFORE] = 2;
      const std::string path = dir.file("corrupt.gkx");
      ASSERT_EQ(gkx2_write(path.c_str(), &src.m), 1);
      const std::vector<uint8_t> bytes = readBytes(path);
      for (bool other : {false, true}) {
        SCOPED_TRACE(other ? "other byte order" : "host byte order");
        // The host-order file is read on the first turn; this overwrites it with the same bytes
        // reversed word by word.
        if (other) writeBytes(path, swapped(bytes, gkxLayout(src.m)));
        GkxModel back{};
        testing::internal::CaptureStderr();
        const int result = gkx2_read(path.c_str(), &back);
        const std::string err = testing::internal::GetCapturedStderr();
        if (version == 2) {
          EXPECT_EQ(result, 0);
          EXPECT_EQ(err,
                    message("gkx2_read", "la lecture", "de la conversion des coefficients", path));
          EXPECT_EQ(back.entries, nullptr);
          EXPECT_EQ(back.ext.stateText, nullptr);
          EXPECT_EQ(back.ext.convTable, nullptr);
        } else {
          ASSERT_EQ(result, 1);
          EXPECT_EQ(err, "");
          EXPECT_EQ(back.ext.convTable, conv_coef_default);
          EXPECT_EQ(back.ext.x[MODEL_X_CONV_SIZE], 28);
          EXPECT_EQ(back.ext.x[MODEL_X_CTX_BEFORE], 0);
        }
        gkx2_free(&back);
      }
    }
  }
}

// Words after the last pair are not consumed: such a table is complete.
TEST_F(GkxFile, WordsAfterTheLastPairAreKept) {
  SmallGkx src(2);
  // One output with one pair, input 0 and weight 4096, is complete after six words. The two sevens
  // are surplus and must come back as well.
  const std::vector<int32_t> table = {10, 10, 1, 1, 0, 4096, 7, 7};
  setConvTable(src.m.ext, table);
  const std::string path = dir.file("longer.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &src.m), 1);
  GkxModel back{};
  ASSERT_EQ(gkx2_read(path.c_str(), &back), 1);
  ASSERT_NE(back.ext.convTable, conv_coef_default);
  EXPECT_EQ(std::vector<int32_t>(back.ext.convTable, back.ext.convTable + 8), table);
  gkx2_free(&back);
}

TEST_F(GkxFile, CompleteConversionTableIsKept) {
  SmallGkx src(2);
  const std::string path = dir.file("table.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &src.m), 1);
  GkxModel back{};
  ASSERT_EQ(gkx2_read(path.c_str(), &back), 1);
  // A table of the file's own must have been loaded, not the shared one that versions 0 and 1
  // receive.
  ASSERT_NE(back.ext.convTable, conv_coef_default);
  EXPECT_EQ(std::vector<int32_t>(back.ext.convTable, back.ext.convTable + 30), SmallGkx::kTable);
  EXPECT_EQ(back.ext.x[MODEL_X_CTX_BEFORE], 1);
  gkx2_free(&back);
}

TEST(GkxDefaultConversion, TableIsTenInputsEightOutputsOneFrame) {
  std::vector<int32_t> expected = {10, 10, 8};
  // Output k copies input k: one pair, with a weight equal to the divisor 4096, which is a factor
  // of 1.
  for (int k = 0; k < 8; ++k) expected.insert(expected.end(), {1, k, 4096});
  expected.push_back(0);
  EXPECT_EQ(std::vector<int32_t>(conv_coef_default, conv_coef_default + 28), expected);

  GkxModel m{};
  m.header[GKX_H_NB_COEFS] = 8;
  // Context values from before would ask for neighbouring frames, so the call has to clear them
  // for a table that covers one frame.
  m.ext.x[MODEL_X_CTX_BEFORE] = 3;
  m.ext.x[MODEL_X_CTX_AFTER] = 2;
  gkx2_coef_defaut(&m);
  EXPECT_EQ(m.ext.convTable, conv_coef_default);
  EXPECT_EQ(m.ext.x[MODEL_X_CTX_BEFORE], 0);
  EXPECT_EQ(m.ext.x[MODEL_X_CTX_AFTER], 0);
  EXPECT_EQ(m.ext.x[MODEL_X_CONV_DIVISOR], 4096);
  EXPECT_EQ(m.ext.x[MODEL_X_CONV_SIZE], 28);
  gkx2_free(&m);  // the shared table is not released
}

TEST(GkxDefaultConversionDeathTest, WrongCoefficientCountEndsTheProgramWithStatus3) {
  GkxModel m{};
  m.header[GKX_H_NB_COEFS] = 10;
  // The exit happens in a child process, so the test program goes on. The anchors require the
  // message to be the whole output.
  EXPECT_EXIT(gkx2_coef_defaut(&m), ::testing::ExitedWithCode(3),
              "^\ngkx2_coef_defaut - ERREUR definition des coefficients par defaut.\n"
              "\t10 coefficients par gaussienne au lieu de 8 !\n$");
}

TEST_F(GkxFile, FileWithoutExtensionAndTenCoefficientsEndsWithStatus3) {
  SmallGkx src(2, 10);
  const std::string full = dir.file("ten.gkx");
  ASSERT_EQ(gkx2_write(full.c_str(), &src.m), 1);
  const std::string cut = dir.file("ten_noext.gkx");
  // The full file brings its own conversion. Cutting the extension off forces the default, which
  // does not fit ten coefficients; the message then names gkx2_read as the caller.
  writeCut(full, cut, sectionStart(gkxLayout(src.m), 13));
  GkxModel back{};
  EXPECT_EXIT(gkx2_read(cut.c_str(), &back), ::testing::ExitedWithCode(3),
              "^\ngkx2_read - ERREUR definition des coefficients par defaut.\n"
              "\t10 coefficients par gaussienne au lieu de 8 !\n$");
}

// Corrupt and truncated files: 0, the reading message naming the section,
// the model file's path, and no arrays left behind.
TEST_F(GkxFile, CorruptFilesFailWithTheSectionMessage) {
  SmallGkx src(2);
  const std::string good = dir.file("good.gkx");
  ASSERT_EQ(gkx2_write(good.c_str(), &src.m), 1);
  // Each case damages this same good file, so its error comes from that one change.
  const std::vector<uint8_t> bytes = readBytes(good);
  const Layout l = gkxLayout(src.m);
  // The states come first in section 9, three of them at 16 bytes each.
  const uint64_t trans = sectionStart(l, 9) + 16 * 3;  // first transition
  const uint64_t xh = sectionStart(l, 13);

  auto cutIn = [&](int s) { return model_test::cutIn(l, s); };
  // Most range cases use the first value that is too large: state 3 of 3, word 2 of 2, name offset
  // 4 in a text of 4 bytes. At trans + 32 + 8 lies the label of transition 2, the first acoustic
  // one, so it is checked against the distributions. In "run past the table" state 2 starts at
  // transition 4 and claims two, but the table ends at index 4. Fifteen parameters are one short
  // of 2 * 8.
  const CorruptCase cases[] = {
      {"empty file", cutAt(0), "des tailles du modele"},
      {"cut in the header", cutAt(40), "des tailles du modele"},
      {"cut in file names", cutIn(2), "des noms des fichiers"},
      {"cut in training", cutIn(3), "des parametres d'apprentissage"},
      {"cut in normalisation", cutIn(4), "des coefficients de normalisation"},
      {"cut in entries", cutIn(5), "des entrees (applications)"},
      {"cut in words", cutIn(6), "des mots du vocabulaire"},
      {"cut in units", cutIn(7), "des unites (lexicales)"},
      {"cut in statistics", cutIn(8), "des statistiques globales (coefficients)"},
      {"cut in transitions", cutAt(trans + 20), "des etats ou des transitions"},
      {"cut in distributions", cutIn(10), "des fonctions (distributions)"},
      {"cut in parameters", cutIn(11), "des parametres des gaussiennes"},
      {"cut in weights", cutIn(12), "des poids des transitions ou des fonctions"},
      {"cut in extension header", cutAt(xh + 50), "des tailles de l'extension"},
      {"cut in state names", cutIn(14), "des noms des etats du modele"},
      {"cut in groupings", cutIn(15), "des regroupements d'etats"},
      {"cut in conversion", cutIn(16), "de la conversion des coefficients"},
      {"unknown version", setWord(xh, 3), "de l'extension (version inconnue)."},
      {"negative file text", setWord(11 * 4, -5), "des noms des fichiers"},
      {"negative transitions", setWord(6 * 4, -1), "des etats ou des transitions"},
      {"more empty than all transitions", setWord(2 * 4, 6), "des etats ou des transitions"},
      {"entries beyond the file", setWord(0, 100000), "des entrees (applications)"},
      {"huge parameter count", setWord(9 * 4, 0x7fffffff), "des parametres des gaussiennes"},
      {"parameters fewer than H7 * H4", setWord(9 * 4, 15), "des parametres des gaussiennes"},
      {"negative groupings", setWord(xh + 40, -1), "des regroupements d'etats"},
      {"conversion beyond the file", setWord(xh + 44, 1000), "de la conversion des coefficients"},
      {"entry state out of range", setWord(sectionStart(l, 5) + 4, 3),
       "des entrees (applications)"},
      {"entry name out of range", setWord(sectionStart(l, 5) + 4 + 4, 4),
       "des entrees (applications)"},
      {"word name out of range", setWord(sectionStart(l, 6) + 4, 5), "des mots du vocabulaire"},
      {"destination state out of range", setWord(trans + 4, 3), "des etats ou des transitions"},
      {"negative source state", setWord(trans, -1), "des etats ou des transitions"},
      {"word label out of range", setWord(trans + 8, 2), "des etats ou des transitions"},
      {"distribution label out of range", setWord(trans + 32 + 8, 2),
       "des etats ou des transitions"},
      {"acoustic run among the empty ones", setWord(sectionStart(l, 9), 1),
       "des etats ou des transitions"},
      {"run past the table", setWord(sectionStart(l, 9) + 16 * 2 + 4, 2),
       "des etats ou des transitions"},
      {"distribution name out of range", setWord(sectionStart(l, 10) + 12, 8),
       "des fonctions (distributions)"},
      {"state name out of range", setWord(sectionStart(l, 14) + 8, 12),
       "des noms des etats du modele"},
  };
  const std::string bad = dir.file("bad.gkx");
  for (const CorruptCase& c : cases) {
    SCOPED_TRACE(c.name);
    GkxModel m{};
    expectReadFailure(bytes, c, bad, gkx2_read, "gkx2_read", m);
    // After a failure the arrays must be gone, including those of sections read before the damaged
    // one.
    EXPECT_EQ(m.entries, nullptr);
    EXPECT_EQ(m.means, nullptr);
    EXPECT_EQ(m.ext.stateText, nullptr);
    EXPECT_EQ(m.ext.convTable, nullptr);
  }
}

TEST_F(GkxFile, SwappedFileCutShortFailsToo) {
  SmallGkx src(2);
  const std::string good = dir.file("good.gkx");
  ASSERT_EQ(gkx2_write(good.c_str(), &src.m), 1);
  const Layout l = gkxLayout(src.m);
  std::vector<uint8_t> b = swapped(readBytes(good), l);
  // Leaves eight bytes of section 11, so the sections before it are read and converted before the
  // failure.
  b.resize(sectionStart(l, 11) + 8);
  const std::string bad = dir.file("bad.gkx");
  writeBytes(bad, b);
  GkxModel m{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(gkx2_read(bad.c_str(), &m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            message("gkx2_read", "la lecture", "des parametres des gaussiennes", bad));
  // The byte order found in the header stays recorded even though the read failed.
  EXPECT_EQ(m.swapped, 1);
}

// A file that cannot be opened is reported by the return value alone; messages are for files that
// open but whose content fails.
TEST_F(GkxFile, MissingFileGivesZeroAndNoMessage) {
  GkxModel m{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(gkx2_read(dir.file("none.gkx").c_str(), &m), 0);
  EXPECT_EQ(gkx2_write(dir.file("no/such/dir.gkx").c_str(), &m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(GkxFile, UnknownVersionFailsToWriteAndToAllocate) {
  SmallGkx src(2);
  // Changed after the arrays were allocated for version 2, so the writer meets a full model with a
  // version it does not know.
  src.m.ext.x[MODEL_X_VERSION] = 3;
  const std::string path = dir.file("v3.gkx");
  testing::internal::CaptureStderr();
  EXPECT_EQ(gkx2_write(path.c_str(), &src.m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            message("gkx2_write", "l'ecriture", "de l'extension (version inconnue).", path));

  GkxModel m{};
  m.header[GKX_H_NB_COEFS] = 8;
  m.ext.x[MODEL_X_VERSION] = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(gkx2_alloc(&m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            message("gkx2_alloc", "l'allocation", "de l'extension (version inconnue).", path));
  gkx2_free(&m);
}

TEST_F(GkxFile, WriterRefusesMissingArrays) {
  SmallGkx src(2);
  std::free(src.m.trans);
  // The pointer has to be cleared, or the destructor would release the array a second time.
  src.m.trans = nullptr;
  const std::string path = dir.file("partial.gkx");
  testing::internal::CaptureStderr();
  // The header still announces five transitions. The writer checks the array against that count
  // and names the section instead of reading through null.
  EXPECT_EQ(gkx2_write(path.c_str(), &src.m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            message("gkx2_write", "l'ecriture", "des etats ou des transitions", path));
}

TEST(GkxRecord, ResetAndStandardNormalisation) {
  GkxModel m{};
  gkx2_free(nullptr);
  m.header[3] = 9;
  m.ext.x[7] = 9;
  m.swapped = 1;
  // Clears the counts, the extension words and the byte-order mark, each of which was given a
  // non-zero value above.
  gkx2_reset(&m);
  for (int32_t v : m.header) EXPECT_EQ(v, 0);
  for (int32_t v : m.ext.x) EXPECT_EQ(v, 0);
  EXPECT_EQ(m.swapped, 0);
  gkx2_ini_hom(&m);
  const std::vector<int32_t> standard = {524288, 4095, 2047, 128, 8, 16, 8, 8, 32, 32759, 10};
  EXPECT_EQ(std::vector<int32_t>(m.norm, m.norm + 11), standard);
}

TEST(GkxExamples, ShippedModelsLoad) {
  struct Case {
    const char* file;
    int32_t nbCoefs, nbWords, version, convSize;
  } cases[] = {
      {"/models/oui_non.gkx", 8, 3, 0, 28},
      {"/models/context_v2.gkx", 12, 3, 2, 3 + 8 * 3 + 4 * 5 + 1},
      {"/models/chess.gkx", 10, 15, 2, 3 + 10 * 3 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GkxModel m{};
    ASSERT_EQ(gkx2_read((std::string(SPEECH_EXAMPLES_DIR) + c.file).c_str(), &m), 1);
    EXPECT_EQ(m.header[GKX_H_NB_COEFS], c.nbCoefs);
    EXPECT_EQ(m.header[GKX_H_NB_WORDS], c.nbWords);
    EXPECT_EQ(m.ext.x[MODEL_X_VERSION], c.version);
    EXPECT_EQ(m.ext.x[MODEL_X_CONV_SIZE], c.convSize);
    EXPECT_EQ(m.ext.convTable[2], c.nbCoefs);  // outputs = coefficients per Gaussian
    EXPECT_EQ(m.header[GKX_H_NB_ENTRIES], 1);
    // Word 0 is the empty string in each of these models, as it is in SmallGkx.
    EXPECT_STREQ(m.wordText + m.wordOffsets[0], "");
    gkx2_free(&m);
  }
  GkxModel chess{};
  ASSERT_EQ(gkx2_read(SPEECH_EXAMPLES_DIR "/models/chess.gkx", &chess), 1);
  EXPECT_GE(chess.header[GKX_H_NB_STATES], 200);
  // The accented letter is one Latin-1 byte. It is written in octal, which stops after three
  // digits; a hexadecimal escape would take in the "c" that follows.
  EXPECT_STREQ(chess.wordText + chess.wordOffsets[2], "\351chec");
  EXPECT_STREQ(chess.wordText + chess.wordOffsets[5], "met la reine");
  EXPECT_STREQ(chess.entryText + chess.entries[0].nameOffset, "COMMANDE");
  gkx2_free(&chess);
}

}  // namespace
