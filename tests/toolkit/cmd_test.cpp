// Tests of the CMD module: declaration refusals, parsing (prefixes,
// ambiguity, negation, values and lists, arguments, prompting, help) and the
// exact bytes written on standard error.
#include "toolkit/cmd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/stderr_capture.h"
#include "toolkit/internal/cmd_internal.h"

namespace {

using testsupport::ReadFile;
using testsupport::StderrCapture;
using testsupport::TempDir;

// Feeds standard input (fd 0) from a file holding the given bytes.
class StdinFeed {
 public:
  // Puts bytes in a file named "stdin" under dir and makes that file descriptor 0 until the object
  // goes. The original descriptor is kept in saved_, so feeds must end in the reverse order of
  // their creation. dir has to outlive the feed, and a second feed in the same dir rewrites the
  // same file.
  StdinFeed(const TempDir& dir, const std::string& bytes) {
    const std::string path = dir.File("stdin");
    testsupport::WriteFile(path, bytes);
    saved_ = dup(0);
    const int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    // Changing descriptor 0 does not touch the stdio layer above it. Input that stdin had already
    // buffered, or an end-of-file mark left by an earlier read, would otherwise carry over: after
    // a case with empty input, the next case could see end of file at once instead of its own
    // bytes.
    __fpurge(stdin);
    clearerr(stdin);
  }
  // Buffered bytes and the end-of-file mark are dropped before the old descriptor comes back, so
  // nothing from the test file can be read later as real input. A prompt that fails on a
  // 300-character line may leave such bytes behind.
  ~StdinFeed() {
    __fpurge(stdin);
    clearerr(stdin);
    dup2(saved_, 0);
    close(saved_);
  }

 private:
  // Duplicate of the original descriptor 0, held from construction to destruction; the destructor
  // puts it back and closes it.
  int saved_ = -1;
};

// An argv vector whose first word is the program name "prog".
class Argv {
 public:
  // The program name goes in before any pointer is taken, because inserting at the front moves the
  // strings and would leave earlier pointers dangling. The closing null follows the convention of
  // main: {"-Verbose", "m"} gives three words and four pointers.
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "prog");
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  // Counts the program name but not the closing null pointer, so an Argv built from no words gives
  // 1.
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  // Owns the characters that pointers_ refers to; it must not be changed once the constructor has
  // filled pointers_.
  std::vector<std::string> words_;
  // Writable pointers into words_, plus the null at the end. They are valid only while this object
  // lives.
  std::vector<char*> pointers_;
};

// Copies the value texts by following the next links itself. It does not go through CMD_Value,
// which hands out one value per call, so a test can compare the whole list first and still read it
// through CMD_Value afterwards.
std::vector<std::string> Values(CmdEntry* entry) {
  std::vector<std::string> values;
  for (const CmdValue* v = entry->values; v != nullptr; v = v->next) values.push_back(v->text);
  return values;
}

TEST(CmdCmpString, PrefixesIgnoreCaseAndEnds) {
  // n is the largest number of characters compared, and a string that ends earlier counts as
  // different at that point: "Verb" equals "Verbose" for 4 characters but not for 5. Two strings
  // that end together are equal even when n is larger, as "abc" with 10, and n of zero or below
  // makes any pair here equal.
  struct Case {
    const char* a;
    const char* b;
    int n;
    bool equal;
  } cases[] = {
      {"verb", "Verbose", 4, true},
      {"VERBOSE", "verbose", 7, true},
      {"Verbose", "Verb", 7, false},
      {"Verb", "Verbose", 5, false},
      {"abc", "abc", 10, true},
      {"abc", "abd", 3, false},
      {"x", "y", 0, true},
      {"x", "y", -3, true},
      {"Beam", "BeamWidth", 4, true},
      {"BeamWidth", "Beam", 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // Only equality with zero is checked; the sign of a non-zero result is not part of what this
    // test holds fixed.
    EXPECT_EQ(CMD_CmpString(c.a, c.b, c.n) == 0, c.equal);
  }
}

// Blanks, tabs and line ends around command names, definitions and references are dropped, while
// usage lines are kept to the byte. Whoever changes the trimming must keep that difference, since
// usage lines carry their own indentation.
TEST(CmdDeclare, NamesAndDefinitionsAreTrimmed) {
  CmdCommand* command = nullptr;
  ASSERT_EQ(CMD_Define("  quendra \t\n", &command), 0u);
  EXPECT_STREQ(command->name, "quendra");
  CmdEntry* verbose = nullptr;
  EXPECT_EQ(CMD_Option(command, " \t Verbose \r\n", CMD_VALUE_FORBIDDEN, &verbose), 0u);
  EXPECT_STREQ(verbose->definition, "Verbose");
  EXPECT_EQ(verbose->flags, CMD_VALUE_FORBIDDEN);
  // The width is taken after trimming: "Verbose" has 7 characters, although the text passed in was
  // longer.
  EXPECT_EQ(command->optionWidth, 7);
  EXPECT_EQ(CMD_Message(command, "  usage line kept as is  "), 0u);
  EXPECT_STREQ(command->usage->text, "  usage line kept as is  ");
  EXPECT_EQ(CMD_Reference(command, "  ref  "), 0u);
  EXPECT_STREQ(command->reference, "ref");
  // A null reference is a valid way to remove the one set before, unlike a null usage line, which
  // is refused with 18 in the next test.
  EXPECT_EQ(CMD_Reference(command, nullptr), 0u);
  EXPECT_EQ(command->reference, nullptr);
  CMD_Free(command);

  // A command may have no name; the listing then heads itself with the program name if it is given
  // one.
  ASSERT_EQ(CMD_Define(nullptr, &command), 0u);
  EXPECT_EQ(command->name, nullptr);
  CMD_Free(command);
}

// Each declaring call is given one null pointer at a time and must answer 18. Releasing a null
// command is allowed and gives 0, which lets cleanup code run without checking first, and asking a
// null entry for a value gives null.
TEST(CmdDeclare, NullPointers) {
  CmdCommand* command = nullptr;
  CmdEntry* entry = nullptr;
  EXPECT_EQ(CMD_Define("x", nullptr), 18u);
  ASSERT_EQ(CMD_Define("x", &command), 0u);
  EXPECT_EQ(CMD_Option(nullptr, "a", 0, &entry), 18u);
  EXPECT_EQ(CMD_Option(command, nullptr, 0, &entry), 18u);
  EXPECT_EQ(CMD_Option(command, "a", 0, nullptr), 18u);
  EXPECT_EQ(CMD_Argument(command, nullptr, 0, &entry), 18u);
  EXPECT_EQ(CMD_Message(command, nullptr), 18u);
  EXPECT_EQ(CMD_Message(nullptr, "l"), 18u);
  EXPECT_EQ(CMD_Reference(nullptr, "r"), 18u);
  EXPECT_EQ(CMD_Value(nullptr), nullptr);
  EXPECT_EQ(CMD_Free(nullptr), 0u);
  EXPECT_EQ(CMD_Free(command), 0u);
}

TEST(CmdDeclare, RefusalsGiveCodeAndMessage) {
  struct Decl {
    bool argument;
    const char* text;
    unsigned short flags;
  };
  // Each case declares the entries in earlier, which must succeed, then tries added and compares
  // its code and exact message. The name that counts stops before "(" or "[": "Beam(x)" clashes
  // with "BeamWidth[3]" because "Beam" is a prefix of "BeamWidth". The check works one way, so
  // "BeamWidth" after "Beam" is accepted. Options and arguments have separate names, and a
  // mandatory argument cannot follow an optional one.
  struct Case {
    const char* name;
    std::vector<Decl> earlier;
    Decl added;
    unsigned code;
    const char* message;
  } cases[] = {
      {"empty option",
       {},
       {false, "", 0},
       547,
       "\nCMD_Option - Erreur, option non definie (chaine vide).\n"},
      {"blank option",
       {},
       {false, " \t ", 0},
       547,
       "\nCMD_Option - Erreur, option non definie (chaine vide).\n"},
      {"option with dash",
       {},
       {false, "-Verbose", 0},
       548,
       "\nCMD_Option - Erreur, mauvais nom d'option: -Verbose\n\tLe nom ne doit pas commencer "
       "par '-', '=', ',', '(' ou ')'\n"},
      {"option with equals",
       {},
       {false, "=x", 0},
       548,
       "\nCMD_Option - Erreur, mauvais nom d'option: =x\n\tLe nom ne doit pas commencer "
       "par '-', '=', ',', '(' ou ')'\n"},
      {"option with comma",
       {},
       {false, ",x", 0},
       548,
       "\nCMD_Option - Erreur, mauvais nom d'option: ,x\n\tLe nom ne doit pas commencer "
       "par '-', '=', ',', '(' ou ')'\n"},
      {"option with parenthesis",
       {},
       {false, "(x)", 0},
       548,
       "\nCMD_Option - Erreur, mauvais nom d'option: (x)\n\tLe nom ne doit pas commencer "
       "par '-', '=', ',', '(' ou ')'\n"},
      {"prefix of earlier option",
       {{false, "BeamWidth[3]", 0}},
       {false, "Beam(x)", 0},
       549,
       "\nCMD_Option - Erreur, ambiguite entre les options: Beam(x)\n\tet: BeamWidth[3]\n"},
      {"same name other case",
       {{false, "BeamWidth", 0}},
       {false, "beamwidth", 0},
       549,
       "\nCMD_Option - Erreur, ambiguite entre les options: beamwidth\n\tet: BeamWidth\n"},
      {"longer than earlier option", {{false, "Beam", 0}}, {false, "BeamWidth", 0}, 0, ""},
      {"options and arguments apart", {{false, "Model", 0}}, {true, "Model", 0}, 0, ""},
      {"empty argument",
       {},
       {true, "  ", 0},
       550,
       "\nCMD_Argument - Erreur, argument non defini (chaine vide).\n"},
      {"argument with dash",
       {},
       {true, "-x", 0},
       551,
       "\nCMD_Argument - Erreur, mauvais nom d'argument: -x\n\tLe nom ne doit pas commencer "
       "par '-', '=', ',', '(' ou ')'\n"},
      {"argument clash",
       {{true, "Fichiers(.f10)", 0}},
       {true, "fichier", 0},
       552,
       "\nCMD_Argument - Erreur, ambiguite entre les arguments: fichier\n\tet: Fichiers(.f10)\n"},
      {"mandatory after optional",
       {{true, "Modele", 0}, {true, "Liste", CMD_VALUE_OPTIONAL}},
       {true, "Sortie", 0},
       553,
       "\nCMD_Argument - Erreur, argument obligatoire: Sortie\n\tapres un facultatif: Liste\n"},
      {"optional after optional",
       {{true, "Liste", CMD_VALUE_OPTIONAL}},
       {true, "Sortie", CMD_VALUE_OPTIONAL},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmdCommand* command = nullptr;
    ASSERT_EQ(CMD_Define(nullptr, &command), 0u);
    CmdEntry* entry = nullptr;
    // These calls also leave entry pointing at the last earlier declaration. In cases with earlier
    // entries, the null check after a refusal therefore shows that the refused call itself cleared
    // the pointer.
    for (const Decl& d : c.earlier) {
      ASSERT_EQ(d.argument ? CMD_Argument(command, d.text, d.flags, &entry)
                           : CMD_Option(command, d.text, d.flags, &entry),
                0u);
    }
    // The list heads are noted before the call under test; comparing them with the heads
    // afterwards shows that a refused entry was not linked in at the front.
    const CmdEntry* lastOption = command->options;
    const CmdEntry* lastArgument = command->arguments;
    StderrCapture capture;
    const Decl& d = c.added;
    const unsigned code = d.argument ? CMD_Argument(command, d.text, d.flags, &entry)
                                     : CMD_Option(command, d.text, d.flags, &entry);
    // Accepted cases have code 0 and an empty message, so the same two checks also show that an
    // accepted declaration writes nothing.
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(capture.Text(), c.message);
    if (code != 0) {
      // The lists are left as they were.
      EXPECT_EQ(entry, nullptr);
      std::size_t options = 0, arguments = 0;
      for (const CmdEntry* e = command->options; e != nullptr; e = e->next) ++options;
      for (const CmdEntry* e = command->arguments; e != nullptr; e = e->next) ++arguments;
      std::size_t wantOptions = 0, wantArguments = 0;
      // The expected counts come from the case itself: each earlier declaration adds one to the
      // counter of its own kind. For the mandatory-after-optional case that gives 2 arguments and
      // 0 options.
      for (const Decl& e : c.earlier) ++(e.argument ? wantArguments : wantOptions);
      EXPECT_EQ(options, wantOptions);
      EXPECT_EQ(arguments, wantArguments);
      EXPECT_EQ(command->options, lastOption);
      EXPECT_EQ(command->arguments, lastArgument);
    }
    CMD_Free(command);
  }
}

// The column width is raised even when the definition is then refused, which shows in the
// alignment of later listings. "-a very long refused definition" has 31 characters and "(refused
// argument)" has 18, while the only accepted entry, "Abc", needs 3.
TEST(CmdDeclare, RefusedDefinitionStillWidensColumn) {
  CmdCommand* command = nullptr;
  ASSERT_EQ(CMD_Define(nullptr, &command), 0u);
  CmdEntry* entry = nullptr;
  ASSERT_EQ(CMD_Option(command, "Abc", 0, &entry), 0u);
  {
    StderrCapture capture;
    EXPECT_EQ(CMD_Option(command, "-a very long refused definition", 0, &entry), 548u);
    EXPECT_EQ(CMD_Argument(command, "(refused argument)", 0, &entry), 551u);
  }
  EXPECT_EQ(command->optionWidth, 31);
  EXPECT_EQ(command->argumentWidth, 18);
  CMD_Free(command);
}

// The command most parse tests run against.
class CmdParse : public ::testing::Test {
 public:
  // The set is chosen for its clashes. Bloc and Bdl share "B", and PurgePile and PurgeBck share
  // "Purge" and can both be negated, so short prefixes are ambiguous. Only Modele is mandatory.
  // Adding or reordering entries changes kListing and can change which abbreviations in the tests
  // are unique.
  void SetUp() override {
    ASSERT_EQ(CMD_Define(nullptr, &command_), 0u);
    CMD_Option(command_, "Verbose", CMD_VALUE_FORBIDDEN, &verbose_);
    CMD_Option(command_, "Bloc(de trames)[4]", 0, &bloc_);
    CMD_Option(command_, "Bdl", CMD_VALUE_FORBIDDEN, &bdl_);
    CMD_Option(command_, "PurgePile(frequence)[8]", CMD_VALUE_OPTIONAL | CMD_NEGATABLE,
               &purgePile_);
    CMD_Option(command_, "PurgeBck(frequence)[16]", CMD_VALUE_OPTIONAL | CMD_NEGATABLE, &purgeBck_);
    CMD_Option(command_, "ClassesSyntaxiques(=(p1,p2...))", CMD_VALUE_LIST, &classes_);
    CMD_Option(command_, "Heuristique(Beam search)[30]", 0, &heuristique_);
    CMD_Argument(command_, "Modele(GKX ou GKZ)", 0, &modele_);
    // Arguments are filled by position, so this order decides which word goes where: the first to
    // Modele, the second to Fichiers, the third to Sortie.
    CMD_Argument(command_, "Fichiers(.F10)", CMD_VALUE_OPTIONAL | CMD_VALUE_LIST, &fichiers_);
    CMD_Argument(command_, "Sortie(.bdr)", CMD_VALUE_OPTIONAL | CMD_VALUE_LIST, &sortie_);
  }
  // Runs even when the definition in SetUp failed; command_ is then still null, which CMD_Free
  // accepts. The tests never free entries themselves, only the command.
  void TearDown() override { CMD_Free(command_); }

  // Parses words without prompting; returns the bytes written on stderr.
  std::string Parse(std::vector<std::string> words, int* status, unsigned* result = nullptr) {
    // The word storage ends with this call, yet tests read the values after it returns. The parser
    // must therefore keep its own copies and not point into argv.
    Argv args(std::move(words));
    StderrCapture capture;
    const unsigned code =
        CMD_ParseNoInterac(command_, args.argc(), args.argv(), nullptr, status, 1);
    // result is the call's own code, separate from status: a faulty command line still gives
    // result 0, with status 0 to tell the fault.
    if (result != nullptr) *result = code;
    return capture.Text();
  }

  // The exact listing for the entries of SetUp, in the order of declaration. The descriptions line
  // up six columns after the longest definition: ClassesSyntaxiques(=(p1,p2...)) has 31
  // characters, so each option's text is padded to 37, and the 18 characters of Modele(GKX ou GKZ)
  // give 24 for arguments. The first line must stay "Programme prog", because the CMD_Decode test
  // cuts it off by its length.
  static constexpr const char* kListing =
      "Programme prog\n"
      "\n"
      "Les options possibles de la commande sont:\n"
      "    -Verbose                              (Valeur interdite).\n"
      "    -Bloc(de trames)[4]                   (Valeur obligatoire, simple).\n"
      "    -Bdl                                  (Valeur interdite).\n"
      "    -[no]PurgePile(frequence)[8]          (Valeur facultative, simple).\n"
      "    -[no]PurgeBck(frequence)[16]          (Valeur facultative, simple).\n"
      "    -ClassesSyntaxiques(=(p1,p2...))      (Valeur obligatoire, liste).\n"
      "    -Heuristique(Beam search)[30]         (Valeur obligatoire, simple).\n"
      "\n"
      "Les arguments possibles de la commande sont:\n"
      "    Modele(GKX ou GKZ)      (Argument obligatoire, simple).\n"
      "    Fichiers(.F10)          (Argument facultatif, liste).\n"
      "    Sortie(.bdr)            (Argument facultatif, liste).\n"
      "\n";

  TempDir dir_;
  // Starts null so that TearDown can tell the library to free nothing if SetUp stops early.
  CmdCommand* command_ = nullptr;
  // Set by SetUp through the declaring calls and used only while command_ lives.
  CmdEntry *verbose_, *bloc_, *bdl_, *purgePile_, *purgeBck_, *classes_, *heuristique_;
  CmdEntry *modele_, *fichiers_, *sortie_;
};

TEST_F(CmdParse, UsageListing) {
  TempDir dir;
  const std::string path = dir.File("listing");
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  CMD_ShowSyntaxe("prog", command_, out);
  // The stream has to be closed before the file is read back, otherwise the text may still sit in
  // its buffer.
  std::fclose(out);
  EXPECT_EQ(ReadFile(path), kListing);
}

// With a command name the listing opens with a blank line and that name; with neither a command
// name nor a program name the heading disappears and the usage lines come first. An empty usage
// line still prints as a blank line.
TEST(CmdListing, HeadingUsageLinesAndEmptyLists) {
  TempDir dir;
  CmdCommand* command = nullptr;
  ASSERT_EQ(CMD_Define("  outil  ", &command), 0u);
  CMD_Message(command, "Usage: outil [options]");
  CMD_Message(command, "");
  const std::string path = dir.File("listing");
  FILE* out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  CMD_ShowSyntaxe(nullptr, command, out);
  // Released by hand and set to null, so that the second listing finds no name and CMD_Free does
  // not release the same memory again. This relies on the library allocating the name with malloc
  // or a relative of it.
  std::free(command->name);
  command->name = nullptr;
  CMD_ShowSyntaxe(nullptr, command, out);
  std::fclose(out);
  EXPECT_EQ(ReadFile(path),
            "\noutil\n"
            "Usage: outil [options]\n"
            "\n"
            "\nAucune option possible pour cette commande.\n"
            "\nAucun argument possible pour cette commande.\n"
            "\n"
            "Usage: outil [options]\n"
            "\n"
            "\nAucune option possible pour cette commande.\n"
            "\nAucun argument possible pour cette commande.\n"
            "\n");
  CMD_Free(command);
}

TEST_F(CmdParse, AcceptedCommandLines) {
  struct Expect {
    // A pointer to a fixture member, so that a row can name its entry; this->*e.entry turns it
    // into the CmdEntry of the running test.
    CmdEntry* CmdParse::*entry;
    int negated;
    // Position of the token on the command line, counted from 1 across options and arguments
    // together. Tokens count, not argv elements: the single element "  -Verbose\tm  -Bloc=3 "
    // gives ranks 1, 2 and 3, and blank elements use up no rank.
    int rank;
    std::vector<std::string> values;
  };
  // Each row lists the entries expected to be present; those it leaves out must be absent. A
  // repeated option keeps only its last value and rank: "-Bloc=2", "m", "-Bloc=6" leaves 6 at rank
  // 3. Empty places in a list are values too, so "(,x,)" gives three, the first and last empty. An
  // argument list must stand in one token: "f1.f10,f2.f10" fills Fichiers, while two separate
  // words fill Fichiers and then Sortie.
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<Expect> present;
  } cases[] = {
      {"ranks",
       {"-Verbose", "model.gkx", "-Bloc=4"},
       {{&CmdParse::verbose_, 0, 1, {}},
        {&CmdParse::modele_, 0, 2, {"model.gkx"}},
        {&CmdParse::bloc_, 0, 3, {"4"}}}},
      {"abbreviation and case",
       {"-verb", "-bl=8", "m"},
       {{&CmdParse::verbose_, 0, 1, {}},
        {&CmdParse::bloc_, 0, 2, {"8"}},
        {&CmdParse::modele_, 0, 3, {"m"}}}},
      {"negated prefix",
       {"-noPurgeP", "m"},
       {{&CmdParse::purgePile_, 1, 1, {}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"negation any case",
       {"-NOpurgebck", "m"},
       {{&CmdParse::purgeBck_, 1, 1, {}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"optional value given",
       {"-PurgePile=12", "m"},
       {{&CmdParse::purgePile_, 0, 1, {"12"}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"empty value",
       {"-Heuristique=", "m"},
       {{&CmdParse::heuristique_, 0, 1, {""}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"list in parentheses",
       {"-ClassesSyntaxiques=(a*,b*)", "m"},
       {{&CmdParse::classes_, 0, 1, {"a*", "b*"}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"list with one value",
       {"-Cl=a*", "m"},
       {{&CmdParse::classes_, 0, 1, {"a*"}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"list with empty values",
       {"-Cl=(,x,)", "m"},
       {{&CmdParse::classes_, 0, 1, {"", "x", ""}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"last occurrence wins",
       {"-Bloc=2", "m", "-Bloc=6"},
       {{&CmdParse::bloc_, 0, 3, {"6"}}, {&CmdParse::modele_, 0, 2, {"m"}}}},
      {"arguments in order",
       {"model.gkx", "f1.f10", "f2.f10"},
       {{&CmdParse::modele_, 0, 1, {"model.gkx"}},
        {&CmdParse::fichiers_, 0, 2, {"f1.f10"}},
        {&CmdParse::sortie_, 0, 3, {"f2.f10"}}}},
      {"list argument in one token",
       {"model.gkx", "f1.f10,f2.f10"},
       {{&CmdParse::modele_, 0, 1, {"model.gkx"}},
        {&CmdParse::fichiers_, 0, 2, {"f1.f10", "f2.f10"}}}},
      {"empty list value",
       {"m", "a,,b"},
       {{&CmdParse::modele_, 0, 1, {"m"}}, {&CmdParse::fichiers_, 0, 2, {"a", "", "b"}}}},
      {"several tokens in one element",
       {"  -Verbose\tm  -Bloc=3 "},
       {{&CmdParse::verbose_, 0, 1, {}},
        {&CmdParse::modele_, 0, 2, {"m"}},
        {&CmdParse::bloc_, 0, 3, {"3"}}}},
      {"empty elements skipped", {"", "m", "   "}, {{&CmdParse::modele_, 0, 1, {"m"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting 99 is a value the parser is not expected to give, so a call that forgot to
    // write status would be noticed.
    int status = 99;
    unsigned result = 99;
    EXPECT_EQ(Parse(c.words, &status, &result), "");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(status, 1);
    // Holds the ten entries of the fixture; an entry added to SetUp must be added here too, or its
    // unexpected presence would go unseen.
    CmdEntry* all[] = {verbose_, bloc_,        bdl_,    purgePile_, purgeBck_,
                       classes_, heuristique_, modele_, fichiers_,  sortie_};
    for (CmdEntry* entry : all) {
      const Expect* want = nullptr;
      for (const Expect& e : c.present) {
        if (this->*e.entry == entry) want = &e;
      }
      SCOPED_TRACE(entry->definition);
      if (want == nullptr) {
        EXPECT_EQ(entry->present, 0);
        EXPECT_EQ(entry->values, nullptr);
        continue;
      }
      EXPECT_EQ(entry->present, 1);
      EXPECT_EQ(entry->negated, want->negated);
      EXPECT_EQ(entry->rank, want->rank);
      EXPECT_EQ(Values(entry), want->values);
      // CMD_Value steps through the list, one value per call, and gives null after the last. For
      // "a*" and "b*" three calls give "a*", "b*" and null; an entry without values gives null at
      // once.
      for (const std::string& v : want->values) EXPECT_EQ(CMD_Value(entry), v);
      EXPECT_EQ(CMD_Value(entry), nullptr);
    }
  }
}

TEST_F(CmdParse, ErrorsWriteHeaderMessageAndListing) {
  // The header shows the whole argv element at fault, while the message may show only the rest
  // from the bad token: "m -" is reported as "-". A missing mandatory argument is found only after
  // the last element, so its header has no element. Values must follow "=" in the same element,
  // and a list must close there, which is why "-Cl=(a*," followed by "b*)" fails on its first
  // half.
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* element;  // shown in the header
    std::string message;
  } cases[] = {
      {"ambiguous prefix", {"m", "-B"}, "-B", "\tAmbiguite decodage option: -B\n"},
      {"ambiguous negation", {"-noP", "m"}, "-noP", "\tAmbiguite decodage option: -noP\n"},
      {"bare no with two negatables", {"-no"}, "-no", "\tAmbiguite decodage option: -no\n"},
      {"bare n with two negatables", {"-n"}, "-n", "\tAmbiguite decodage option: -n\n"},
      {"n with a value is no negation", {"-n=3"}, "-n=3", "\tOption inconnue: -n=3\n"},
      {"unknown option", {"m", "-Zorro=1 x"}, "-Zorro=1 x", "\tOption inconnue: -Zorro=1 x\n"},
      {"option without name", {"m", "-=4"}, "-=4", "\tOption non precisee: -=4\n"},
      {"dash alone", {"m -"}, "m -", "\tOption non precisee: -\n"},
      {"mandatory value missing",
       {"-Heuristique", "m"},
       "-Heuristique",
       "\tValeur obligatoire pour l'option: Heuristique(Beam search)[30]\n"},
      {"value as separate tokens",
       {"-Heuristique", "=", "40"},
       "-Heuristique",
       "\tValeur obligatoire pour l'option: Heuristique(Beam search)[30]\n"},
      {"value for a switch",
       {"-Verbose=1"},
       "-Verbose=1",
       "\tValeur interdite pour l'option: Verbose\n"},
      {"bad character after name",
       {"-Bloc(3)"},
       "-Bloc(3)",
       "\tCaractere interdit, decodage option: Bloc(de trames)[4]\n"},
      {"list for single value",
       {"-Bloc=(3)"},
       "-Bloc=(3)",
       "\tListe interdite pour l'option: Bloc(de trames)[4]\n"},
      {"blank inside list",
       {"-Cl=(a*, b*)"},
       "-Cl=(a*, b*)",
       "\tFormat de liste incorrect, option: ClassesSyntaxiques(=(p1,p2...))\n"},
      {"unterminated list",
       {"-Cl=(a,b", "m"},
       "-Cl=(a,b",
       "\tFormat de liste incorrect, option: ClassesSyntaxiques(=(p1,p2...))\n"},
      {"list split over elements",
       {"-Cl=(a*,", "b*)"},
       "-Cl=(a*,",
       "\tFormat de liste incorrect, option: ClassesSyntaxiques(=(p1,p2...))\n"},
      {"list without parentheses",
       {"-Cl=a*,b*"},
       "-Cl=a*,b*",
       "\tManque un separateur apres les valeurs, option: ClassesSyntaxiques(=(p1,p2...))\n"},
      {"text after list",
       {"-Cl=(a)b"},
       "-Cl=(a)b",
       "\tManque un separateur apres les valeurs, option: ClassesSyntaxiques(=(p1,p2...))\n"},
      {"too many arguments",
       {"m", "f", "o", "x y"},
       "x y",
       "\tTrop d'arguments, erreur d'affectation: x y\n"},
      {"bad character in argument",
       {"m=1"},
       "m=1",
       "\tCaractere interdit, decodage argument: Modele(GKX ou GKZ)\n"},
      {"list for single argument",
       {"a,b"},
       "a,b",
       "\tListe interdite pour l'argument: Modele(GKX ou GKZ)\n"},
      {"text after argument list",
       {"m", "a,b(c)"},
       "a,b(c)",
       "\tManque un separateur apres les valeurs, argument: Fichiers(.F10)\n"},
      {"missing mandatory argument",
       {"-Verbose"},
       "",
       "Argument obligatoire absent 'Modele(GKX ou GKZ)'\n"},
      {"no arguments at all", {}, "", "Argument obligatoire absent 'Modele(GKX ou GKZ)'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = 99;
    unsigned result = 99;
    const std::string err = Parse(c.words, &status, &result);
    // A mistake on the command line is not a failure of the call: the code stays 0 and the caller
    // must look at status, which is 0 for a fault and 1 for success.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, std::string("\nCMD_ParseCopyright - Erreur decodage buffer: ") + c.element +
                       "\n" + c.message + "\n" + kListing);
    // Nothing parsed before the fault survives it.
    for (CmdEntry* entry : {verbose_, bloc_, purgePile_, classes_, modele_, fichiers_}) {
      EXPECT_EQ(entry->present, 0);
      EXPECT_EQ(entry->values, nullptr);
      EXPECT_EQ(entry->rank, 0);
    }
  }
}

// A question mark, with or without a dash, asks for help wherever it stands, even after valid
// words or in the middle of an element. The listing comes without an error header, status is -1 to
// set it apart from success and fault, and whatever was parsed before it is dropped.
TEST_F(CmdParse, HelpShowsListingAndResets) {
  struct Case {
    std::vector<std::string> words;
  } cases[] = {{{"?"}}, {{"-?"}}, {{"-Verbose", "m", "?"}}, {{"-Bloc=3 -? m"}}, {{"m", "?=x"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    int status = 99;
    unsigned result = 99;
    EXPECT_EQ(Parse(c.words, &status, &result), kListing);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(verbose_->present, 0);
    EXPECT_EQ(bloc_->values, nullptr);
    EXPECT_EQ(modele_->present, 0);
  }
}

// The second parse must start from nothing: Modele ends with "n" alone, not "m" and "n", the
// negation of PurgePile is cleared and ranks start again at 1. Callers can thus reuse one command
// for several lines.
TEST_F(CmdParse, ReparseResetsEntries) {
  int status = 0;
  Parse({"-Verbose", "-noPurgePile", "m", "f"}, &status);
  ASSERT_EQ(status, 1);
  Parse({"n"}, &status);
  ASSERT_EQ(status, 1);
  EXPECT_EQ(verbose_->present, 0);
  EXPECT_EQ(purgePile_->present, 0);
  EXPECT_EQ(purgePile_->negated, 0);
  EXPECT_EQ(fichiers_->present, 0);
  EXPECT_EQ(Values(modele_), std::vector<std::string>{"n"});
  EXPECT_EQ(modele_->rank, 1);
}

TEST_F(CmdParse, ElementLengthLimit) {
  int status = 0;
  unsigned result = 0;
  // 255 characters fit.
  const std::string fits(255, 'a');
  EXPECT_EQ(Parse({fits}, &status, &result), "");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Values(modele_), std::vector<std::string>{fits});

  // A longer element is refused without overflowing the buffer.
  const std::string tooLong = "-Bloc=" + std::string(4000, '7');
  const std::string err = Parse({"m", tooLong}, &status, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "\nCMD_ParseCopyright - Erreur decodage buffer: " + tooLong.substr(0, 255) +
                     "\n\tElement trop long (plus de 255 caracteres)\n\n" + kListing);
  EXPECT_EQ(modele_->present, 0);
}

// With just one negatable option, a bare "-no" or even "-n" is enough to pick it, in either case.
// The same words are ambiguous in the CmdParse fixture, which has two, so adding a negatable
// option to a command can take these short forms away from its users.
TEST(CmdNegation, SingleNegatableOption) {
  CmdCommand* command = nullptr;
  ASSERT_EQ(CMD_Define(nullptr, &command), 0u);
  CmdEntry *select = nullptr, *verbose = nullptr;
  CMD_Option(command, "Select", CMD_VALUE_FORBIDDEN | CMD_NEGATABLE, &select);
  CMD_Option(command, "Verbose", CMD_VALUE_FORBIDDEN, &verbose);
  for (const char* word : {"-no", "-n", "-N", "-NO", "-noS"}) {
    SCOPED_TRACE(word);
    Argv args({word});
    int status = 0;
    StderrCapture capture;
    EXPECT_EQ(CMD_ParseNoInterac(command, args.argc(), args.argv(), nullptr, &status, 1), 0u);
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(select->present, 1);
    EXPECT_EQ(select->negated, 1);
  }
  // "-n" followed by more text in the same element is not a negation.
  Argv args({"-n -Verbose"});
  int status = 0;
  StderrCapture capture;
  CMD_ParseNoInterac(command, args.argc(), args.argv(), nullptr, &status, 1);
  EXPECT_EQ(status, 0);
  // Only the message is searched for, since the captured text also holds the header and the
  // listing.
  EXPECT_NE(capture.Text().find("\tOption inconnue: -n -Verbose\n"), std::string::npos);
  CMD_Free(command);
}

// "-no" fits Normal twice: as the start of its name and as a bare negation. The two readings mean
// opposite things, so the parser must refuse even though only one entry is involved.
TEST(CmdNegation, DirectAndNegatedMatchOfOneOptionIsAmbiguous) {
  CmdCommand* command = nullptr;
  ASSERT_EQ(CMD_Define(nullptr, &command), 0u);
  CmdEntry* normal = nullptr;
  CMD_Option(command, "Normal", CMD_VALUE_FORBIDDEN | CMD_NEGATABLE, &normal);
  Argv args({"-no"});
  int status = 0;
  StderrCapture capture;
  CMD_ParseNoInterac(command, args.argc(), args.argv(), nullptr, &status, 1);
  EXPECT_EQ(status, 0);
  EXPECT_NE(capture.Text().find("\tAmbiguite decodage option: -no\n"), std::string::npos);
  CMD_Free(command);
}

// An exact name gets no preference over a longer one. The declarations are accepted in this order,
// yet "-Beam=3" matches both Beam and BeamWidth and is refused.
TEST(CmdNegation, FullNameThatPrefixesAnotherIsAmbiguous) {
  CmdCommand* command = nullptr;
  ASSERT_EQ(CMD_Define(nullptr, &command), 0u);
  CmdEntry *beam = nullptr, *width = nullptr;
  ASSERT_EQ(CMD_Option(command, "Beam", 0, &beam), 0u);
  ASSERT_EQ(CMD_Option(command, "BeamWidth", 0, &width), 0u);
  Argv args({"-Beam=3"});
  int status = 0;
  StderrCapture capture;
  CMD_ParseNoInterac(command, args.argc(), args.argv(), nullptr, &status, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(capture.Text(),
            "\nCMD_ParseCopyright - Erreur decodage buffer: -Beam=3\n"
            "\tAmbiguite decodage option: -Beam=3\n"
            "\n"
            "Programme prog\n"
            "\nLes options possibles de la commande sont:\n"
            "    -Beam           (Valeur obligatoire, simple).\n"
            "    -BeamWidth      (Valeur obligatoire, simple).\n"
            "\nAucun argument possible pour cette commande.\n"
            "\n");
  CMD_Free(command);
}

// Once a name, banner or reference is present, they are written in that order even when the parse
// succeeds; the accepted lines elsewhere stay silent because they have none of the three.
TEST_F(CmdParse, HeadingWithNameBannerAndReference) {
  std::free(command_->name);
  // strdup gives memory that free can release, the same kind the old name was released as, so the
  // command can go through CMD_Free in TearDown as usual.
  command_->name = strdup("outil");
  CMD_Reference(command_, "  Reference 1.0  ");
  Argv args({"m"});
  int status = 0;
  StderrCapture capture;
  EXPECT_EQ(CMD_ParseNoInterac(command_, args.argc(), args.argv(), "Banniere", &status, 1), 0u);
  EXPECT_EQ(capture.Text(), "\noutil\nBanniere\nReference 1.0\n\n");
  EXPECT_EQ(status, 1);
}

TEST_F(CmdParse, NullPointersGive18) {
  Argv args({"m"});
  int status = 7;
  EXPECT_EQ(CMD_ParseNoInterac(nullptr, args.argc(), args.argv(), nullptr, &status, 1), 18u);
  EXPECT_EQ(CMD_ParseNoInterac(command_, args.argc(), nullptr, nullptr, &status, 1), 18u);
  EXPECT_EQ(CMD_ParseNoInterac(command_, args.argc(), args.argv(), nullptr, nullptr, 1), 18u);
  EXPECT_EQ(CMD_Decode(command_, nullptr, &status), 18u);
  EXPECT_EQ(CMD_Decode(nullptr, "m", &status), 18u);
  EXPECT_EQ(CMD_Decode(command_, "m", nullptr), 18u);
  // The starting 7 is still there, so a call refused for a null pointer leaves the caller's status
  // alone.
  EXPECT_EQ(status, 7);
}

TEST_F(CmdParse, PromptsForMissingArgument) {
  // prompts holds one prompt per line asked for: an empty line and a blank one before the answer
  // make three. A line must end with a line feed and fit the buffer; end of input, a last line
  // without its line feed and a line of 300 characters each give 546 with status 0.
  struct Case {
    const char* name;
    std::string input;
    unsigned result;
    int status;
    std::string prompts;
  } cases[] = {
      {"one line", "model.gkx\n", 0, 1, "\tModele(GKX ou GKZ) ? "},
      {"empty line asks again", "\n  \nmodel.gkx -Bloc=5\n", 0, 1,
       "\tModele(GKX ou GKZ) ? \tModele(GKX ou GKZ) ? \tModele(GKX ou GKZ) ? "},
      {"end of input", "", 546, 0, "\tModele(GKX ou GKZ) ? "},
      {"last line without line feed", "model.gkx", 546, 0, "\tModele(GKX ou GKZ) ? "},
      {"line too long", std::string(300, 'x') + "\n", 546, 0, "\tModele(GKX ou GKZ) ? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The feed is made anew for each case and is in place before the parser runs, since a missing
    // Modele makes CMD_Parse read standard input.
    StdinFeed feed(dir_, c.input);
    Argv args({"-Verbose"});
    int status = 99;
    StderrCapture capture;
    EXPECT_EQ(CMD_Parse(command_, args.argc(), args.argv(), &status), c.result);
    EXPECT_EQ(capture.Text(), c.prompts);
    EXPECT_EQ(status, c.status);
    if (c.result == 0) {
      EXPECT_EQ(Values(modele_), std::vector<std::string>{"model.gkx"});
      // Ranks go on from the command line into the typed line: "-Verbose" took 1, so the first
      // word typed gets 2.
      EXPECT_EQ(modele_->rank, 2);
      EXPECT_EQ(verbose_->rank, 1);
    }
  }
  {
    // The typed line is parsed like command line text, so it may carry options as well: model.gkx
    // takes rank 1 and -Bloc=5 rank 2.
    StdinFeed feed(dir_, "model.gkx -Bloc=5\n");
    Argv args({});
    int status = 0;
    StderrCapture capture;
    EXPECT_EQ(CMD_ParseCopyright(command_, args.argc(), args.argv(), nullptr, &status), 0u);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Values(bloc_), std::vector<std::string>{"5"});
    EXPECT_EQ(bloc_->rank, 2);
  }
}

// The whole text is cut into tokens as one argv element would be, giving ranks 1 to 4 here, with
// "a,b" as one token holding two values.
TEST_F(CmdParse, DecodeParsesOneText) {
  int status = 42;
  {
    StderrCapture capture;
    EXPECT_EQ(CMD_Decode(command_, "-Verbose model.gkx a,b -Cl=(x)", &status), 0u);
    EXPECT_EQ(capture.Text(), "");
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(verbose_->rank, 1);
  EXPECT_EQ(Values(fichiers_), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(classes_->rank, 4);

  // Errors name CMD_Decode, and no program name means no blank line and no
  // "Programme" heading.
  StderrCapture capture;
  EXPECT_EQ(CMD_Decode(command_, "m -Zut", &status), 0u);
  EXPECT_EQ(status, 0);
  // Cuts the heading line off kListing; what remains begins with the blank line that separates the
  // message from the option list.
  const std::string listing = std::string(kListing).substr(std::strlen("Programme prog\n"));
  EXPECT_EQ(capture.Text(),
            "\nCMD_Decode - Erreur decodage buffer: m -Zut\n\tOption inconnue: -Zut\n" + listing);
}

// Unlike CMD_Parse, which sets status to 0 when the prompt cannot be answered, CMD_Decode returns
// 546 and leaves status as it was. Callers must check the code before they trust status.
TEST_F(CmdParse, DecodeLeavesStatusOnReadFault) {
  StdinFeed feed(dir_, "");
  int status = 42;
  StderrCapture capture;
  EXPECT_EQ(CMD_Decode(command_, "-Verbose", &status), 546u);
  EXPECT_EQ(status, 42);
  EXPECT_EQ(capture.Text(), "\tModele(GKX ou GKZ) ? ");
}

// An absent entry, a negated one without values, a list and a single value are shown in turn. The
// last two calls, with a null entry and a null title, must add nothing to the text.
TEST_F(CmdParse, ShowWritesEntryState) {
  int status = 0;
  Parse({"-noPurgeB", "-Cl=(a,b,c)", "m"}, &status);
  ASSERT_EQ(status, 1);
  StderrCapture capture;
  CMD_Show(verbose_, "Verbose:");
  CMD_Show(purgeBck_, "PurgeBck");
  CMD_Show(classes_, "Classes");
  CMD_Show(modele_, "Modele");
  CMD_Show(nullptr, "none");
  CMD_Show(modele_, nullptr);
  EXPECT_EQ(capture.Text(),
            "Verbose:\n\tNon present dans la commande.\n"
            "PurgeBck\n\tPresent, Annule,  Rang = 1.\n\tAucune valeur detectee.\n"
            "Classes\n\tPresent,  Rang = 2.\n\tListe des valeurs: \"a\", \"b\", \"c\".\n"
            "Modele\n\tPresent,  Rang = 3.\n\tListe des valeurs: \"m\".\n");
}

// Fixes the shape of the notice, not its wording: 18 lines of 70 characters, each with its line
// feed, so line n starts at byte 71 * n and the total is 1278 bytes.
TEST(CmdCopyright, NoticeFrame) {
  StderrCapture capture;
  EXPECT_EQ(CMD_TexteCopyright(0), 0u);
  const std::string text = capture.Text();
  // Stops the test when the size is wrong, because the indexing below would otherwise run past the
  // end of the text.
  ASSERT_EQ(text.size(), 18u * 71u);
  for (std::size_t line = 0; line < 18; ++line) {
    SCOPED_TRACE(line);
    EXPECT_EQ(text[line * 71 + 70], '\n');
    // The line feed at position 70 must be the only one in its row; a shorter line followed by a
    // longer one could otherwise still add up to the right size.
    EXPECT_EQ(text.substr(line * 71, 70).find('\n'), std::string::npos);
  }
  const std::string blank(70, ' ');
  EXPECT_EQ(text.substr(0, 70), blank);
  EXPECT_EQ(text.substr(16 * 71, 70), blank);
  EXPECT_EQ(text.substr(17 * 71, 70), blank);
}

}  // namespace
