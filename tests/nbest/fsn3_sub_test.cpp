/*
 * Exercises a network of allowed sentences, loaded from a text file of sentence lines and #corresp
 * lines and then mapped to the word numbers of a model. The order of calls is fsn_alloc, fsn_load,
 * fsn_prepvoc, then fsn_root, fsn_decode and fsn_isleaf; loading and mapping can each succeed once
 * per network. Sentences are stored from the last word to the first, so those with the same ending
 * share nodes and Read steps through the words in reverse. The table kCases drives one test that
 * compares error texts, standard error and readings; the others cover call order, limits and the
 * text helpers.
 */
#include "nbest/fsn3_sub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dec/mkv_dsc.h"
#include "nbest/internal/fsn3_sub_internal.h"
#include "support/run_process.h"
#include "support/stderr_capture.h"

namespace {

using testsupport::StderrCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

struct FsnDeleter {
  void operator()(fsn* n) const { fsn_free(n); }
};
using FsnPtr = std::unique_ptr<fsn, FsnDeleter>;

struct DscDeleter {
  void operator()(MkvDsc* d) const { MkvDscFreeMemory(d); }
};
using DscPtr = std::unique_ptr<MkvDsc, DscDeleter>;

// A model descriptor holding only a vocabulary: word 0 is the empty word,
// then the given names.
DscPtr ModelWords(const std::vector<std::string>& names) {
  DscPtr dsc(MkvDscAllocMemory());
  std::string text(1, '\0');
  // Offsets are kept instead of pointers because text may move while it grows. For the names a and
  // b the text takes five bytes, the offsets are 0, 1 and 3, and nbWords becomes 3.
  std::vector<size_t> offs{0};
  for (const std::string& n : names) {
    offs.push_back(text.size());
    text += n;
    text.push_back('\0');
  }
  dsc->nbWords = static_cast<uint32_t>(offs.size());
  dsc->wordTextSize = static_cast<uint32_t>(text.size());
  // The descriptor keeps both arrays after this function returns; words points into wordText, so
  // the text must live as long as the pointers are used.
  dsc->wordText = static_cast<char*>(std::calloc(text.size(), 1));
  std::memcpy(dsc->wordText, text.data(), text.size());
  dsc->words = static_cast<const char**>(std::calloc(offs.size(), sizeof(char*)));
  for (size_t i = 0; i < offs.size(); ++i) dsc->words[i] = dsc->wordText + offs[i];
  return dsc;
}

// The network vocabulary as the recognizer hands it over: no name for word 0
// and for the words listed in `silent`, the model's name for the others.
std::vector<const char*> Vocabulary(const MkvDsc* dsc, const std::vector<std::string>& silent) {
  // The result is indexed by word number and its pointers borrow from dsc, so it must not be used
  // after dsc is freed.
  std::vector<const char*> names(dsc->nbWords, nullptr);
  for (uint32_t w = 1; w < dsc->nbWords; ++w) {
    bool off = false;
    for (const std::string& s : silent) off = off || s == dsc->words[w];
    if (!off) names[w] = dsc->words[w];
  }
  return names;
}

// Gives the lowest number carrying that name. An unknown name marks the test as failed besides
// returning -1, so a misspelt word in a case cannot pass for an expected refusal.
int32_t WordNumber(const MkvDsc* dsc, const std::string& name) {
  for (uint32_t w = 0; w < dsc->nbWords; ++w) {
    if (name == dsc->words[w]) return static_cast<int32_t>(w);
  }
  ADD_FAILURE() << "no model word " << name;
  return -1;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search starts again at the beginning after each replacement, so to must not contain from
  // or the loop would not end.
  for (size_t p; (p = text.find(from)) != std::string::npos;) text.replace(p, from.size(), to);
  return text;
}

// Reads a sentence (model words in spoken order, blank-separated) backward
// from the root: -1 when a word is refused, else the leaf answer of the node
// reached (1 a whole sentence, 0 the end of one).
int Read(fsn* net, const MkvDsc* dsc, const std::string& sentence) {
  std::istringstream in(sentence);
  std::vector<std::string> words;
  // '_' in a word stands for a blank of its name.
  for (std::string w; in >> w;) words.push_back(Replace(w, "_", " "));
  // An empty sentence takes no step, so its answer is that of the root itself.
  FsnNode* node = fsn_root(net, nullptr);
  for (auto it = words.rbegin(); it != words.rend() && node != nullptr; ++it) {
    node = fsn_decode(net, node, WordNumber(dsc, *it));
  }
  if (node == nullptr) return -1;
  return fsn_isleaf(net, node, nullptr);
}

// Builds one line of n words cycling through t0 to t6, used both as a network file and as a
// sentence to read. For n = 1000 the last index is 999 and 999 % 7 is 5, so the line ends in t4
// t5: that ending is accepted and t6 t5 is refused.
std::string Tokens(int n) {
  std::string line;
  for (int i = 0; i < n; ++i) line += "t" + std::to_string(i % 7) + " ";
  return line + "\n";
}

struct Reading {
  std::string sentence;
  int answer;  // -1 refused, 0 end of a sentence, 1 whole sentence
};

// One network file with the expected outcome of loading, mapping and reading it. When loadError is
// set the test goes no further than the load, so words, silent, mapErr and readings are not used.
struct Case {
  const char* name;
  std::string seq;
  std::vector<std::string> words;   // model words 1..n
  std::vector<std::string> silent;  // model words given without a name
  const char* loadError;            // null: the load succeeds; "@" stands for the path
  const char* loadErr;              // standard error of the load
  const char* mapErr;               // standard error of the mapping, null: not checked
  std::vector<Reading> readings;
};

// The node count includes the root: b c and a b c share their ending and make 4 nodes, the root,
// c, b and a. Four #corresp lines that name ROQUE twice count as 3, and the first unit given,
// roquer, is the one that applies. An open quote ends a sentence line, so the line with a and an
// unclosed b c loads as just a, whereas on a #corresp line it is a syntax error.
const Case kCases[] = {
    {"only comments",
     "! nothing but comments\n!\n",
     {"a"},
     {},
     nullptr,
     "(loaded 0 corresp, 1 nodes)\n",
     "(mapping vocabulary)\n"
     "fsn_prepvoc: WARNING - Model word 'a' not mentioned in constraints - will be forbidden\n"
     "(mapped)\n",
     {{"", 0}, {"a", -1}}},
    {"shared ends",
     "b c\na b c\n",
     {"a", "b", "c"},
     {},
     nullptr,
     "(loaded 0 corresp, 4 nodes)\n",
     "(mapping vocabulary)\n(mapped)\n",
     {{"b c", 1}, {"a b c", 1}, {"c", 0}, {"", 0}, {"a c", -1}, {"b", -1}, {"a a b c", -1}}},
    {"transparent and forbidden words",
     "#corresp sil \"\"\n#corresp euh \"\" ! filler\npose la\n",
     {"sil", "euh", "pose", "la", "zz"},
     {},
     nullptr,
     "(loaded 2 corresp, 3 nodes)\n",
     "(mapping vocabulary)\n"
     "fsn_prepvoc: WARNING - Model word 'zz' not mentioned in constraints - will be forbidden\n"
     "(mapped)\n",
     {{"pose la", 1}, {"sil pose euh sil la sil", 1}, {"sil", 0}, {"pose zz la", -1}, {"zz", -1}}},
    {"correspondences map model words to units",
     "#corresp ROQUE roquer\n#corresp ROQUE prend\n#corresp\tPetit \"petit roque\"\n"
     "#correspGrand grand\nroquer\n\"petit roque\" grand\n",
     {"ROQUE", "Petit", "Grand", "prend", "roquer"},
     {},
     nullptr,
     "(loaded 3 corresp, 4 nodes)\n",
     "(mapping vocabulary)\n(mapped)\n",
     {{"ROQUE", 1}, {"roquer", 1}, {"prend", -1}, {"Petit Grand", 1}, {"Grand", 0}}},
    {"a correspondence wins over the unit of the same name",
     "#corresp a b\na c\nb\n",
     {"a", "b", "c"},
     {},
     nullptr,
     "(loaded 1 corresp, 4 nodes)\n",
     "(mapping vocabulary)\n"
     "fsn_prepvoc: WARNING - Constraint word 'a' not found in model - constraint will be useless\n"
     "(mapped)\n",
     // Model word a reads as unit b: the sentence a c is out of reach.
     {{"a", 1}, {"b", 1}, {"c", 0}, {"a c", -1}, {"b c", -1}}},
    {"unused unit warns",
     "a q\n",
     {"a"},
     {},
     nullptr,
     "(loaded 0 corresp, 3 nodes)\n",
     "(mapping vocabulary)\n"
     "fsn_prepvoc: WARNING - Constraint word 'q' not found in model - constraint will be useless\n"
     "(mapped)\n",
     {{"a", -1}, {"", 0}}},
    {"comments end lines",
     "a b ! c d\n! c d\nd!\n",
     {"a", "b", "c", "d"},
     {},
     nullptr,
     "(loaded 0 corresp, 4 nodes)\n",
     nullptr,
     {{"a b", 1}, {"d", 1}, {"c", -1}, {"a b c d", -1}}},
    {"quoting",
     "\"new york\"   city\t\"\" x\na \"b c\n",
     {"new york", "city", "x", "a", "b", "b c"},
     {},
     nullptr,
     "(loaded 0 corresp, 6 nodes)\n",
     nullptr,
     // The empty quoted unit is an arc that no step follows.
     {{"x", 0},
      {"city x", -1},
      {"new_york city x", -1},
      {"new_york", -1},
      {"a", 1},
      {"b", -1},
      {"b_c", -1}}},
    {"words without a name are transparent",
     "a b\n",
     {"a", "b", "coded"},
     {"coded"},
     nullptr,
     "(loaded 0 corresp, 3 nodes)\n",
     "(mapping vocabulary)\n(mapped)\n",
     {{"a coded b", 1}, {"coded", 0}}},
    {"1000 tokens",
     Tokens(1000),
     {"t0", "t1", "t2", "t3", "t4", "t5", "t6"},
     {},
     nullptr,
     "(loaded 0 corresp, 1001 nodes)\n",
     nullptr,
     {{"t5", 0}, {"t4 t5", 0}, {"t6 t5", -1}, {Tokens(1000), 1}, {"t0 " + Tokens(1000), -1}}},
    {"1001 tokens", Tokens(1001), {}, {}, "Memory!", "", nullptr, {}},
    {"correspondence alone",
     "! first\n\n#corresp\na\n",
     {},
     {},
     "Syntax error in line 3 of @: #corresp\n",
     "",
     nullptr,
     {}},
    {"correspondence without unit",
     "#corresp sil ! \"\"\n",
     {},
     {},
     "Syntax error in line 1 of @: #corresp sil ",
     "",
     nullptr,
     {}},
    {"correspondence with an open quote",
     "a\n#corresp sil \"x\n",
     {},
     {},
     "Syntax error in line 2 of @: #corresp sil \"x\n",
     "",
     nullptr,
     {}},
    {"long line is read in pieces",
     // A comment of 12000 characters: its second piece is a sentence line.
     "!" + std::string(11999, 'x') + "\n#corresp\n",
     {},
     {},
     "Syntax error in line 3 of @: #corresp\n",
     "",
     nullptr,
     {}},
};

class FsnLoadTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(FsnLoadTest, SeqFiles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("net.seq");
    WriteFile(path, c.seq);
    char err[FSN_ERROR_TEXT_SIZE] = "";
    FsnPtr net(fsn_alloc(err));
    ASSERT_NE(net, nullptr) << err;
    // The capture has to start before the call, since the load reports its counts on standard
    // error.
    StderrCapture loadErr;
    const int rc = fsn_load(net.get(), path.c_str(), err);
    EXPECT_EQ(loadErr.Text(), c.loadErr);
    if (c.loadError != nullptr) {
      EXPECT_EQ(rc, -1);
      // The message carries the path, known only at run time, so the @ of the table is filled in
      // here.
      EXPECT_EQ(std::string(err), Replace(c.loadError, "@", path));
      // A network whose load failed offers no root, so there is nothing to map or read.
      EXPECT_EQ(fsn_root(net.get(), nullptr), nullptr);
      continue;
    }
    ASSERT_EQ(rc, 0) << err;
    DscPtr dsc = ModelWords(c.words);
    const std::vector<const char*> names = Vocabulary(dsc.get(), c.silent);
    StderrCapture mapErr;
    ASSERT_EQ(fsn_prepvoc(net.get(), static_cast<int32_t>(dsc->nbWords), names.data(), err), 0)
        << err;
    const std::string mapped = mapErr.Text();
    if (c.mapErr != nullptr) {
      EXPECT_EQ(mapped, c.mapErr);
    }
    // Both pointers must be null after mapping, and the readings that follow must work without
    // them.
    EXPECT_EQ(net->units, nullptr);
    EXPECT_EQ(net->corrWords, nullptr);
    for (const Reading& r : c.readings) {
      SCOPED_TRACE(r.sentence);
      EXPECT_EQ(Read(net.get(), dsc.get(), r.sentence), r.answer);
    }
  }
}

TEST_F(FsnLoadTest, StepsOutsideTheVocabularyAreRefused) {
  const std::string path = dir.File("net.seq");
  WriteFile(path, "a\n");
  FsnPtr net(fsn_alloc(nullptr));
  DscPtr dsc = ModelWords({"a"});
  const std::vector<const char*> names = Vocabulary(dsc.get(), {});
  {
    StderrCapture quiet;
    ASSERT_EQ(fsn_load(net.get(), path.c_str(), nullptr), 0);
    FsnNode* root = fsn_root(net.get(), nullptr);
    // Loaded, not mapped: every word is refused.
    EXPECT_EQ(fsn_decode(net.get(), root, 1), nullptr);
    ASSERT_EQ(fsn_prepvoc(net.get(), 2, names.data(), nullptr), 0);
  }
  FsnNode* root = fsn_root(net.get(), nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(fsn_isleaf(net.get(), root, nullptr), 0);
  FsnNode* a = fsn_decode(net.get(), root, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(fsn_isleaf(net.get(), a, nullptr), 1);
  // The count of 2 covers word 0 and a, so 1 is the last valid number; 2 and -1 lie just outside
  // the range. A null node or network is refused in the same way.
  EXPECT_EQ(fsn_decode(net.get(), root, 2), nullptr);
  EXPECT_EQ(fsn_decode(net.get(), root, -1), nullptr);
  EXPECT_EQ(fsn_decode(net.get(), nullptr, 1), nullptr);
  EXPECT_EQ(fsn_decode(nullptr, root, 1), nullptr);
  // Word 0 (no name) is transparent.
  EXPECT_EQ(fsn_decode(net.get(), a, 0), a);
  char err[FSN_ERROR_TEXT_SIZE] = "";
  EXPECT_EQ(fsn_isleaf(net.get(), nullptr, err), -1);
  EXPECT_STREQ(err, "fsn_root: network not yet built");
}

TEST_F(FsnLoadTest, CallsOutOfOrder) {
  const std::string path = dir.File("net.seq");
  WriteFile(path, "a\n");
  char err[FSN_ERROR_TEXT_SIZE] = "";
  FsnPtr net(fsn_alloc(err));
  const char* names[] = {nullptr, "a"};
  {
    EXPECT_EQ(fsn_root(net.get(), err), nullptr);
    EXPECT_STREQ(err, "fsn_root: network not yet built");
    StderrCapture cap;
    // The progress line goes out before the order of calls is checked, so it appears even though
    // the mapping is refused.
    EXPECT_EQ(fsn_prepvoc(net.get(), 2, names, err), -1);
    EXPECT_EQ(cap.Text(), "(mapping vocabulary)\n");
    EXPECT_STREQ(err, "fsn_prepvoc called before fsn_load !!!");
  }
  {
    StderrCapture cap;
    // A file that cannot be opened does not count as a load: the same network loads successfully
    // below.
    EXPECT_EQ(fsn_load(net.get(), dir.File("missing.seq").c_str(), err), -1);
    EXPECT_EQ(std::string(err), "Can't open " + dir.File("missing.seq") + "\n");
    EXPECT_EQ(cap.Text(), "");
  }
  {
    // The refused loads print nothing, while the refused second mapping still prints its opening
    // line; this accounts for the four lines of output compared at the end.
    StderrCapture cap;
    ASSERT_EQ(fsn_load(net.get(), path.c_str(), err), 0);
    EXPECT_EQ(fsn_load(net.get(), path.c_str(), err), -1);
    EXPECT_STREQ(err, "Redundant fsn_load");
    ASSERT_EQ(fsn_prepvoc(net.get(), 2, names, err), 0);
    EXPECT_EQ(fsn_prepvoc(net.get(), 2, names, err), -1);
    EXPECT_STREQ(err, "fsn_prepvoc called twice !!!");
    EXPECT_EQ(fsn_load(net.get(), path.c_str(), err), -1);
    EXPECT_STREQ(err, "Redundant fsn_load");
    EXPECT_EQ(cap.Text(),
              "(loaded 0 corresp, 2 nodes)\n(mapping vocabulary)\n(mapped)\n"
              "(mapping vocabulary)\n");
  }
  EXPECT_EQ(fsn_root(nullptr, err), nullptr);
  EXPECT_EQ(fsn_free(nullptr), 0);
}

TEST_F(FsnLoadTest, FailedLoadIsNotRepeated) {
  const std::string bad = dir.File("bad.seq");
  const std::string good = dir.File("good.seq");
  WriteFile(bad, "a b\n#corresp\n");
  WriteFile(good, "a\n");
  char err[FSN_ERROR_TEXT_SIZE] = "";
  FsnPtr net(fsn_alloc(err));
  EXPECT_EQ(fsn_load(net.get(), bad.c_str(), err), -1);
  // The first load left part of its trie: a second one would mix with it.
  EXPECT_EQ(fsn_load(net.get(), good.c_str(), err), -1);
  EXPECT_STREQ(err, "Redundant fsn_load");
  // Neither the failed load nor the refused one leaves a root to start from.
  EXPECT_EQ(fsn_root(net.get(), nullptr), nullptr);
}

TEST_F(FsnLoadTest, ErrorTextIsCutToItsBuffer) {
  // A syntax error on a line of 9999 characters under a long path.
  std::string sub = dir.path();
  // Four nested names of 200 characters lengthen the path by 804 with their slashes, while each
  // stays below the usual limit of 255 per name.
  for (int i = 0; i < 4; ++i) {
    sub += "/" + std::string(200, static_cast<char>('a' + i));
    ASSERT_EQ(system(("mkdir -p '" + sub + "'").c_str()), 0);
  }
  const std::string path = sub + "/net.seq";
  const std::string line = "#corresp" + std::string(20000, ' ') + "\n";
  WriteFile(path, line);
  // The 64 extra bytes are a guard: they must still hold # after the call, which shows that the
  // message stayed within FSN_ERROR_TEXT_SIZE.
  std::vector<char> buf(FSN_ERROR_TEXT_SIZE + 64, '#');
  FsnPtr net(fsn_alloc(nullptr));
  EXPECT_EQ(fsn_load(net.get(), path.c_str(), buf.data()), -1);
  const std::string full = "Syntax error in line 1 of " + path + ": " + line.substr(0, 9999);
  EXPECT_EQ(std::string(buf.data()), full.substr(0, FSN_ERROR_TEXT_SIZE - 1));
  for (size_t i = FSN_ERROR_TEXT_SIZE; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#');
}

// The consumed length includes leading blanks and both quotes: one blank and the five characters
// of the quoted a b make 6, and the c right after is left unread. A quote inside a word is an
// ordinary character. The answer is -1 when there is no token or its opening quote is never
// closed, and the token is then not checked.
TEST(FsnTokenTest, Tokens) {
  struct Case {
    const char* text;
    int consumed;
    const char* token;
  } cases[] = {
      {"  abc def", 5, "abc"},  {"\t\r\n x", 5, "x"},    {" \"a b\"c", 6, "a b"},
      {"\"\"", 2, ""},          {"a\"b\"", 4, "a\"b\""}, {" \"open", -1, nullptr},
      {" \t\r\n", -1, nullptr}, {"", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char tok[16] = "unchanged";
    EXPECT_EQ(Token(c.text, tok, sizeof tok), c.consumed);
    if (c.token != nullptr) {
      EXPECT_STREQ(tok, c.token);
    }
  }
  char small[4];
  // A token too long for its buffer is cut, but the return value still covers the whole word: one
  // blank and six letters make 7, while only three letters and the terminator fit.
  EXPECT_EQ(Token(" roquer ", small, sizeof small), 7);
  EXPECT_STREQ(small, "roq");
}

TEST(FsnTokenTest, ArcBucketAndCut) {
  EXPECT_EQ(hnet(0, 5), 5u);
  EXPECT_EQ(hnet(1, 0), 1u << 14);
  EXPECT_EQ(hnet(0x40, 3), 3u);  // 0x40 << 14 leaves the 20 bits
  // The parts are combined by exclusive or, not by addition: 3 << 14 with 1 << 14 gives 2 << 14,
  // where a sum would give 4 << 14.
  EXPECT_EQ(hnet(3, 1u << 14), 2u << 14);
  char line[] = "a b ! c ! d";
  // The string ends at the first mark, so the later one goes too; the second call finds no mark
  // and changes nothing.
  CutAt(line, '!');
  EXPECT_STREQ(line, "a b ");
  CutAt(line, '!');
  EXPECT_STREQ(line, "a b ");
}

}  // namespace
