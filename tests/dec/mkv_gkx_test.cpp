// Model conversion from GKX and GKZ records and files: descriptor contents
// of small hand-made models and of the example models, quantisation of GKZ
// parameters, and records that must be refused.
#include "dec/mkv_gkx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dec/coef_dsc.h"
#include "dec/internal/mkv_conv.h"
#include "dec/mkv_dsc.h"
#include "dec/mkv_gkz.h"
#include "dec/pdf_sub.h"
#include "speechdata/gkx_data.h"
#include "speechdata/gkz_data.h"

namespace {

// Makes a unique directory and removes it again when the test leaves its scope, a failed ASSERT
// included. The paths to remove come from files_, so a file has to be named through File() to be
// deleted; rmdir takes only an empty directory, and one unregistered file would leave it behind.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/mkv_gkx_test.XXXXXX";
    // mkdtemp fills in the six X in place and so needs a writable array, not a string literal. On
    // failure it returns null and path_ stays empty, which the destructor takes as no directory to
    // remove.
    char* d = mkdtemp(tmpl);
    if (d != nullptr) path_ = d;
  }
  ~TempDir() {
    // Files go before their directory. A name that was handed out but not written makes unlink
    // fail, and that result is ignored.
    for (const std::string& f : files_) unlink(f.c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  // Registers the name before anything is written and creates no file, so the same call also
  // serves for the path of a file that must be absent.
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Deleter for MkvPtr: a descriptor is then freed on every way out of a test, also when an ASSERT
// returns early.
struct FreeMkv {
  void operator()(MkvDsc* d) const { MkvDscFreeMemory(d); }
};
using MkvPtr = std::unique_ptr<MkvDsc, FreeMkv>;

// Copies by size and not up to the first NUL, because the text blocks hold several strings. The
// size counts the last terminator: "a\0b" is 4 bytes, of which strcpy would copy only 2.
void SetText(char* dst, const char* src, size_t size) { std::memcpy(dst, src, size); }

// Declared here because the spoilt-word test comes before the definition. The default argument may
// stand only once, so it is given here and not repeated below.
void ExpectInvariants(const MkvDsc* d, bool fromStates = true);

// ------------------------------------------------------------ tiny models
// Three states: 0 -(empty, word 1 "oui")-> 1; 1 loops on pdf 0 and goes to 2
// on pdf 1; 2 loops on pdf 1. One class "CLS" entering at state 1.

struct Shape {
  // Goes to header[4] and sets the length of the coefficient statistics, means and precisions.
  // Without an own table the conversion gives 8 outputs, so another count needs the extension.
  int32_t nbCoefs = 8;
  bool extension = false;  // version 2 with state names and `table`
  // Words of the conversion table: inputs, history length, outputs; then for each output its pair
  // count, followed by that many (history index, numerator) pairs. The numerators are divided by
  // divisor.
  std::vector<int32_t> table;
  int32_t before = 0, after = 0, divisor = 4096;
};

template <class M>
void FillHeader(M& m, const Shape& s) {
  // Fills only the counts and text sizes that both formats share. It must run after the reset and
  // before the allocation, which takes the sizes from here; the record constructors add the
  // format's own counts, header[9] for GKX and header[8] for GKZ.
  int32_t* h = m.header;
  h[0] = 1;
  h[2] = 1;
  h[4] = s.nbCoefs;
  h[5] = 3;
  h[6] = 4;
  h[7] = 2;
  h[10] = 2;
  // The text sizes include terminators: "CLS" takes 4 bytes, the words "" and "oui" 5, the
  // distribution names "a" and "b" 4.
  h[12] = 4;
  h[13] = 5;
  h[15] = 4;
  if (s.extension) {
    int32_t* x = m.ext.x;
    x[MODEL_X_VERSION] = 2;
    x[MODEL_X_CTX_BEFORE] = s.before;
    x[MODEL_X_CTX_AFTER] = s.after;
    x[MODEL_X_CONV_DIVISOR] = s.divisor;
    x[MODEL_X_STATE_TEXT_SIZE] = 9;
    x[MODEL_X_CONV_SIZE] = static_cast<int32_t>(s.table.size());
  }
}

template <class M>
void FillNetwork(M& m, const Shape& s) {
  // From here the arrays are written, so the record must have been allocated from the same Shape.
  SetText(m.entryText, "CLS", 4);
  m.entries[0] = {1, 0};
  // Word 0 is the empty string at offset 0, word 1 begins just after its terminator at offset 1.
  SetText(m.wordText, "\0oui", 5);
  m.wordOffsets[0] = 0;
  m.wordOffsets[1] = 1;
  // Each field gets its own progression over the coefficients, so that a swapped field or a
  // shifted index shows in the comparison.
  for (int32_t c = 0; c < s.nbCoefs; ++c) m.coefStats[c] = {c % 2, 100 * c, 874 + c, {0, 0}};
  // Field order is first acoustic, acoustic count, first empty, empty count. The one empty
  // transition has index 0 and the acoustic ones follow at 1 to 3: state 1 takes 1 and 2, state 2
  // takes 3. Unused runs have count 0.
  m.states[0] = {1, 0, 0, 1};
  m.states[1] = {1, 2, 1, 0};
  m.states[2] = {3, 1, 1, 0};
  // Source, destination, label. The label of the first row, the empty transition, is a word
  // number; in the other rows it is a pdf number.
  const int32_t ends[4][3] = {{0, 1, 1}, {1, 1, 0}, {1, 2, 1}, {2, 2, 1}};
  for (int i = 0; i < 4; ++i) {
    m.trans[i].fromState = ends[i][0];
    m.trans[i].toState = ends[i][1];
    m.trans[i].label = ends[i][2];
    m.transWeights[i] = 11 + i;
  }
  SetText(m.distribText, "a\0b", 4);
  m.distribWeights[0] = 300;
  m.distribWeights[1] = 400;
  if (s.extension) {
    SetText(m.ext.stateText, "s0\0s1\0s2", 9);
    // Each name takes two characters and a terminator, hence offsets 0, 3 and 6 in the 9-byte
    // text.
    for (int i = 0; i < 3; ++i) m.ext.stateNameOffsets[i] = 3 * i;
    // The model exposes the table as const, yet its words have to be filled in by hand here. The
    // room was set by MODEL_X_CONV_SIZE, which FillHeader took from the same vector.
    std::memcpy(const_cast<int32_t*>(m.ext.convTable), s.table.data(), 4 * s.table.size());
  }
}

// A complete GKX model in memory that owns its arrays. Tests spoil single fields of it and pass it
// to the converters directly, or write it to a file to go through the reader too.
struct GkxRecord {
  GkxModel m{};
  explicit GkxRecord(const Shape& s = {}) {
    gkx2_reset(&m);
    FillHeader(m, s);
    // Two distributions with one value per coefficient: 16 means and as many precisions for 8
    // coefficients. Needed before gkx2_alloc.
    m.header[9] = 2 * s.nbCoefs;
    EXPECT_EQ(gkx2_alloc(&m), 1);
    gkx2_ini_hom(&m);
    FillNetwork(m, s);
    const int32_t scores[4] = {-3, -5, -7, -2};
    for (int i = 0; i < 4; ++i) m.trans[i].score = scores[i];
    // Constant, then name offset: distribution 1 has constant 55 and the name at byte 2, "b".
    m.distribs[0] = {40, 0};
    m.distribs[1] = {55, 2};
    for (int32_t i = 0; i < 2 * s.nbCoefs; ++i) {
      // With 8 coefficients the means run from -8 to 7 and the precisions from 1000 to 1015. No
      // value occurs twice, so a Gaussian that starts at a wrong offset is noticed.
      m.means[i] = i - s.nbCoefs;
      m.precisions[i] = 1000 + i;
    }
  }
  ~GkxRecord() { gkx2_free(&m); }
};

// Expected frame constant of a GKX model: floor(N4 (S - n ln N0) + 0.5), S
// the single-precision sum of the single-precision logs of the scales.
int32_t GkxFrameConst(const GkxModel& m) {
  // The accumulator has to stay a float: a double sum can fall on the other side of a rounding
  // boundary and give another integer.
  float s = 0.0f;
  for (int32_t c = 0; c < m.header[4]; ++c)
    s = s + static_cast<float>(std::log(static_cast<double>(m.coefStats[c].scale)));
  // floor(x + 0.5) rounds halves upwards, for negative values too: -2.5 gives -2, where
  // std::lround would give -3.
  return static_cast<int32_t>(std::floor(
      m.norm[4] * (static_cast<double>(s) - m.header[4] * std::log(double(m.norm[0]))) + 0.5));
}

// Serves both formats, since FillNetwork gives them the same network. Transition scores are left
// to the callers: GKX holds integers that pass unchanged, GKZ holds floats that are scaled and
// rounded. A failed ASSERT ends only this helper, not the calling test.
void ExpectTinyNetwork(const MkvDsc* d, bool stateNames) {
  ASSERT_EQ(d->nbStates, 3u);
  ASSERT_EQ(d->nbTrans, 4u);
  EXPECT_EQ(d->nbEmptyTrans, 1u);
  // File state {firstAcous, nbAcous, firstEmpty, nbEmpty} reordered.
  const uint32_t states[3][4] = {{1, 0, 0, 1}, {0, 2, 1, 1}, {0, 1, 1, 3}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(d->states[i].nbEmptyTr, states[i][0]);
    EXPECT_EQ(d->states[i].nbAcousTr, states[i][1]);
    EXPECT_EQ(d->states[i].firstEmptyTr, states[i][2]);
    EXPECT_EQ(d->states[i].firstAcousTr, states[i][3]);
    if (stateNames)
      EXPECT_STREQ(d->states[i].name, ("s" + std::to_string(i)).c_str());
    else
      EXPECT_EQ(d->states[i].name, nullptr);
  }
  const uint32_t ends[4][3] = {{0, 1, 1}, {1, 1, 0}, {1, 2, 1}, {2, 2, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d->trans[i].fromState, ends[i][0]);
    EXPECT_EQ(d->trans[i].toState, ends[i][1]);
    EXPECT_EQ(d->trans[i].label, ends[i][2]);
    EXPECT_EQ(d->transWeights[i], 11 + i);
  }
  ASSERT_EQ(d->nbWords, 2u);
  EXPECT_STREQ(MkvDscGetPtrMot(d, 0), "");
  EXPECT_STREQ(MkvDscGetPtrMot(d, 1), "oui");
  EXPECT_EQ(d->wordTextSize, 5u);
  ASSERT_EQ(d->nbClasses, 1u);
  EXPECT_STREQ(d->classes[0].name, "CLS");
  // The result is the state at which the class is entered, not the number of the class, which is 0
  // here.
  EXPECT_EQ(MkvDscFindEntryState(d, "CLS"), 1);
  EXPECT_EQ(d->classTextSize, 4u);
  EXPECT_EQ(d->stateTextSize, stateNames ? 9u : 0u);
}

// Expectation for a model without a conversion table: a window of one frame of 10 inputs, of which
// the first 8 pass with weight 1 and the last two feed no output.
void ExpectDefaultCoefs(const CoefDsc* c) {
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nbIn, 10u);
  EXPECT_EQ(c->nbOut, 8u);
  EXPECT_EQ(c->window, 1u);
  EXPECT_EQ(c->histLen, 10u);
  for (uint32_t k = 0; k < 8; ++k) {
    ASSERT_EQ(c->outputs[k].nbPairs, 1);
    EXPECT_EQ(c->outputs[k].firstPair->index, k);
    EXPECT_EQ(c->outputs[k].firstPair->weight, 1.0f);
  }
}

// A GKX distribution becomes one Gaussian and one mixture that consists of just that Gaussian with
// log weight 0, so both share index, name and count.
void ExpectTinyGkxPdfs(const PdfDsc* p, const GkxModel& m) {
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->nbCoef, 8u);
  EXPECT_EQ(p->nbGauss, 2u);
  EXPECT_EQ(p->nbPdf, 2u);
  EXPECT_EQ(p->nbMeans, 16u);
  EXPECT_EQ(p->nbPrecs, 16u);
  EXPECT_EQ(p->nbComp, 2u);
  EXPECT_EQ(p->nbExtra, 0u);
  EXPECT_EQ(p->extra, nullptr);
  EXPECT_EQ(p->nameSize, 4u);
  // The quotient is 1/128, a power of two, so the comparison of floats can be exact.
  EXPECT_EQ(p->scale, 32.0f / 4096.0f);
  EXPECT_EQ(p->clip, 32759.0f);
  for (uint32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(p->norm[c].used, c % 2);
    EXPECT_EQ(p->norm[c].a, 100.0f * c);
    EXPECT_EQ(p->norm[c].b, 874.0f + c);
  }
  for (uint32_t d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    const PdfGauss& g = p->gauss[d];
    EXPECT_STREQ(g.name, d == 0 ? "a" : "b");
    EXPECT_EQ(g.count, d == 0 ? 300 : 400);
    EXPECT_EQ(g.constant, d == 0 ? 40.0f : 55.0f);
    // Gaussians point into the common means and precisions arrays, 8 values each, instead of
    // holding arrays of their own.
    EXPECT_EQ(g.mean, p->means + 8 * d);
    EXPECT_EQ(g.prec, p->precs + 8 * d);
    for (uint32_t c = 0; c < 8; ++c) {
      // The unsigned indices are cast first because the result can be negative: for d = 0, c = 0
      // the unsigned expression would wrap to 4294967288 instead of -8.
      EXPECT_EQ(g.mean[c], static_cast<float>(8 * static_cast<int>(d) + static_cast<int>(c) - 8));
      EXPECT_EQ(g.prec[c], static_cast<float>(1000 + 8 * d + c));
    }
    const PdfMixture& x = p->pdfs[d];
    // EXPECT_EQ on char pointers compares addresses, so this asks for the same string in memory
    // and not merely for equal text.
    EXPECT_EQ(x.name, g.name);
    EXPECT_EQ(x.count, g.count);
    ASSERT_EQ(x.nbComp, 1u);
    EXPECT_EQ(x.gaussIdx[0], static_cast<int32_t>(d));
    EXPECT_EQ(x.logW[0], 0);
    EXPECT_EQ(x.counts[0], g.count);
  }
  EXPECT_EQ(p->frameConst, GkxFrameConst(m));
}

// Goes through write, read and conversion, so the values checked must have survived the file as
// well.
TEST(MkvGkx, ConvertsATinyModelFromItsFile) {
  TempDir dir;
  GkxRecord rec;
  const std::string path = dir.File("tiny.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &rec.m), 1);
  MkvPtr d(MkvDscReadFromGkx(path.c_str()));
  ASSERT_NE(d, nullptr);
  ExpectTinyNetwork(d.get(), false);
  // GKX scores are integers already and are taken over without scaling.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d->trans[i].score, rec.m.trans[i].score);
  ExpectDefaultCoefs(d->coefDsc);
  ExpectTinyGkxPdfs(d->pdfDsc, rec.m);
}

TEST(MkvGkx, ExtensionWithStateNamesAndOwnTable) {
  // Three inputs, history of two frames; out k = in k for k < 7, out 7 =
  // (in 0 - previous in 0) / 3 * 2.
  Shape s;
  s.extension = true;
  // One frame before and none after makes a window of two, hence the history of 6 values for 3
  // inputs.
  s.before = 1;
  s.divisor = 3;
  s.table = {3, 6, 8};
  // Each entry is one pair: output k reads history index k % 3 with numerator 3, so output 3 reads
  // input 0 again. Divided by the divisor 3, the weight is 1.
  for (int k = 0; k < 7; ++k) s.table.insert(s.table.end(), {1, k % 3, 3});
  // Two pairs, (0, 2) and (3, -2): index 3 is input 0 one frame earlier, since the newest frame
  // comes first. The final 99 lies after the last pair and belongs to no output; surplus words do
  // not make the table invalid.
  s.table.insert(s.table.end(), {2, 0, 2, 3, -2, 99});
  TempDir dir;
  GkxRecord rec(s);
  const std::string path = dir.File("ext.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &rec.m), 1);
  MkvPtr d(MkvDscReadFromGkx(path.c_str()));
  ASSERT_NE(d, nullptr);
  ExpectTinyNetwork(d.get(), true);
  const CoefDsc* c = d->coefDsc;
  EXPECT_EQ(c->nbIn, 3u);
  EXPECT_EQ(c->histLen, 6u);
  EXPECT_EQ(c->nbBefore, 1u);
  EXPECT_EQ(c->nbAfter, 0u);
  EXPECT_EQ(c->window, 2u);
  // The expected weights follow the order of the conversion: the reciprocal of the divisor is
  // rounded to single precision, then multiplied in double, then rounded again.
  const float third = static_cast<float>(1.0 / 3);
  EXPECT_EQ(c->outputs[0].firstPair->weight, static_cast<float>(double(third) * 3));
  ASSERT_EQ(c->outputs[7].nbPairs, 2);
  // Pairs of all outputs lie in one array in output order; seven outputs of one pair each put the
  // eighth at pairs + 7.
  EXPECT_EQ(c->outputs[7].firstPair, c->pairs + 7);
  EXPECT_EQ(c->outputs[7].firstPair[0].index, 0u);
  EXPECT_EQ(c->outputs[7].firstPair[1].index, 3u);
  EXPECT_EQ(c->outputs[7].firstPair[1].weight, static_cast<float>(double(third) * -2));
}

TEST(MkvGkx, MinimalModelLoads) {
  // No extension, no classes, no state names, no units: zero-size arrays.
  GkxModel m{};
  gkx2_reset(&m);
  int32_t* h = m.header;
  h[2] = 0;
  h[4] = 8;
  h[5] = 1;
  h[6] = 1;
  h[7] = 1;
  // One distribution of 8 coefficients.
  h[9] = 8;
  h[10] = 1;
  // The word and distribution texts are not empty but one byte long, just the terminator of an
  // empty name.
  h[13] = 1;
  h[15] = 1;
  ASSERT_EQ(gkx2_alloc(&m), 1);
  gkx2_ini_hom(&m);
  for (int c = 0; c < 8; ++c) m.coefStats[c] = {1, 0, 874, {0, 0}};
  // With no empty transition in the model the acoustic ones begin at index 0, so the single state
  // owns run 0 of length 1.
  m.states[0] = {0, 1, 0, 0};
  m.trans[0] = {0, 0, 0, -1};
  m.wordText[0] = '\0';
  m.wordOffsets[0] = 0;
  m.distribText[0] = '\0';
  TempDir dir;
  const std::string path = dir.File("min.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &m), 1);
  // The record is freed before the file is read, so the descriptor can draw on nothing but the
  // file.
  gkx2_free(&m);
  MkvPtr d(MkvDscReadFromGkx(path.c_str()));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nbClasses, 0u);
  // UINT32_MAX is the answer for a class that is not there; a search in an empty class list must
  // end with it too.
  EXPECT_EQ(MkvDscFindNumClas(d.get(), "X"), UINT32_MAX);
  EXPECT_EQ(d->states[0].name, nullptr);
  EXPECT_EQ(d->states[0].nbAcousTr, 1u);
  EXPECT_STREQ(d->pdfDsc->pdfs[0].name, "");
  ExpectDefaultCoefs(d->coefDsc);
}

TEST(MkvGkx, UnreadableFileGivesNull) {
  TempDir dir;
  EXPECT_EQ(MkvDscReadFromGkx(dir.File("absent.gkx").c_str()), nullptr);
  EXPECT_EQ(MkvDscReadFromGkz(dir.File("absent.gkz").c_str()), nullptr);
}

// Records that the conversion must refuse, whatever the file reader accepts.
TEST(MkvGkx, InvalidRecordsAreRefused) {
  // One field is spoilt per case, and only the converter named by part is called, so the refusal
  // is known to come from that converter's own checks.
  struct Case {
    const char* name;
    std::function<void(GkxModel&)> spoil;
    char part;  // 'n' network, 'p' pdfs, 'c' coefficients
  };
  // Most bad values lie just past a limit of the tiny model: 3 states, 2 words, 2 pdfs, transition
  // 0 empty and 1 to 3 acoustic. An acoustic count of 4 for state 1, for example, gives the run 1
  // to 4, one past the end; 15 parameters are one short of 2 * 8.
  const Case cases[] = {
      {"acoustic label beyond the pdfs", [](GkxModel& m) { m.trans[2].label = 2; }, 'n'},
      {"negative label", [](GkxModel& m) { m.trans[1].label = -1; }, 'n'},
      {"word label beyond the words", [](GkxModel& m) { m.trans[0].label = 2; }, 'n'},
      {"source state beyond the states", [](GkxModel& m) { m.trans[3].fromState = 3; }, 'n'},
      {"negative destination", [](GkxModel& m) { m.trans[0].toState = -1; }, 'n'},
      {"acoustic run beyond the table", [](GkxModel& m) { m.states[1].nbAcousTr = 4; }, 'n'},
      {"acoustic run among the empty ones", [](GkxModel& m) { m.states[2].firstAcousTr = 0; }, 'n'},
      {"empty run beyond the empty ones", [](GkxModel& m) { m.states[0].nbEmptyTr = 2; }, 'n'},
      {"negative run count", [](GkxModel& m) { m.states[2].nbAcousTr = -1; }, 'n'},
      {"more empty transitions than transitions", [](GkxModel& m) { m.header[2] = 5; }, 'n'},
      {"class entry beyond the states", [](GkxModel& m) { m.entries[0].state = 3; }, 'n'},
      {"class name outside its text", [](GkxModel& m) { m.entries[0].nameOffset = 5; }, 'n'},
      {"word name outside its text", [](GkxModel& m) { m.wordOffsets[1] = -1; }, 'n'},
      {"distribution name outside its text", [](GkxModel& m) { m.distribs[1].nameOffset = 9; },
       'p'},
      {"parameters too short for the distributions", [](GkxModel& m) { m.header[9] = 15; }, 'p'},
      {"no distribution", [](GkxModel& m) { m.header[7] = 0; }, 'p'},
      {"scale that has no logarithm", [](GkxModel& m) { m.coefStats[3].scale = -5; }, 'p'},
      {"outputs other than the coefficients", [](GkxModel& m) { m.header[4] = 7; }, 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GkxRecord rec;
    c.spoil(rec.m);
    MkvDsc* d = MkvDscAllocMemory();
    // The network converter fills a descriptor of the caller and reports by status, 9 for a
    // refusal and 0 for success; the other two return a new object or null.
    if (c.part == 'n') {
      EXPECT_EQ(MkvDscConvertNetworkFromGkx(d, &rec.m), 9);
    } else {
      // The two converters return different pointer types, and the conditional operator needs a
      // common one, hence the casts to void*.
      EXPECT_EQ(c.part == 'p' ? static_cast<void*>(MkvDscConvertPdfsFromGkx(&rec.m))
                              : static_cast<void*>(MkvDscConvertCoefsFromGkx(&rec.m)),
                nullptr);
    }
    // Freed after a refusal as well: the descriptor stays the caller's, however far the conversion
    // got.
    MkvDscFreeMemory(d);
  }
  // The unspoilt record converts.
  GkxRecord rec;
  MkvPtr d(MkvDscAllocMemory());
  EXPECT_EQ(MkvDscConvertNetworkFromGkx(d.get(), &rec.m), 0);
  PdfDsc* p = MkvDscConvertPdfsFromGkx(&rec.m);
  EXPECT_NE(p, nullptr);
  PdfDscFreeMemory(p);
}

TEST(MkvGkx, InvalidConversionTablesAreRefused) {
  // A valid table of 3 + 8 * 3 = 27 words that each case damages: output k has its pair count at
  // word 3 + 3k, its index at 4 + 3k and its numerator at 5 + 3k. The weights are 4096 / 4096 = 1.
  auto base = [] {
    Shape s;
    s.extension = true;
    s.table = {10, 20, 8};
    for (int k = 0; k < 8; ++k) s.table.insert(s.table.end(), {1, k, 4096});
    return s;
  };
  struct Case {
    const char* name;
    std::function<void(Shape&)> spoil;
  };
  // Word size - 3 is the pair count of the last output; with 2 there, its second pair would lie
  // beyond the table. The count 0x40000000 doubled is 2^31, too large for a signed 32-bit product.
  // Index 20 is one past a history of 20.
  const Case cases[] = {
      {"output count other than H4", [](Shape& s) { s.table[2] = 9; }},
      {"pairs beyond the table", [](Shape& s) { s.table[s.table.size() - 3] = 2; }},
      {"huge pair count", [](Shape& s) { s.table[3] = 0x40000000; }},
      {"history index equal to the length", [](Shape& s) { s.table[4] = 20; }},
      {"negative history index", [](Shape& s) { s.table[7] = -1; }},
      {"negative pair count", [](Shape& s) { s.table[3] = -1; }},
      {"history shorter than a frame", [](Shape& s) { s.table[1] = 9; }},
      {"divisor 0", [](Shape& s) { s.divisor = 0; }},
      {"negative context", [](Shape& s) { s.after = -1; }},
      {"table of two words", [](Shape& s) { s.table.resize(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shape is spoilt before the record is built, since the table's allocation follows its
    // length: the two-word case really has only two words.
    Shape s = base();
    c.spoil(s);
    GkxRecord rec(s);
    EXPECT_EQ(MkvDscConvertCoefsFromGkx(&rec.m), nullptr);
  }
  GkxRecord rec(base());
  CoefDsc* c = MkvDscConvertCoefsFromGkx(&rec.m);
  ASSERT_NE(c, nullptr);
  // A history longer than the window is accepted and kept: one frame of 10 would do, the table
  // asks for 20.
  EXPECT_EQ(c->histLen, 20u);
  CoefDscFreeMemory(c);
}

// A refused model read from a file: null, and nothing leaks (ASan).
TEST(MkvGkx, RefusedFileGivesNull) {
  Shape s;
  s.extension = true;
  s.table = {10, 10, 8};
  // Output 5 reads index 10, the first one outside a history of 10; the other outputs are valid.
  for (int k = 0; k < 8; ++k) s.table.insert(s.table.end(), {1, k == 5 ? 10 : k, 4096});
  TempDir dir;
  GkxRecord rec(s);
  const std::string path = dir.File("badtable.gkx");
  ASSERT_EQ(gkx2_write(path.c_str(), &rec.m), 1);
  GkxModel check{};
  // Shows that the reader accepts the file, so the null expected below must come from the
  // conversion.
  ASSERT_EQ(gkx2_read(path.c_str(), &check), 1);  // the file itself reads
  gkx2_free(&check);
  EXPECT_EQ(MkvDscReadFromGkx(path.c_str()), nullptr);

  // Pdf conversion failing after the coefficients were attached.
  GkxRecord bad;
  // A scale of 0 has no finite logarithm, which the frame constant needs.
  bad.m.coefStats[2].scale = 0;
  const std::string p2 = dir.File("badscale.gkx");
  ASSERT_EQ(gkx2_write(p2.c_str(), &bad.m), 1);
  ASSERT_EQ(gkx2_read(p2.c_str(), &check), 1);
  gkx2_free(&check);
  EXPECT_EQ(MkvDscReadFromGkx(p2.c_str()), nullptr);
}

// Single spoilt words anywhere in the record's network, names and table:
// every conversion either refuses or gives a descriptor that a decoder can
// walk and score without leaving its arrays (ASan watches).
TEST(MkvGkx, SpoiltWordsNeverLeadOutOfBounds) {
  Shape s;
  s.extension = true;
  s.before = 1;
  // Five inputs in a history of 15. Each output subtracts an older value from an input; the
  // highest index is 5 + 7 = 12, so the unspoilt table is valid.
  s.table = {5, 15, 8};
  for (int k = 0; k < 8; ++k) s.table.insert(s.table.end(), {2, k % 5, 4096, 5 + k, -4096});
  // Values at and next to the sizes in play, such as 3 states, 4 transitions, text sizes 5 and 9
  // and history 15, plus both ends of the integer range for sums that could overflow.
  const int32_t values[] = {-1, 0, 1, 2, 3, 4, 5, 8, 9, 14, 15, 16, 100, INT32_MAX, INT32_MIN};
  // A fixed seed and a plain modulo instead of a library distribution give the same cases on each
  // run and with each standard library, so a failing iteration can be repeated.
  std::mt19937 rng(99);
  int accepted = 0;
  for (int iter = 0; iter < 400; ++iter) {
    // A new record each time, so that damage does not add up and each iteration has at most one
    // changed word.
    GkxRecord rec(s);
    GkxModel& m = rec.m;
    std::vector<int32_t*> words;
    for (int i = 0; i < 4; ++i) {
      words.push_back(&m.trans[i].fromState);
      words.push_back(&m.trans[i].toState);
      words.push_back(&m.trans[i].label);
    }
    for (int i = 0; i < 3; ++i) {
      words.push_back(&m.states[i].firstAcousTr);
      words.push_back(&m.states[i].nbAcousTr);
      words.push_back(&m.states[i].firstEmptyTr);
      words.push_back(&m.states[i].nbEmptyTr);
      words.push_back(&m.ext.stateNameOffsets[i]);
    }
    words.push_back(&m.entries[0].state);
    words.push_back(&m.entries[0].nameOffset);
    words.push_back(&m.wordOffsets[1]);
    words.push_back(&m.distribs[1].nameOffset);
    int32_t* table = const_cast<int32_t*>(m.ext.convTable);
    // The table supplies 43 of the 74 candidates, so more than half of the draws fall on it.
    for (size_t i = 0; i < s.table.size(); ++i) words.push_back(&table[i]);
    *words[rng() % words.size()] = values[rng() % std::size(values)];

    MkvPtr d(MkvDscAllocMemory());
    // Results go straight into the descriptor, which then owns them: when a later conversion
    // refuses, the continue below frees what was already made.
    d->coefDsc = MkvDscConvertCoefsFromGkx(&m);
    d->pdfDsc = MkvDscConvertPdfsFromGkx(&m);
    if (d->coefDsc == nullptr || d->pdfDsc == nullptr ||
        MkvDscConvertNetworkFromGkx(d.get(), &m) != 0)
      continue;
    ++accepted;
    SCOPED_TRACE(iter);
    // Source states are not compared here, because a fromState spoilt to another existing state is
    // accepted.
    ExpectInvariants(d.get(), false);
    for (uint32_t t = 0; t < d->nbTrans; ++t) {
      EXPECT_LT(d->trans[t].fromState, d->nbStates);
      EXPECT_LT(d->trans[t].toState, d->nbStates);
    }
    for (uint32_t i = 0; i < d->nbClasses; ++i) EXPECT_LT(d->classes[i].entryState, d->nbStates);
    // The text has 5 bytes and ends in a terminator, so no string inside it is longer than 4; the
    // 9-byte state text gives 8 in the same way.
    for (uint32_t i = 0; i < d->nbWords; ++i) EXPECT_LE(std::strlen(d->words[i]), 4u);
    for (uint32_t i = 0; i < d->nbStates; ++i) EXPECT_LE(std::strlen(d->states[i].name), 8u);
    // Frames through the window and the scorer.
    CoefVar* cv = CoefVarAllocMemory(d->coefDsc);
    PdfVar* pv = PdfVarAllocMemory(d->pdfDsc, 4, 2);
    CoefVarNewRecognition(cv);
    PdfVarNewRecognition(pv);
    int16_t frame[10] = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10};
    // Several frames are needed because the window reaches back one frame and CoefVarNewFrame may
    // give no output yet. Each output goes to the scorer, which is then drained until it returns
    // null, with pdfs from 1 up scored in each step.
    for (int f = 0; f < 6; ++f)
      if (CoefVarNewFrame(cv, frame) && PdfVarInsertNewFrame(pv, cv->output))
        while (int32_t* c = PdfVarScoresNewFrame(pv))
          for (uint32_t p = 1; p < d->pdfDsc->nbPdf; ++p) c[p] = pv->ScoreForPdf(pv, p);
    // The working objects were built on parts of the descriptor, so they go first; the descriptor
    // follows when d leaves the iteration.
    PdfVarFreeMemory(pv);
    CoefVarFreeMemory(cv);
  }
  // Guards against an empty success: if everything were refused, the checks after the continue
  // would not run at all.
  EXPECT_GT(accepted, 20);  // harmless words (a score, a state run unused) still convert
}

// ------------------------------------------------------------ GKZ

struct GkzRecord {
  GkzModel m{};
  // Three Gaussians; pdf 0 = {g0}, pdf 1 = {g1 (log weight 0), g2 (-1)}.
  explicit GkzRecord(const Shape& s = {}) {
    gkz_reset(&m);
    FillHeader(m, s);
    // The number of Gaussians must be known before gkz_alloc_gaus. The component counts are then
    // written between the two allocations, so that gkz_alloc finds them for the arrays of each
    // distribution.
    m.header[8] = 3;
    EXPECT_EQ(gkz_alloc_gaus(&m), 1);
    m.gaussCounts[0] = 1;
    m.gaussCounts[1] = 2;
    EXPECT_EQ(gkz_alloc(&m), 1);
    gkz_ini_hom(&m);
    FillNetwork(m, s);
    const float scores[4] = {-1.0f, 2.5f, 0.0f, -0.3f};
    for (int i = 0; i < 4; ++i) m.trans[i].score = scores[i];
    const int32_t n = s.nbCoefs;
    // All Gaussians start equal, so a coefficient that is not changed below has ratio 1 and
    // difference 0 against Gaussian 0.
    for (int32_t g = 0; g < 3; ++g)
      for (int32_t c = 0; c < n; ++c) {
        m.means[g * n + c] = 10.0f;
        m.scales[g * n + c] = 0.01f;
      }
    // Gaussian 1: coefficient 0 eight times and more as precise; 1 half as
    // precise and far above; 2 far below.
    m.scales[n + 0] = 0.1f;
    m.scales[n + 1] = 0.005f;
    m.means[n + 1] = 1000.0f;
    m.means[n + 2] = -1000.0f;
    m.means[2 * n + 3] = 20.0f;  // e = 0.1
    // Gaussian weights from 500, distribution weights from 300 and component counts from 7 lie in
    // separate ranges, so a count taken from the wrong table is recognised.
    for (int32_t g = 0; g < 3; ++g) m.gaussWeights[g] = 500 + g;
    m.distribs[0].logWeights[0] = 0.0f;
    m.distribs[0].compCounts[0] = 7;
    m.distribs[0].gaussIndex[0] = 0;
    m.distribs[0].nameOffset = 0;
    m.distribs[1].logWeights[0] = 0.0f;
    m.distribs[1].logWeights[1] = -1.0f;
    m.distribs[1].compCounts[0] = 8;
    m.distribs[1].compCounts[1] = 9;
    m.distribs[1].gaussIndex[0] = 1;
    m.distribs[1].gaussIndex[1] = 2;
    m.distribs[1].nameOffset = 2;
  }
  ~GkzRecord() { gkz_free(&m); }
};

TEST(MkvGkz, QuantisesAgainstGaussianZero) {
  TempDir dir;
  GkzRecord rec;
  const std::string path = dir.File("tiny.gkz");
  ASSERT_EQ(gkz_write(path.c_str(), &rec.m), 1);
  MkvPtr d(MkvDscReadFromGkz(path.c_str()));
  ASSERT_NE(d, nullptr);
  ExpectTinyNetwork(d.get(), false);
  // floor(7.9882874 s + 0.5): -1 -> -8, 2.5 -> 20, 0 -> 0, -0.3 -> -2.
  const int32_t scores[4] = {-8, 20, 0, -2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d->trans[i].score, scores[i]) << i;
  ExpectDefaultCoefs(d->coefDsc);

  const PdfDsc* p = d->pdfDsc;
  ASSERT_EQ(p->nbGauss, 3u);
  ASSERT_EQ(p->nbPdf, 2u);
  EXPECT_EQ(p->nbMeans, 24u);
  EXPECT_EQ(p->nbComp, 3u);
  EXPECT_EQ(p->scale, 32.0f / 4096.0f);
  EXPECT_EQ(p->clip, 32759.0f);
  // a = floor(4095 m0 q0 + 0.5) with q0 = 0.01f just below 0.01: 409, not 410.
  EXPECT_EQ(p->norm[0].a, 409.0f);
  EXPECT_EQ(p->norm[0].b, 5243.0f);
  EXPECT_EQ(p->norm[1].used, 1u);
  EXPECT_EQ(p->norm[0].used, 0u);
  const int32_t c0 = static_cast<int32_t>(std::floor(7.988287448883057 * 8 * std::log(8.0) + 0.5));
  ASSERT_EQ(c0, 133);
  // Gaussian 0 measured against itself has ratio 1 and difference 0, which fixes the value 2047
  // for a ratio of 1.
  for (uint32_t c = 0; c < 8; ++c) {
    EXPECT_EQ(p->gauss[0].prec[c], 2047.0f);
    EXPECT_EQ(p->gauss[0].mean[c], 0.0f);
  }
  EXPECT_EQ(p->gauss[0].constant, 133.0f);
  const PdfGauss& g1 = p->gauss[1];
  EXPECT_EQ(g1.prec[0], 2047.0f * 8);  // ratio 10 limited to 8
  EXPECT_EQ(g1.mean[0], 0.0f);
  EXPECT_EQ(g1.prec[1], 1024.0f);   // floor(1023.5 + 0.5)
  // With r = 0.5 and e limited to 8: 127.906 * 0.5 * 8 = 511.6, rounded to 512. Without the limit
  // it would be about 633.
  EXPECT_EQ(g1.mean[1], 512.0f);    // e = 9.9 limited to 8
  EXPECT_EQ(g1.mean[2], -1023.0f);  // e = -10.1 limited to -8
  // L = -ln 8 - ln r, each logarithm and each step in single precision.
  const double r1 = static_cast<double>(0.005f) / static_cast<double>(0.01f);
  // Only coefficients 0 and 1 contribute, in that order; the others have ratio 1 and logarithm 0.
  // The result is 7.98829 * (-2.0794 + 0.6931 + 16.6355) = 121.8, so the constant is 122.
  float l = 0.0f;
  l = static_cast<float>(l - static_cast<float>(std::log(8.0)));
  l = static_cast<float>(l - static_cast<float>(std::log(r1)));
  EXPECT_EQ(g1.constant,
            static_cast<float>(std::floor(7.988287448883057 * (l + 8 * std::log(8.0)) + 0.5)));
  // Here r = 1 and e is just below 0.1: 127.906 * 0.1 = 12.79, rounded to 13. The expression keeps
  // the conversion of e to float before the product.
  EXPECT_EQ(p->gauss[2].mean[3],
            static_cast<float>(
                std::floor(127.90626525878906 * 1.0 *
                               static_cast<float>((20.0 - 10.0) * static_cast<double>(0.01f)) +
                           0.5)));
  EXPECT_EQ(g1.count, 501);
  // Unlike in GKX, a Gaussian may belong to several distributions; its name is the start of the
  // name block, while the pdfs carry the distribution names.
  EXPECT_EQ(g1.name, p->names);
  EXPECT_STREQ(p->pdfs[1].name, "b");
  EXPECT_EQ(p->pdfs[1].nbComp, 2u);
  // Components of all pdfs lie in one array; pdf 0 uses one entry, so pdf 1 starts at entry 1.
  EXPECT_EQ(p->pdfs[1].gaussIdx, p->compGauss + 1);
  EXPECT_EQ(p->pdfs[1].gaussIdx[1], 2);
  EXPECT_EQ(p->pdfs[1].logW[0], 0);
  // Log weights are scaled and rounded like the transition scores: floor(-7.988 + 0.5) = -8.
  EXPECT_EQ(p->pdfs[1].logW[1], -8);
  EXPECT_EQ(p->pdfs[1].counts[1], 9);
  EXPECT_EQ(p->pdfs[0].count, 300);
  // Sum and product are both kept in float as in the conversion: 8 ln 0.01 = -36.84, times 7.98829
  // is -294.3, and rounding gives -294.
  float s0 = 0.0f;
  for (int c = 0; c < 8; ++c) s0 += static_cast<float>(std::log(static_cast<double>(0.01f)));
  const float r = 7.9882874f * s0;
  EXPECT_EQ(p->frameConst, static_cast<int32_t>(std::floor(static_cast<double>(r) + 0.5)));
}

// Values chosen so that each single-precision rounding point decides the
// integer: done in double throughout (or, for the Gaussian constant, with r
// rounded before its logarithm; for the mean, with e or r left unrounded),
// every case below would come out one lower.
TEST(MkvConversion, SinglePrecisionRoundingPoints) {
  {
    SCOPED_TRACE("GKX frame constant: logarithms summed in single precision");
    GkxRecord rec;
    const int32_t scales[8] = {40111, 827756, 961116, 520887, 618474, 965824, 390487, 128663};
    for (int c = 0; c < 8; ++c) rec.m.coefStats[c].scale = scales[c];
    PdfDsc* p = MkvDscConvertPdfsFromGkx(&rec.m);
    ASSERT_NE(p, nullptr);
    // 8 * (102.92088f - 8 ln 524288) = -19.49997 -> -19 (-20 with a double sum).
    EXPECT_EQ(p->frameConst, -19);
    PdfDscFreeMemory(p);
  }
  {
    SCOPED_TRACE("GKZ frame constant: S0 and 7.9882874 * S0 in single precision");
    GkzRecord rec;
    const float q0[8] = {0.02455858513712883f,  0.012360617518424988f, 0.03235027939081192f,
                         0.03222304955124855f,  0.012046259827911854f, 0.026925791054964066f,
                         0.004258928820490837f, 0.048555463552474976f};
    // The frame constant of a GKZ model comes from the scales of Gaussian 0, so only those are
    // replaced.
    for (int c = 0; c < 8; ++c) rec.m.scales[c] = q0[c];
    PdfDsc* p = MkvDscConvertPdfsFromGkz(&rec.m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frameConst, -251);
    PdfDscFreeMemory(p);
  }
  {
    SCOPED_TRACE("GKZ Gaussian constant: L in single precision, ln of the unrounded ratio");
    GkzRecord rec;
    const float q[8] = {0.07281199842691422f, 0.019232342019677162f, 0.015438496135175228f,
                        0.03756159171462059f, 0.03706251084804535f,  0.022432053461670876f,
                        0.07417451590299606f, 0.06822448968887329f};
    for (int c = 0; c < 8; ++c) rec.m.scales[8 + c] = q[c];  // Gaussian 1, q0 = 0.01f
    PdfDsc* p = MkvDscConvertPdfsFromGkz(&rec.m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->gauss[1].constant, 50.0f);
    PdfDscFreeMemory(p);
  }
  {
    SCOPED_TRACE("GKZ mean: e and r rounded to single precision before the product");
    GkzRecord rec;
    rec.m.means[8] = 684.1062622070312f;  // Gaussian 1, coefficient 0; m0 = 10
    // The ratio is about 5.092 and e = 674.106 * 0.01 about 6.741, both under the limit of 8, so
    // no clipping hides the rounding. The product lies close to 4390.5, where the last bit decides
    // between 4390 and 4391.
    rec.m.scales[8] = 0.05092063173651695f;
    PdfDsc* p = MkvDscConvertPdfsFromGkz(&rec.m);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->gauss[1].mean[0], 4391.0f);
    PdfDscFreeMemory(p);
  }
}

TEST(MkvGkz, InvalidRecordsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(GkzModel&)> spoil;
    // Chooses the converter that must refuse: the network one with status 9, otherwise the pdf one
    // with null.
    bool network;
  };
  // Scale 4 belongs to Gaussian 0, scale 17 = 2 * 8 + 1 to Gaussian 2. The score 3e8 fits 32 bits
  // by itself, but not after scaling by 7.988, which gives about 2.4e9; the range has to be
  // checked on the scaled value.
  const Case cases[] = {
      {"Gaussian index beyond the table", [](GkzModel& m) { m.distribs[1].gaussIndex[1] = 3; },
       false},
      {"negative Gaussian index", [](GkzModel& m) { m.distribs[0].gaussIndex[0] = -1; }, false},
      {"distribution without component", [](GkzModel& m) { m.gaussCounts[1] = 0; }, false},
      {"no Gaussian", [](GkzModel& m) { m.header[8] = 0; }, false},
      {"Gaussian 0 with a zero scale", [](GkzModel& m) { m.scales[4] = 0.0f; }, false},
      {"Gaussian with a negative scale", [](GkzModel& m) { m.scales[17] = -1.0f; }, false},
      {"log weight not a number", [nan](GkzModel& m) { m.distribs[1].logWeights[0] = nan; }, false},
      {"log weight beyond 32 bits", [](GkzModel& m) { m.distribs[1].logWeights[1] = -1e12f; },
       false},
      {"distribution name outside its text", [](GkzModel& m) { m.distribs[0].nameOffset = 5; },
       false},
      {"transition score not a number", [nan](GkzModel& m) { m.trans[1].score = nan; }, true},
      {"transition score beyond 32 bits", [](GkzModel& m) { m.trans[2].score = 3e8f; }, true},
      {"acoustic label beyond the pdfs", [](GkzModel& m) { m.trans[3].label = 7; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GkzRecord rec;
    c.spoil(rec.m);
    if (c.network) {
      MkvPtr d(MkvDscAllocMemory());
      EXPECT_EQ(MkvDscConvertNetworkFromGkz(d.get(), &rec.m), 9);
    } else {
      EXPECT_EQ(MkvDscConvertPdfsFromGkz(&rec.m), nullptr);
    }
  }
  GkzRecord rec;
  PdfDsc* p = MkvDscConvertPdfsFromGkz(&rec.m);
  EXPECT_NE(p, nullptr);
  PdfDscFreeMemory(p);
}

// ------------------------------------------------------------ examples

// The invariants the decoder relies on; the bounds always, the source state
// of each transition of a run (which no check of the conversion covers) when
// `fromStates`.
void ExpectInvariants(const MkvDsc* d, bool fromStates) {
  // The loops below read both parts, so a missing one ends the helper at once.
  ASSERT_NE(d->coefDsc, nullptr);
  ASSERT_NE(d->pdfDsc, nullptr);
  // The coefficient stage feeds its output vector directly to the scorer, so both lengths must
  // agree.
  EXPECT_EQ(d->coefDsc->nbOut, d->pdfDsc->nbCoef);
  for (uint32_t s = 0; s < d->nbStates; ++s) {
    const MkvEtat& e = d->states[s];
    // Empty transitions fill the table from 0 up to nbEmptyTrans and carry word labels; acoustic
    // ones fill the rest and carry pdf labels. A run that crossed this border would have its
    // labels looked up in the wrong table.
    for (uint32_t t = e.firstEmptyTr; t < e.firstEmptyTr + e.nbEmptyTr; ++t) {
      EXPECT_LT(t, d->nbEmptyTrans);
      if (fromStates) {
        EXPECT_EQ(d->trans[t].fromState, s);
      }
      EXPECT_LT(d->trans[t].label, d->nbWords);
    }
    for (uint32_t t = e.firstAcousTr; t < e.firstAcousTr + e.nbAcousTr; ++t) {
      EXPECT_GE(t, d->nbEmptyTrans);
      EXPECT_LT(t, d->nbTrans);
      if (fromStates) {
        EXPECT_EQ(d->trans[t].fromState, s);
      }
      EXPECT_LT(d->trans[t].label, d->pdfDsc->nbPdf);
    }
  }
  const PdfDsc* p = d->pdfDsc;
  for (uint32_t i = 0; i < p->nbPdf; ++i) {
    EXPECT_GE(p->pdfs[i].nbComp, 1u);
    // The cast turns a negative index into a very large one, so one comparison covers both ends.
    for (uint32_t k = 0; k < p->pdfs[i].nbComp; ++k)
      EXPECT_LT(static_cast<uint32_t>(p->pdfs[i].gaussIdx[k]), p->nbGauss);
  }
}

TEST(MkvExamples, ExampleModelsConvert) {
  // The word count includes the empty word 0. Both chess models have 259 pdfs, but the GKZ one has
  // only 96 Gaussians, so its pdfs share them.
  struct Case {
    const char* file;
    bool gkz;
    uint32_t words, states, pdfs, gauss, coefs, window;
    const char* className;
  };
  // Word loops: start, silence, word end, per word max(3, k * letters)
  // states, final; one pdf per word state plus the silence.
  const Case cases[] = {
      {"oui_non.gkx", false, 3, 10, 7, 7, 8, 1, "REPONSE"},
      {"mixture.gkz", true, 3, 13, 10, 12, 8, 1, "COMMANDE"},
      {"mixture_v1.gkz", true, 3, 13, 10, 12, 8, 1, "COMMANDE"},
      {"context_v2.gkx", false, 3, 10, 7, 7, 12, 3, "REPONSE"},
      {"chess.gkz", true, 15, 262, 259, 96, 10, 1, "COMMANDE"},
      {"chess.gkx", false, 15, 262, 259, 259, 10, 1, "COMMANDE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(SPEECH_EXAMPLES_DIR) + "/models/" + c.file;
    MkvPtr d(c.gkz ? MkvDscReadFromGkz(path.c_str()) : MkvDscReadFromGkx(path.c_str()));
    ASSERT_NE(d, nullptr);
    ExpectInvariants(d.get());
    EXPECT_EQ(d->nbWords, c.words);
    EXPECT_EQ(d->nbStates, c.states);
    EXPECT_EQ(d->pdfDsc->nbPdf, c.pdfs);
    EXPECT_EQ(d->pdfDsc->nbGauss, c.gauss);
    EXPECT_EQ(d->pdfDsc->nbCoef, c.coefs);
    EXPECT_EQ(d->coefDsc->window, c.window);
    EXPECT_EQ(MkvDscFindEntryState(d.get(), c.className), 1);
    EXPECT_STREQ(MkvDscGetPtrMot(d.get(), 0), "");
    if (c.gkz) {
      // Gaussian 0 is the reference of the quantisation.
      for (uint32_t k = 0; k < c.coefs; ++k) {
        EXPECT_EQ(d->pdfDsc->gauss[0].prec[k], 2047.0f);
        EXPECT_EQ(d->pdfDsc->gauss[0].mean[k], 0.0f);
      }
    }
  }
  // The chess vocabulary, in file order, with its ISO 8859-1 words.
  MkvPtr chess(MkvDscReadFromGkz((std::string(SPEECH_EXAMPLES_DIR) + "/models/chess.gkz").c_str()));
  ASSERT_NE(chess, nullptr);
  EXPECT_STREQ(MkvDscGetPtrMot(chess.get(), 1), "roquer");
  // Octal 351 is e acute in ISO 8859-1. An octal escape ends after three digits; a hexadecimal one
  // would also take the following c as a digit.
  EXPECT_STREQ(MkvDscGetPtrMot(chess.get(), 2), "\351chec");
  EXPECT_STREQ(MkvDscGetPtrMot(chess.get(), 14), "REJET");
  // context_v2: the slopes (next - previous) / 2 of the first four inputs.
  MkvPtr ctx(
      MkvDscReadFromGkx((std::string(SPEECH_EXAMPLES_DIR) + "/models/context_v2.gkx").c_str()));
  ASSERT_NE(ctx, nullptr);
  // Outputs 0 to 7 come before the slopes, so output 8 is the slope of input 0. With 10 inputs per
  // frame and the newest first, index 0 is the next frame and index 20 the previous one.
  const CoefOutput& slope = ctx->coefDsc->outputs[8];
  ASSERT_EQ(slope.nbPairs, 2);
  EXPECT_EQ(slope.firstPair[0].index, 0u);
  EXPECT_EQ(slope.firstPair[0].weight, 0.5f);
  EXPECT_EQ(slope.firstPair[1].index, 20u);
  EXPECT_EQ(slope.firstPair[1].weight, -0.5f);
  EXPECT_EQ(ctx->coefDsc->histLen, 30u);
}

}  // namespace
