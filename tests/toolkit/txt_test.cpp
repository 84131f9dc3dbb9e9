/*
 * Drives the text reader through its token, word, value, number, delimiter and raw-line reads, and
 * compares tokens, result codes and whole diagnostics. The fixture holds one reader at a time: Mem
 * or File closes the previous one and opens the next, Drain reads it up to the end or the first
 * fault, and TearDown closes what is left. Each test works in its own temporary directory, which
 * is also the current one, so relative names resolve there. The hook tests pass a log through the
 * reader and compare what the hook read.
 */
#include "toolkit/txt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// An absolute name, so diagnostics show it unchanged; a relative one gets the current directory
// put in front, as the OpenAndClose test shows. No such file is needed, since the text comes from
// memory.
constexpr const char* kMemName = "/virtual/rules.cod";
// A printf format with two arguments. The tests pass "C" and "F", so their diagnostics begin with
// "C - Erreur decodage F".
constexpr const char* kCaller = "\n%s - Erreur decodage %s\n";

struct Token {
  unsigned kind;
  std::string text;
  bool operator==(const Token& o) const { return kind == o.kind && text == o.text; }
};

// The test library prints tokens with this when a comparison fails. Kinds are shown in hexadecimal
// because they combine as bits, and std::dec then puts the stream back to decimal.
std::ostream& operator<<(std::ostream& os, const Token& t) {
  return os << "{0x" << std::hex << t.kind << std::dec << ", \"" << t.text << "\"}";
}

// A separator's kind carries its character code. The cast keeps '\351' at 233; a signed char would
// subtract from TXT_SEPARATOR instead of adding.
unsigned Sep(char c) { return TXT_SEPARATOR + static_cast<unsigned char>(c); }

// Error buffers are large: keep them off the stack.
struct ErrorText {
  // The trailing parentheses zero the buffer, so str() gives an empty text even before a
  // diagnostic is written.
  std::unique_ptr<char[]> data{new char[TXT_ERROR_TEXT_SIZE]()};
  char* get() { return data.get(); }
  std::string str() const { return data.get(); }
};

class TxtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    char pattern[] = "/tmp/txt_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
    // The directory is asked for again after the change, because the path given to mkdtemp may
    // pass through a symbolic link while the expected diagnostics need the resolved name.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    dir_ = cwd;
  }
  void TearDown() override {
    // A test that closes the reader itself must set reader_ to null, or it would be closed a
    // second time here.
    if (reader_ != nullptr) {
      EXPECT_EQ(TXT_Close(reader_), 0u);
    }
    // The process leaves the temporary directory before it is removed.
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream out(name, std::ios::binary);
    out << content;
  }
  TxtReader* Mem(const std::string& text, TxtDirectiveHook hook = nullptr, void* arg = nullptr) {
    if (reader_ != nullptr) TXT_Close(reader_);
    reader_ = nullptr;
    // The text is held in a member so that the pointer passed below outlives this call. The
    // assignment replaces the previous text, which is why the reader using it is closed first.
    memText_ = text;
    EXPECT_EQ(TXT_OpenMem(kMemName, "", hook, arg, 0, memText_.c_str(), &reader_), 0u);
    return reader_;
  }
  TxtReader* File(const std::string& name) {
    if (reader_ != nullptr) TXT_Close(reader_);
    reader_ = nullptr;
    EXPECT_EQ(TXT_Open(name.c_str(), "", nullptr, nullptr, error_.get(), &reader_), 0u)
        << error_.str();
    return reader_;
  }
  // Tokens of one grammar until the end of the data; *code gets the first
  // non-zero result (0 when the end was reached).
  std::vector<Token> Drain(unsigned (*read)(TxtReader*, unsigned*, char*), unsigned* code) {
    std::vector<Token> tokens;
    // The guard ends the loop even if the reader never reports the end. It also means that a test
    // text must give fewer than 1000 tokens.
    for (int guard = 0; guard < 1000; ++guard) {
      unsigned kind = 0;
      *code = read(reader_, &kind, error_.get());
      if (*code != 0 || kind == TXT_END_OF_DATA) return tokens;
      // The text is copied because reader_->token holds just the latest token.
      tokens.push_back({kind, reader_->token});
      EXPECT_EQ(reader_->length, std::strlen(reader_->token));
      EXPECT_EQ(reader_->kind, kind);
    }
    ADD_FAILURE() << "no end of data";
    return tokens;
  }

  std::string oldCwd_;
  std::string dir_;
  std::string memText_;
  TxtReader* reader_ = nullptr;
  ErrorText error_;
};

// In this grammar "12" is a symbol like "abc", a byte such as '\351' is a separator, and "!"
// starts a comment that runs to the line end. A "#" starts a directive when it is the first
// non-blank character of a line; elsewhere it is a separator. Without a hook, unknown directives
// are skipped, and so is "#INCLUDE" in capitals, whose file doesn't exist.
TEST_F(TxtTest, BasicTokens) {
  const unsigned S = TXT_SYMBOL, Q = TXT_STRING;
  struct Case {
    const char* name;
    const char* text;
    std::vector<Token> tokens;
  } cases[] = {
      {"classes",
       "abc 12 $x_1 ; \"s t\" \351\n",
       {{S, "abc"}, {S, "12"}, {S, "$x_1"}, {Sep(';'), ";"}, {Q, "s t"}, {Sep('\351'), "\351"}}},
      {"no blanks needed",
       "a=b;\"c\"d",
       {{S, "a"}, {Sep('='), "="}, {S, "b"}, {Sep(';'), ";"}, {Q, "c"}, {S, "d"}}},
      {"comment", "a!b\nc ! d\n", {{S, "a"}, {S, "c"}}},
      {"escapes", "\"a\\nb\\\\c\\\"d\\r\" \"\"", {{Q, "a\nb\\c\"d\r"}, {Q, ""}}},
      {"hash inside a line", "a # b\n", {{S, "a"}, {Sep('#'), "#"}, {S, "b"}}},
      {"white space kinds", "\ta\r\n\v\fb\n", {{S, "a"}, {S, "b"}}},
      {"only blanks comments directives",
       "\n\n   \n! c\n#define X y\n  #undef X\n#\n# ;\n#pragma x\n#INCLUDE \"none\"\n",
       {}},
      {"last line without line end", "a\nb", {{S, "a"}, {S, "b"}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mem(c.text);
    // Starts at a value other than 0, so the later check depends on Drain storing the code.
    unsigned code = 1;
    EXPECT_EQ(Drain(TXT_ReadToken, &code), c.tokens);
    EXPECT_EQ(code, 0u);
    unsigned kind = 0;
    EXPECT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);  // the end stays the end
    EXPECT_EQ(kind, TXT_END_OF_DATA);
  }
}

// The 100000 lines before "last" give no token, so a single read has to pass them all. A reader
// that called itself for each skipped line would use up the stack here. The defines also give A
// the same text over and over.
TEST_F(TxtTest, ManyEmptyLinesInConstantStack) {
  std::string text;
  for (int i = 0; i < 100000; ++i)
    text += (i % 3 == 0) ? "#define A b\n" : (i % 3 == 1 ? "! c\n" : "\n");
  text += "last\n";
  Mem(text);
  unsigned code = 1;
  EXPECT_EQ(Drain(TXT_ReadToken, &code), (std::vector<Token>{{TXT_SYMBOL, "last"}}));
  EXPECT_EQ(code, 0u);
  // Once the end is reached, no source level is left attached to the reader.
  EXPECT_EQ(reader_->source, nullptr);
}

// The replacement text is read again as tokens, so synonyms nest: A gives "B c", and B in turn
// gives "d". A name is compared by its content whatever its kind, which is why the string "ab" is
// replaced too. Words on a directive line aren't expanded: "#inc" stays an unknown directive. An
// empty name defines nothing, and "#undef" without a name or with an unknown one isn't a fault.
TEST_F(TxtTest, Synonyms) {
  const unsigned S = TXT_SYMBOL;
  struct Case {
    const char* name;
    const char* text;
    std::vector<Token> tokens;
  } cases[] = {
      {"comment inside the text", "#define N 12 ! twelve\nN x\n", {{S, "12"}, {S, "x"}}},
      {"several tokens",
       "#define P a ; b\nx P y\n",
       {{S, "x"}, {S, "a"}, {Sep(';'), ";"}, {S, "b"}, {S, "y"}}},
      {"nested", "#define A B c\n#define B d\nA\n", {{S, "d"}, {S, "c"}}},
      {"empty text", "#define E\nx E y\n", {{S, "x"}, {S, "y"}}},
      {"redefined", "#define A 1\n#define A 2\nA\n", {{S, "2"}}},
      {"undefined", "#define A 1\nA\n#undef A\nA\n#undef A\n#undef\n", {{S, "1"}, {S, "A"}}},
      {"string content", "#define ab Z\n\"ab\"\n", {{S, "Z"}}},
      {"separator name", "#define ; ,\na;\n", {{S, "a"}, {Sep(','), ","}}},
      {"quoted name", "#define \"x y\" w\n\"x y\"\n", {{S, "w"}}},
      {"not in directives", "#define inc include\n#inc \"x\"\nok\n", {{S, "ok"}}},
      {"empty name", "#define \"\" x\n\"\"\n", {{TXT_STRING, ""}}},
      {"same hash other name", "#define ab X\nba\n", {{S, "ba"}}},
      {"define at end of data", "#define L v", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mem(c.text);
    unsigned code = 1;
    EXPECT_EQ(Drain(TXT_ReadToken, &code), c.tokens);
    EXPECT_EQ(code, 0u);
  }
}

TEST_F(TxtTest, SynonymLoop) {
  Mem("#define A B\n#define B A\nA\n");
  unsigned kind = 0;
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, error_.get()), TXT_ERR_SYNONYM_LOOP);
  // The two headings before the buffer and the marker have the same width, so the marker stands
  // right under its token. The blank after the name in "#define B A" belongs to the replacement
  // text, which puts the marker in the second column. The context then goes from the innermost
  // synonym out to the line of the file.
  EXPECT_EQ(error_.str(),
            "Erreur fatale : synonyme \"A\" appele dans sa propre expansion.\n"
            "\nDecodage du buffer:  A\n"
            "Position courante :  *\n"
            "Dans le synonyme \"B\" =  A\n"
            "Appele par synonyme \"A\" =  B\n"
            "Detecte dans la ligne : A\n"
            "Ligne 3 du fichier /virtual/rules.cod\n"
            "\n");
  // The tokens before the repeated name are still delivered. The loop is found when the reader
  // comes to S inside its own expansion, not when S is defined.
  Mem("#define S x S\nS\n");
  EXPECT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  EXPECT_STREQ(reader_->token, "x");
  EXPECT_EQ(TXT_ReadToken(reader_, &kind, nullptr), TXT_ERR_SYNONYM_LOOP);
}

// A word takes in characters that are separators in the token grammar: "abc-def" and "-1.5e3,+2"
// each come back whole. A ";" standing alone and the byte '\351' remain separators.
TEST_F(TxtTest, WordsAndValues) {
  Mem("abc-def \"q r\" ; x \351 -1.5e3,+2 ! c\n");
  unsigned code = 1;
  EXPECT_EQ(Drain(TXT_ReadWord, &code), (std::vector<Token>{{TXT_WORD, "abc-def"},
                                                            {TXT_STRING, "q r"},
                                                            {Sep(';'), ";"},
                                                            {TXT_WORD, "x"},
                                                            {Sep('\351'), "\351"},
                                                            {TXT_WORD, "-1.5e3,+2"}}));
  EXPECT_EQ(code, 0u);

  // A synonym is looked up for the whole word, so "W-c" isn't touched by the definition of W,
  // while "W" alone gives two words.
  Mem("#define W a b\nW-c\n");
  EXPECT_EQ(Drain(TXT_ReadWord, &code), (std::vector<Token>{{TXT_WORD, "W-c"}}));
  Mem("#define W a b\nW\n");
  EXPECT_EQ(Drain(TXT_ReadWord, &code), (std::vector<Token>{{TXT_WORD, "a"}, {TXT_WORD, "b"}}));

  // A value ends at the first character that can't continue a number, so "-3.5e2x" gives "-3.5e2",
  // but "e5" has no digit to start with and is refused. On a refusal a symbol stays readable in
  // the token, while for a separator or a string the token is empty.
  struct Case {
    const char* text;
    unsigned code;
    unsigned kind;
    const char* token;
    unsigned short member;  // kind member afterwards
  } values[] = {
      {"12", 0, TXT_VALUE, "12", TXT_VALUE},
      {"-3.5e2x", 0, TXT_VALUE, "-3.5e2", TXT_VALUE},
      {".5", 0, TXT_VALUE, ".5", TXT_VALUE},
      {"#define N 40\nN", 0, TXT_VALUE, "40", TXT_VALUE},
      {"abc", TXT_ERR_NOT_VALUE, TXT_ANY_TOKEN, "abc", TXT_ANY_TOKEN},
      {"e5", TXT_ERR_NOT_VALUE, TXT_ANY_TOKEN, "e5", TXT_ANY_TOKEN},
      {";", TXT_ERR_NOT_VALUE, TXT_ANY_TOKEN, "", TXT_ANY_TOKEN},
      {"\"7\"", TXT_ERR_NOT_VALUE, TXT_ANY_TOKEN, "", TXT_ANY_TOKEN},
      {"! nothing", TXT_ERR_VALUE_END, TXT_END_OF_DATA, "", TXT_END_OF_DATA},
  };
  for (const Case& c : values) {
    SCOPED_TRACE(c.text);
    Mem(c.text);
    unsigned kind = 0;
    EXPECT_EQ(TXT_ReadValue(reader_, &kind, error_.get()), c.code);
    EXPECT_EQ(kind, c.kind);
    EXPECT_STREQ(reader_->token, c.token);
    EXPECT_EQ(reader_->kind, c.member);
  }
}

// The marker runs from the opening quote to the character where the fault was noticed: in "a\tb"
// it covers the quote, a, the backslash and t, four characters, hence "[**]". The buffer is
// printed as it was read, so when the last line has no line end the marker heading follows on the
// same line.
TEST_F(TxtTest, StringFaults) {
  struct Case {
    const char* text;
    unsigned code;
    std::string diagnostic;
  } cases[] = {
      {"x \"a\\tb\"\n", TXT_ERR_ESCAPE,
       "Erreur fatale : sequence d'echappement interdite.\n"
       "\nDecodage du buffer: x \"a\\tb\"\n"
       "Position courante :   [**]  \n"
       "Ligne 1 du fichier /virtual/rules.cod\n\n"},
      {"x \"abc\n", TXT_ERR_STRING,
       "Erreur fatale : Chaine de caracteres non terminee.\n"
       "\nDecodage du buffer: x \"abc\n"
       "Position courante :   [**]\n"
       "Ligne 1 du fichier /virtual/rules.cod\n\n"},
      {"x \"abc\\", TXT_ERR_STRING,
       "Erreur fatale : Chaine de caracteres non terminee.\n"
       "\nDecodage du buffer: x \"abc\\"
       "Position courante :   [***]\n"
       "Ligne 1 du fichier /virtual/rules.cod\n\n"},
      {"x \"", TXT_ERR_STRING,
       "Erreur fatale : Chaine de caracteres non terminee.\n"
       "\nDecodage du buffer: x \""
       "Position courante :   *\n"
       "Ligne 1 du fichier /virtual/rules.cod\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Mem(c.text);
    unsigned kind = 0;
    ASSERT_EQ(TXT_ReadToken(reader_, &kind, error_.get()), 0u);
    EXPECT_EQ(TXT_ReadToken(reader_, &kind, error_.get()), c.code);
    EXPECT_EQ(error_.str(), c.diagnostic);
    // A string fault doesn't block the reader: the next read returns 0.
    EXPECT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);  // the reader goes on
  }
}

// A diagnostic is built in a fixed order: the caller's text, the token found with its type, what
// was expected, then the position. GetToken takes its expectation as a mask of kinds and GetDelim
// as a set of characters.
TEST_F(TxtTest, GetTokenAndGetDelimDiagnostics) {
  unsigned kind = 0;
  Mem("A ;\n");
  ASSERT_EQ(TXT_GetToken(reader_, TXT_SYMBOL | TXT_STRING, &kind, error_.get(), kCaller, "C", "F"),
            0u);
  EXPECT_EQ(kind, TXT_SYMBOL);
  EXPECT_EQ(TXT_GetDelim(reader_, "=", &kind, error_.get(), kCaller, "C", "F"), TXT_ERR_TOKEN);
  EXPECT_EQ(error_.str(),
            "\nC - Erreur decodage F\n"
            "TXT_GetDelim - Token \";\" incorrect [type separateur].\n"
            "TXT_GetDelim - On aurait du trouver le separateur \"=\".\n"
            "\nDecodage du buffer: A ;\n"
            "Position courante :   *\n"
            "Ligne 1 du fichier /virtual/rules.cod\n\n");

  // The wording follows the size of the set: one separator, two joined by "ou", or a list with
  // "ou" before the last. An empty set adds no such line, and no token satisfies it.
  struct Case {
    const char* set;
    const char* expected;
  } sets[] = {
      {"=,", "TXT_GetDelim - On aurait du trouver un des separateurs \"=\" ou \",\".\n"},
      {"=,:", "TXT_GetDelim - On aurait du trouver un des separateurs \"=\", \",\" ou \":\".\n"},
      {"", ""},
  };
  for (const Case& c : sets) {
    SCOPED_TRACE(c.set);
    // Each row opens its text again, because a refused token has been consumed all the same.
    Mem("ab\n");
    EXPECT_EQ(TXT_GetDelim(reader_, c.set, &kind, error_.get(), "caller\n"), TXT_ERR_TOKEN);
    EXPECT_EQ(error_.str(),
              std::string("caller\nTXT_GetDelim - Token \"ab\" incorrect [type symbole].\n") +
                  c.expected + "\nDecodage du buffer: ab\nPosition courante : []\n" +
                  "Ligne 1 du fichier /virtual/rules.cod\n\n");
  }
  Mem("; =");
  EXPECT_EQ(TXT_GetDelim(reader_, ":;", &kind, error_.get(), "c"), 0u);
  // The kind tells which separator of the set was found.
  EXPECT_EQ(kind, Sep(';'));
  EXPECT_EQ(TXT_GetDelim(reader_, "=", &kind, error_.get(), "c"), 0u);
  EXPECT_EQ(TXT_GetDelim(reader_, "=", &kind, error_.get(), "%s|", "caller"), TXT_ERR_TOKEN);
  EXPECT_EQ(error_.str(),
            "caller|TXT_GetDelim - Fin inopinee des donnees.\n"
            "TXT_GetDelim - On aurait du trouver le separateur \"=\".\n\n");

  Mem("\"str\"\n");
  EXPECT_EQ(TXT_GetToken(reader_, TXT_SEPARATOR | TXT_SYMBOL, &kind, error_.get(), "c:"),
            TXT_ERR_TOKEN);
  EXPECT_EQ(error_.str(),
            "c:TXT_GetToken - Token \"str\" incorrect [type chaine de caracteres].\n"
            "TXT_GetToken - On aurait du trouver un separateur ou un symbole.\n"
            "\nDecodage du buffer: \"str\"\n"
            "Position courante : [***]\n"
            "Ligne 1 du fichier /virtual/rules.cod\n\n");
  // At the end of the data: no token line, no position lines.
  EXPECT_EQ(TXT_GetToken(reader_, TXT_SYMBOL | TXT_STRING, &kind, error_.get(), kCaller, "C", "F"),
            TXT_ERR_TOKEN);
  EXPECT_EQ(error_.str(),
            "\nC - Erreur decodage F\n"
            "TXT_GetToken - Fin inopinee des donnees.\n"
            "TXT_GetToken - On aurait du trouver un symbole ou une chaine de caracteres.\n\n");
  // Here the error buffer is required and null gives 18, unlike TXT_ReadToken, which accepts null.
  EXPECT_EQ(TXT_GetToken(reader_, TXT_SYMBOL, &kind, nullptr, "c"), 18u);
  EXPECT_EQ(TXT_GetDelim(reader_, nullptr, &kind, error_.get(), "c"), 18u);
}

// A token of one character is marked "*", two give "[]", and longer ones get a star for each
// character between the brackets. A tab before the token is copied into the marker line, so the
// columns still agree whatever the tab width.
TEST_F(TxtTest, MarkerLengths) {
  struct Case {
    const char* text;
    const char* marker;
  } cases[] = {
      {"a\n", "*"},
      {"ab\n", "[]"},
      {"abc\n", "[*]"},
      {"\tx  abcd\n", "\t   [**]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Mem(c.text);
    unsigned kind = 0;
    // In the row with a tab, "x" comes first and has to be read before the marked token "abcd".
    if (std::strchr(c.text, 'x') != nullptr) {
      ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
    }
    ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
    // TXT_ErrorMess lets a caller report a fault of its own: it writes the formatted message and
    // adds the position of the token read last.
    ASSERT_EQ(TXT_ErrorMess(reader_, error_.get(), "%s\n", "Semantic fault"), 0u);
    std::string line = c.text;
    if (line.back() != '\n') line += "\n";
    std::string marker = c.marker;
    if (marker.back() != '\n') marker += "\n";
    EXPECT_EQ(error_.str(), "Semantic fault\n\nDecodage du buffer: " + line +
                                "Position courante : " + marker +
                                "Ligne 1 du fichier /virtual/rules.cod\n\n");
  }
  EXPECT_EQ(TXT_ErrorMess(nullptr, error_.get(), "x"), 18u);
  EXPECT_EQ(TXT_ErrorMess(reader_, nullptr, "x"), 18u);
  EXPECT_EQ(TXT_ErrorMess(reader_, error_.get(), nullptr), 18u);
}

// T expands to S and S to " a ;", so the refused ";" lies two expansions deep. The buffer line
// shows the innermost text, and the lines after it lead outwards to the line that used T.
TEST_F(TxtTest, ContextInsideSynonyms) {
  Mem("#define S a ;\n#define T S\nx T\n");
  unsigned kind = 0;
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  EXPECT_STREQ(reader_->token, "a");
  EXPECT_EQ(TXT_GetDelim(reader_, "=", &kind, error_.get(), "E\n"), TXT_ERR_TOKEN);
  EXPECT_EQ(error_.str(),
            "E\nTXT_GetDelim - Token \";\" incorrect [type separateur].\n"
            "TXT_GetDelim - On aurait du trouver le separateur \"=\".\n"
            "\nDecodage du buffer:  a ;\n"
            "Position courante :    *\n"
            "Dans le synonyme \"S\" =  a ;\n"
            "Appele par synonyme \"T\" =  S\n"
            "Detecte dans la ligne : x T\n"
            "Ligne 3 du fichier /virtual/rules.cod\n\n");
}

TEST_F(TxtTest, DiagnosticIsCutToTheBufferSize) {
  // Forty nested synonyms of 4000 characters each: the context would list
  // them all (160000 characters); it is cut to the buffer, never beyond.
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // Each synonym starts with the next one and the last starts with ";", so the very first token
    // is found with all forty expansions open.
    text += "#define S" + std::to_string(i) + " " +
            (i < 39 ? "S" + std::to_string(i + 1) : std::string(";")) + " " +
            std::string(4000, 'x') + "\n";
  }
  text += "S0\n";
  Mem(text);
  unsigned kind = 0;
  EXPECT_EQ(TXT_GetDelim(reader_, "=", &kind, error_.get(), "E\n"), TXT_ERR_TOKEN);
  // A full buffer keeps its last byte for the terminator, hence the -1.
  EXPECT_EQ(error_.str().size(), static_cast<size_t>(TXT_ERROR_TEXT_SIZE - 1));
  // The cut falls at the end: the caller's text and the refused token, which come first, are kept.
  // Calling rfind with position 0 tests just the start of the text.
  EXPECT_EQ(error_.str().rfind("E\nTXT_GetDelim - Token \";\" incorrect", 0), 0u);
}

// The three reads share their rules and differ in limits. 40000 is beyond a short and 2147483648
// is one more than a 32-bit integer holds, while "1.5" is a format fault for both integer types.
// The limit for reals lies below that of an IEEE float, about 3.4e38, since 2e38 already gives
// 260.
TEST_F(TxtTest, NumericReads) {
  struct Case {
    const char* text;
    int type;  // 0 short, 1 long, 2 float
    unsigned code;
    double value;  // expected value (the initial 99 when not stored)
    std::string message;
  } cases[] = {
      {"123", 0, 0, 123, ""},
      {"-32768", 0, 0, -32768, ""},
      {"40000", 0, 259, 99, "TXT_GetShort - Debordement de la valeur entiere \"40000\".\n"},
      {"abc", 0, 257, 99, "TXT_GetShort - Format incorrect de la valeur entiere \"abc\".\n"},
      {"1.5", 0, 257, 99, "TXT_GetShort - Format incorrect de la valeur entiere \"1.5\".\n"},
      {"", 0, TXT_ERR_INT_END, 99, "TXT_GetShort - Valeur entiere non trouvee - Fin de donnees.\n"},
      {"2147483647", 1, 0, 2147483647.0, ""},
      {"2147483648", 1, 259, 99,
       "TXT_GetLong - Debordement de la valeur entiere \"2147483648\".\n"},
      {";", 1, 257, 99, "TXT_GetLong - Format incorrect de la valeur entiere \"\".\n"},
      {"! none", 1, TXT_ERR_INT_END, 99,
       "TXT_GetLong - Valeur entiere non trouvee - Fin de donnees.\n"},
      {"1.5", 2, 0, 1.5, ""},
      {"2e38", 2, 260, 99, "TXT_GetFloat - Debordement de la valeur reelle \"2e38\".\n"},
      {"x", 2, 258, 99, "TXT_GetFloat - Format incorrect de la valeur reelle \"x\".\n"},
      {"", 2, TXT_ERR_FLOAT_END, 99,
       "TXT_GetFloat - Valeur reelle non trouvee - Fin de donnees.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type));
    Mem(std::string(c.text) + "\n");
    // The outputs start at 99, so a row with a fault also shows that the output was left alone.
    short s = 99;
    std::int32_t l = 99;
    float f = 99;
    unsigned code = c.type == 0   ? TXT_GetShort(reader_, &s, error_.get(), "ctx\n")
                    : c.type == 1 ? TXT_GetLong(reader_, &l, error_.get(), "ctx\n")
                                  : TXT_GetFloat(reader_, &f, error_.get(), "ctx\n");
    EXPECT_EQ(code, c.code);
    double got = c.type == 0   ? static_cast<double>(s)
                 : c.type == 1 ? static_cast<double>(l)
                               : static_cast<double>(f);
    EXPECT_EQ(got, c.value);
    if (c.code == 0) continue;
    std::string context;
    // At the end of the data there is no token to point at, so a blank line alone follows the
    // message.
    if (c.code == TXT_ERR_INT_END || c.code == TXT_ERR_FLOAT_END) {
      context = "\n";
    } else {
      std::string text = std::string(c.text) + "\n";
      std::string marker(std::strlen(c.text), ' ');
      // A refused separator leaves an empty token but still fills one column, so ";" counts as
      // one. "40000" has five characters and gives "[***]".
      size_t n = std::strlen(reader_->token) == 0 ? 1 : std::strlen(reader_->token);
      if (n == 1) {
        marker[0] = '*';
      } else {
        marker = "[" + std::string(n - 2, '*') + "]";
      }
      context = "\nDecodage du buffer: " + std::string(c.text) + "\nPosition courante : " + marker +
                "\nLigne 1 du fichier /virtual/rules.cod\n\n";
    }
    EXPECT_EQ(error_.str(), "ctx\n" + c.message + context);
  }
}

TEST_F(TxtTest, RawLines) {
  Mem("a b\n  raw ! line\nc\n#define Z q\nZ rest\n#raw\n");
  unsigned kind = 0;
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  // A raw read drops what is left of the current line, here "b", and returns the next one
  // untouched, with its blanks, the "!" and the line end. That makes 12 characters and the line
  // feed, the length of 13 checked below.
  ASSERT_EQ(TXT_GetRawLine(reader_, error_.get(), "c"), 0u);
  EXPECT_STREQ(reader_->token, "  raw ! line\n");
  EXPECT_EQ(reader_->length, 13);
  EXPECT_EQ(reader_->kind, 0);
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  EXPECT_STREQ(reader_->token, "c");
  // A raw read inside a synonym expansion drops the rest of it.
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  EXPECT_STREQ(reader_->token, "q");
  ASSERT_EQ(TXT_GetRawLine(reader_, error_.get(), "c"), 0u);
  // In a raw read a line starting with "#" is plain text, not a directive.
  EXPECT_STREQ(reader_->token, "#raw\n");
  EXPECT_EQ(reader_->expansion, nullptr);
  EXPECT_EQ(TXT_GetRawLine(reader_, error_.get(), "%s:", "raw"), TXT_ERR_TOKEN);
  EXPECT_EQ(error_.str(), "raw:TXT_GetRawLine - Fin inopinee des donnees.\n\n");
}

// The limit of 8190 includes the line end: 8189 characters and the line feed just fit, and one
// more is refused. Reading from a file and from memory must behave alike.
TEST_F(TxtTest, LongLines) {
  struct Case {
    size_t characters;  // before the line end
    unsigned code;
  } cases[] = {{8189, 0}, {8190, TXT_ERR_LONG_LINE}, {20000, TXT_ERR_LONG_LINE}};
  for (const Case& c : cases) {
    for (bool file : {false, true}) {
      SCOPED_TRACE(std::to_string(c.characters) + (file ? " file" : " memory"));
      std::string text = "x\n" + std::string(c.characters, 'a') + "\ny\n";
      if (file) {
        Write("long.txt", text);
        File("long.txt");
      } else {
        Mem(text);
      }
      unsigned kind = 0;
      ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
      ASSERT_EQ(TXT_ReadToken(reader_, &kind, error_.get()), c.code);
      std::string name = file ? dir_ + "/long.txt" : kMemName;
      if (c.code == 0) {
        EXPECT_EQ(reader_->length, c.characters);
        continue;
      }
      // For a line that is too long, the diagnostic gives its number and the file but neither text
      // nor marker.
      EXPECT_EQ(error_.str(),
                "Erreur fatale : ligne de plus de 8190 caracteres.\n"
                "Ligne 2 du fichier " +
                    name + "\n\n");
    }
  }
}

TEST_F(TxtTest, IncludesFromFiles) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // What follows the file name on an include line is ignored.
  Write("sub/main.txt", "x\n#include \"inc.txt\" ignored\ny\n");
  // A name without directory is found beside the including file; a relative
  // directory counts from the working directory, as for any merged name.
  Write("sub/inc.txt", "i1\n  #include \"deeper/b.txt\"\ni2");  // no final line end
  ASSERT_EQ(mkdir("deeper", 0755), 0);
  Write("deeper/b.txt", "b1\n");
  File("sub/main.txt");
  unsigned code = 1;
  EXPECT_EQ(Drain(TXT_ReadToken, &code), (std::vector<Token>{{TXT_SYMBOL, "x"},
                                                             {TXT_SYMBOL, "i1"},
                                                             {TXT_SYMBOL, "b1"},
                                                             {TXT_SYMBOL, "i2"},
                                                             {TXT_SYMBOL, "y"}}));
  EXPECT_EQ(code, 0u);

  // A fault two levels down names every level, nearest first.
  Write("deeper/b.txt", "\n b1 ;\n");
  File("sub/main.txt");
  unsigned kind = 0;
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  EXPECT_STREQ(reader_->token, "b1");
  EXPECT_EQ(TXT_GetDelim(reader_, "=", &kind, error_.get(), "E\n"), TXT_ERR_TOKEN);
  EXPECT_EQ(error_.str(),
            "E\nTXT_GetDelim - Token \";\" incorrect [type separateur].\n"
            "TXT_GetDelim - On aurait du trouver le separateur \"=\".\n"
            "\nDecodage du buffer:  b1 ;\n"
            "Position courante :     *\n"
            "Ligne 2 du fichier " +
                dir_ +
                "/deeper/b.txt\n"
                "Appele ligne 2 du fichier " +
                dir_ +
                "/sub/inc.txt\n"
                "Appele ligne 2 du fichier " +
                dir_ + "/sub/main.txt\n\n");
}

// The marker points at the file name when there is a string to blame, and just past the directive
// when the name is missing; the symbol "foo" gets no marker line. "/../x" is refused as a name,
// with FIC_ERR_NAME and no path in the message, while "nope.txt" fails on opening and carries the
// system's error text.
TEST_F(TxtTest, IncludeFaults) {
  struct Case {
    const char* line;
    unsigned code;
    std::string diagnostic;  // "~" stands for the temporary directory
  } cases[] = {
      {"#include\n", TXT_ERR_INCLUDE_NONAME,
       "Erreur fatale : #include sans nom de fichier.\n"
       "\nDecodage du buffer: #include\n"
       "Position courante :         *\n"
       "Ligne 1 du fichier ~/main.txt\n\n"},
      {"#include foo\n", TXT_ERR_INCLUDE_BADNAME,
       "Erreur fatale  : nom de fichier incorrect dans #include.\n"
       "\nDecodage du buffer: #include foo\n"
       "Ligne 1 du fichier ~/main.txt\n\n"},
      {"#include \"nope.txt\"\n", FIC_ERR_OPEN,
       std::string("Erreur fatale sur #include :\n\t ~/nope.txt : ") + std::strerror(ENOENT) +
           "\n"
           "\nDecodage du buffer: #include \"nope.txt\"\n"
           "Position courante :          [********]\n"
           "Ligne 1 du fichier ~/main.txt\n\n"},
      {"#include \"/../x\"\n", FIC_ERR_NAME,
       "Erreur fatale sur #include :\n\t \n"
       "\nDecodage du buffer: #include \"/../x\"\n"
       "Position courante :          [*****]\n"
       "Ligne 1 du fichier ~/main.txt\n\n"},
      {"#include \"bad\\q\"\n", TXT_ERR_ESCAPE,
       "Erreur fatale : sequence d'echappement interdite.\n"
       "\nDecodage du buffer: #include \"bad\\q\"\n"
       "Position courante :          [****] \n"
       "Ligne 1 du fichier ~/main.txt\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write("main.txt", std::string("a\n") + c.line);
    File("main.txt");
    unsigned kind = 0;
    ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
    EXPECT_EQ(TXT_ReadToken(reader_, &kind, error_.get()), c.code);
    std::string expected = c.diagnostic;
    // The loop ends because the directory put in holds no "~" of its own. In the same way the next
    // loop ends because its replacement no longer contains "Ligne 1 ".
    for (size_t at; (at = expected.find('~')) != std::string::npos;) expected.replace(at, 1, dir_);
    // The line number is that of the include line.
    for (size_t at; (at = expected.find("Ligne 1 ")) != std::string::npos;) {
      expected.replace(at, 8, "Ligne 2 ");
    }
    EXPECT_EQ(error_.str(), expected);
  }
}

// Two kinds of endless inclusion: a file that includes itself and two that include each other. The
// second pair gives no token at all, so the limit is reached within one read.
TEST_F(TxtTest, IncludeDepthCap) {
  for (const char* name : {"self.txt", "ping.txt"}) {
    SCOPED_TRACE(name);
    Write("self.txt", "s\n#include \"self.txt\"\n");
    Write("ping.txt", "#include \"pong.txt\"\n");
    Write("pong.txt", "#include \"ping.txt\"\n");
    File(name);
    unsigned code = 1;
    std::vector<Token> tokens = Drain(TXT_ReadToken, &code);
    EXPECT_EQ(code, TXT_ERR_INCLUDE_DEPTH);
    std::string error = error_.str();
    std::string first = "Erreur fatale sur #include :\n\t " + dir_ + "/";
    EXPECT_EQ(error.rfind(first, 0), 0u) << error.substr(0, 200);
    EXPECT_NE(error.find(" : plus de 64 niveaux de #include imbriques\n"), std::string::npos);
    size_t calls = 0;
    for (size_t at = 0; (at = error.find("Appele ligne ", at)) != std::string::npos; ++at) ++calls;
    // Of the 64 open levels, the innermost is named by "Ligne" and the other 63 by "Appele ligne".
    EXPECT_EQ(calls, 63u);
    // The blank line at the end shows that the whole list of levels fitted into the buffer without
    // being cut.
    EXPECT_EQ(error.substr(error.size() - 2), "\n\n");
    if (std::string(name) == "self.txt") {
      // Each of the 64 levels gives its "s" before its include line is met; the next include is
      // the one refused.
      EXPECT_EQ(tokens.size(), 64u);
      EXPECT_NE(error.find("Ligne 2 du fichier " + dir_ + "/self.txt\nAppele ligne 2 du fichier "),
                std::string::npos);
    }
    // Closing unwinds all 64 levels.
    EXPECT_EQ(TXT_Close(reader_), 0u);
    // Keeps TearDown from closing the same reader again.
    reader_ = nullptr;
  }
}

// Records what a hook reads from its directive line.
struct HookLog {
  std::vector<Token> tokens;
  // The value the hook hands back: 0 lets the reader go on, and another value becomes the result
  // of the read in progress.
  unsigned result = 0;
};

// Runs inside a read of the reader, which passes it the pointer given when it was opened. It reads
// the directive with the same TXT_ReadToken as any other caller.
unsigned LoggingHook(TxtReader* reader, void* argument) {
  auto* log = static_cast<HookLog*>(argument);
  for (int guard = 0; guard < 20; ++guard) {
    unsigned kind = 0;
    if (TXT_ReadToken(reader, &kind, nullptr) != 0) break;
    // The token is logged before the test that ends the loop, so the end-of-line token appears in
    // the log too.
    log->tokens.push_back({kind, reader->token});
    if (kind & 0x0700) break;
  }
  return log->result;
}

// The reader handles "#define" itself, so the log holds nothing of it. The hook gets the other
// directives, starting with the token after "#", and that includes "#INCLUDE" in capitals and a
// line with just a separator.
TEST_F(TxtTest, DirectiveHook) {
  HookLog log;
  Mem("#define P q\n#pragma x P\n#INCLUDE \"f\"\n# ;\nend\n", LoggingHook, &log);
  unsigned code = 1;
  EXPECT_EQ(Drain(TXT_ReadToken, &code), (std::vector<Token>{{TXT_SYMBOL, "end"}}));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(log.tokens, (std::vector<Token>{{TXT_SYMBOL, "pragma"},
                                            {TXT_SYMBOL, "x"},
                                            {TXT_SYMBOL, "P"},  // no expansion in a directive
                                            {TXT_END_OF_LINE, ""},
                                            {TXT_SYMBOL, "INCLUDE"},
                                            {TXT_STRING, "f"},
                                            {TXT_END_OF_LINE, ""},
                                            {Sep(';'), ";"},
                                            {TXT_END_OF_LINE, ""}}));
  HookLog failing;
  failing.result = 77;
  Mem("a\n#hook\nb\n", LoggingHook, &failing);
  unsigned kind = 0;
  ASSERT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 0u);
  // The line "b" isn't reached by this read: the hook's 77 is returned as it stands.
  EXPECT_EQ(TXT_ReadToken(reader_, &kind, nullptr), 77u);
}

TEST_F(TxtTest, OpenAndClose) {
  // A pointer that isn't null and isn't dereferenced here, so the check below shows that a failed
  // open sets the result to null.
  TxtReader* r = reinterpret_cast<TxtReader*>(8);
  EXPECT_EQ(TXT_Open("missing", ".cod", nullptr, nullptr, error_.get(), &r), FIC_ERR_OPEN);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(error_.str(), dir_ + "/missing.cod : " + std::strerror(ENOENT));
  EXPECT_EQ(TXT_Open("x", "", nullptr, nullptr, nullptr, &r), 18u);
  EXPECT_EQ(TXT_Open(nullptr, "", nullptr, nullptr, error_.get(), &r), 18u);
  EXPECT_EQ(TXT_OpenXcod("x", "", nullptr, nullptr, nullptr, &r), 18u);
  r = reinterpret_cast<TxtReader*>(8);
  EXPECT_EQ(TXT_OpenMem("m", "", nullptr, nullptr, 0, nullptr, &r), 18u);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(TXT_Close(nullptr), 18u);

  // The xcod mark goes to included levels; a memory level's name is completed.
  Write("top.txt", "#include \"in.txt\"\n");
  Write("in.txt", "tok\n");
  ASSERT_EQ(TXT_OpenXcod("top", ".txt", nullptr, nullptr, error_.get(), &r), 0u);
  EXPECT_EQ(std::string(r->source->name), dir_ + "/top.txt");
  unsigned kind = 0;
  ASSERT_EQ(TXT_ReadToken(r, &kind, nullptr), 0u);
  EXPECT_STREQ(r->token, "tok");
  // After "tok" the current level is the included file, so this reads the mark that it took over
  // from the level above.
  EXPECT_EQ(r->source->xcod, 1);
  EXPECT_EQ(std::string(r->source->name), dir_ + "/in.txt");
  EXPECT_EQ(TXT_Close(r), 0u);
  // The mark passed to TXT_OpenMem is kept as given, here 3. The relative name gets the extension
  // and the current directory, although no file is opened under it.
  ASSERT_EQ(TXT_OpenMem("mem", ".cod", nullptr, nullptr, 3, "t", &r), 0u);
  EXPECT_EQ(std::string(r->source->name), dir_ + "/mem.cod");
  EXPECT_EQ(r->source->xcod, 3);
  EXPECT_EQ(TXT_Close(r), 0u);

  // Required pointers.
  ASSERT_EQ(TXT_OpenMem("m", "", nullptr, nullptr, 0, "1", &r), 0u);
  short s = 0;
  std::int32_t l = 0;
  float f = 0;
  EXPECT_EQ(TXT_ReadToken(nullptr, &kind, nullptr), 18u);
  EXPECT_EQ(TXT_ReadWord(r, nullptr, nullptr), 18u);
  EXPECT_EQ(TXT_ReadValue(r, nullptr, nullptr), 18u);
  EXPECT_EQ(TXT_GetShort(r, nullptr, error_.get(), "c"), 18u);
  EXPECT_EQ(TXT_GetLong(r, &l, nullptr, "c"), 18u);
  EXPECT_EQ(TXT_GetFloat(r, &f, error_.get(), nullptr), 18u);
  EXPECT_EQ(TXT_GetRawLine(r, nullptr, "c"), 18u);
  ASSERT_EQ(TXT_GetShort(r, &s, error_.get(), "c"), 0u);  // nothing was consumed before
  EXPECT_EQ(s, 1);
  EXPECT_EQ(TXT_Close(r), 0u);

  // A level whose stream cannot be closed: 357, and closing again goes on.
  ASSERT_EQ(TXT_Open("top.txt", "", nullptr, nullptr, error_.get(), &r), 0u);
  // Closing the descriptor under the stream makes the later close of the stream fail.
  ASSERT_EQ(close(fileno(r->source->stream)), 0);
  EXPECT_EQ(TXT_Close(r), TXT_ERR_CLOSE);
  EXPECT_EQ(TXT_Close(r), 0u);
}

TEST_F(TxtTest, UnreadableLine) {
  ASSERT_EQ(mkdir("adir", 0755), 0);
  File("adir");
  unsigned kind = 0;
  EXPECT_EQ(TXT_ReadToken(reader_, &kind, error_.get()), TXT_ERR_READ);
  EXPECT_EQ(error_.str(),
            "Erreur fatale : lecture impossible.\nLigne 1 du fichier " + dir_ + "/adir\n\n");
}

}  // namespace
