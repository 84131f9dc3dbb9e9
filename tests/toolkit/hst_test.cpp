/*
 * Checks the HST text writer, which appends formatted text to a file or to a caller's memory block
 * while tracking the column for indentation and line wrapping. Each test runs in its own temporary
 * directory through the HstTest fixture, whose history_ and text_ members are handed to the writer
 * and cleaned up afterwards. A memory writer updates text_ as its block grows, so results are read
 * there directly; closing a writer adds a final line feed and leaves memory text to the caller.
 * The last tests drive HST_ChangeStatus from a hook of the TXT reader, as a command line inside a
 * text would.
 */
#include "toolkit/hst.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "support/run_process.h"
#include "toolkit/fic.h"
#include "toolkit/txt.h"

namespace {

using testsupport::ReadFile;

// TearDown closes and frees whatever history_ and text_ still hold, so a test that replaces either
// one must release the old one first.
class HstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    // mkdtemp writes the chosen name into this array, so it has to be a writable copy and not a
    // string literal.
    char pattern[] = "/tmp/hst_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
    // Asked again after the change of directory because getcwd gives the resolved path. Expected
    // error texts start with dir_ and would differ if /tmp were a symbolic link.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    dir_ = cwd;
  }
  void TearDown() override {
    // Closed before text_ is freed, since closing still writes a line feed into a memory text.
    if (history_ != nullptr) {
      EXPECT_EQ(HST_Close(&history_), 0u);
    }
    std::free(text_);
    // Leaves the directory before removing it, so that the process does not stay in a deleted one.
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // A memory history with no text yet.
  Hst* Memory(int growth = 64) {
    // The writer works through the address of text_, so the member follows the block when it
    // moves. history_ is overwritten, so an earlier writer must be closed before this call.
    EXPECT_EQ(HST_InitMem(&text_, 0, growth, &history_), 0u);
    return history_;
  }
  std::string Text() const { return text_ == nullptr ? "" : text_; }

  std::string oldCwd_;
  std::string dir_;
  char* text_ = nullptr;
  Hst* history_ = nullptr;
};

TEST_F(HstTest, CreationValues) {
  Hst* h = Memory();
  EXPECT_EQ(h->inMemory, 1);
  EXPECT_EQ(h->status, 0u);
  EXPECT_EQ(h->indent, 0);
  EXPECT_EQ(h->column, -1);  // a new writer is at the start of a line
  EXPECT_EQ(h->indentStep, 4);
  EXPECT_EQ(h->lineWidth, 100);
  EXPECT_EQ(h->capacity, 0);
  EXPECT_EQ(text_, nullptr);
  // The first append after creation writes the indentation.
  h->indent = 3;
  ASSERT_EQ(HST_Append(h, "%s=%d", "x", 7), 0u);
  EXPECT_EQ(Text(), "   x=7");
  // Three blanks of indentation and the three characters of x=7.
  EXPECT_EQ(h->column, 6);
}

TEST_F(HstTest, MemoryGrowsByNeedPlusGrowth) {
  Hst* h = Memory(64);
  ASSERT_EQ(HST_Append(h, "0123456789"), 0u);
  // The new capacity is need plus growth, 10 + 64 = 74. The text has to stay below the capacity to
  // leave room for the final null, so 74 characters force the next growth, to 138.
  EXPECT_EQ(h->capacity, 74);
  EXPECT_EQ(h->used, 10);
  EXPECT_EQ(Text(), "0123456789");
  ASSERT_EQ(HST_Append(h, "%s", std::string(63, 'a').c_str()), 0u);  // 73 < 74: no growth
  EXPECT_EQ(h->capacity, 74);
  ASSERT_EQ(HST_Append(h, "b"), 0u);  // 74 reaches the capacity
  EXPECT_EQ(h->capacity, 74 + 64);
  EXPECT_EQ(h->used, 74);
  EXPECT_EQ(std::strlen(text_), 74u);
}

TEST_F(HstTest, WrapAndIndent) {
  struct Case {
    const char* name;
    int before;  // characters already on the line
    int length;  // characters appended
    bool wraps;
  } cases[] = {
      {"reaches the width", 90, 10, true},
      {"stays below", 90, 9, false},
      {"longer than the width on an empty line", 0, 150, false},
      {"longer than the width on a used line", 1, 150, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (history_ != nullptr) HST_Close(&history_);
    std::free(text_);
    text_ = nullptr;
    Hst* h = Memory();
    std::string first(static_cast<size_t>(c.before), 'x');
    std::string second(static_cast<size_t>(c.length), 'y');
    if (c.before > 0) {
      ASSERT_EQ(HST_Append(h, "%s", first.c_str()), 0u);
    }
    ASSERT_EQ(HST_Append(h, "%s", second.c_str()), 0u);
    // The break comes when column plus length reaches 100: 90 + 10 wraps, 90 + 9 = 99 does not. At
    // the start of a line there is no break, however long the text, since it would just leave an
    // empty line.
    EXPECT_EQ(Text(), first + (c.wraps ? "\n" : "") + second);
    // After a break the column counts the new text alone.
    EXPECT_EQ(h->column, c.length + (c.wraps ? 0 : c.before));
  }

  // The writer of the last case is used again, emptied but still open.
  Hst* h = history_;
  HST_ResetMem(h);
  h->indent = 4;
  ASSERT_EQ(HST_Append(h, "a\nb"), 0u);  // a line feed inside a text does not reset the column
  // 4 blanks and 3 characters, the line feed counted like any other.
  EXPECT_EQ(h->column, 7);
  ASSERT_EQ(HST_Newline(h, "%d", 42), 0u);
  ASSERT_EQ(HST_Append(h, "%s", std::string(93, 'z').c_str()), 0u);  // 6 + 93 = 99 < 100
  ASSERT_EQ(HST_Append(h, "w"), 0u);                                 // 99 + 1 reaches 100
  EXPECT_EQ(Text(), "    a\nb\n    42" + std::string(93, 'z') + "\n    w");
  h->indent = -2;  // a negative indentation writes nothing
  ASSERT_EQ(HST_Newline(h, "q"), 0u);
  EXPECT_EQ(Text().substr(Text().size() - 2), "\nq");
}

TEST_F(HstTest, TokensAndStrings) {
  // A single character goes out bare, even an accented byte or a backslash, except for the double
  // quote itself. In longer tokens a hyphen, a blank or a byte above 127 brings quotes, and a
  // backslash is put before each quote and backslash inside them.
  struct Case {
    const char* token;
    const char* written;
  } cases[] = {
      {"abc_1$", "abc_1$"},
      {"", ""},
      {"a-b", "\"a-b\""},
      {"=", "="},
      {"\"", "\"\\\"\""},
      {"\\", "\\"},
      {"\351", "\351"},
      {"\351t\351", "\"\351t\351\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"two words", "\"two words\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // In the first pass there is no writer yet; the call then returns 18, which is ignored here.
    HST_Close(&history_);
    std::free(text_);
    text_ = nullptr;
    ASSERT_EQ(HST_AppendToken(Memory(), c.token), 0u);
    EXPECT_EQ(Text(), c.written);
  }
  HST_ResetMem(history_);
  ASSERT_EQ(HST_AppendString(history_, ""), 0u);
  ASSERT_EQ(HST_AppendString(history_, "a\"b\\c"), 0u);
  // HST_AppendString puts quotes even around an empty text and no separator between two calls, so
  // three quotes stand in a row.
  EXPECT_EQ(Text(), "\"\"\"a\\\"b\\\\c\"");
  EXPECT_EQ(HST_AppendToken(history_, nullptr), 18u);
  EXPECT_EQ(HST_AppendString(nullptr, "x"), 18u);
  EXPECT_EQ(HST_Append(history_, nullptr), 18u);
  EXPECT_EQ(HST_Newline(nullptr, "x"), 18u);
}

TEST_F(HstTest, AppendThatCannotGrowReturns17) {
  // Growth so large that need plus growth overflows: the text cannot grow.
  ASSERT_EQ(HST_InitMem(&text_, 0, 0x7FFFFFFF, &history_), 0u);
  // 10 + 0x7FFFFFFF exceeds an int. A refused append must leave the block and used as they were,
  // so that the writer can still be closed.
  EXPECT_EQ(HST_Append(history_, "0123456789"), 17u);
  EXPECT_EQ(HST_AppendToken(history_, "abc"), 17u);
  EXPECT_EQ(HST_AppendString(history_, "abc"), 17u);
  EXPECT_EQ(HST_Newline(history_, "x"), 17u);
  EXPECT_EQ(text_, nullptr);
  EXPECT_EQ(history_->used, 0);
  EXPECT_EQ(HST_Close(&history_), 0u);
}

TEST_F(HstTest, InitMemKeepsCallerBuffers) {
  // Capacity 0 with a caller block: the block is kept and grown, not lost
  // (a lost block would show as a leak under ASan).
  text_ = static_cast<char*>(std::malloc(16));
  std::memcpy(text_, "old", 4);
  ASSERT_EQ(HST_InitMem(&text_, 0, 8, &history_), 0u);
  EXPECT_NE(text_, nullptr);
  EXPECT_EQ(history_->capacity, 0);
  ASSERT_EQ(HST_Append(history_, "new"), 0u);
  EXPECT_EQ(Text(), "new");
  // 3 characters needed plus a growth of 8. The old text does not count, because writing starts at
  // the beginning of the block.
  EXPECT_EQ(history_->capacity, 11);
  ASSERT_EQ(HST_Close(&history_), 0u);
  EXPECT_EQ(Text(), "new\n");  // the memory text stays with the caller
  EXPECT_EQ(history_, nullptr);

  // A block with a capacity is written from its start.
  std::free(text_);
  text_ = static_cast<char*>(std::malloc(32));
  std::memcpy(text_, "zzzzzzzz", 9);
  char* block = text_;
  ASSERT_EQ(HST_InitMem(&text_, 32, 0, &history_), 0u);
  // A growth of 0 is raised to 1, so that need plus growth leaves a place for the final null.
  EXPECT_EQ(history_->growth, 1);
  ASSERT_EQ(HST_Append(history_, "ab"), 0u);
  // Two characters fit in 32, so the caller's block stays where it was.
  EXPECT_EQ(text_, block);
  EXPECT_EQ(Text(), "ab");
  history_->indent = 2;
  history_->status = 7;
  // Clears the status and indentation set just above along with the text, and puts the column back
  // to the start of a line.
  ASSERT_EQ(HST_ResetMem(history_), 0u);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(history_->used, 0);
  EXPECT_EQ(history_->indent, 0);
  EXPECT_EQ(history_->status, 0u);
  EXPECT_EQ(history_->column, -1);
  EXPECT_EQ(HST_InitMem(nullptr, 0, 1, &history_), 18u);
  EXPECT_EQ(HST_ResetMem(nullptr), 18u);
}

TEST_F(HstTest, FileHistory) {
  char error[FIC_ERROR_TEXT_SIZE] = "";
  ASSERT_EQ(HST_Open("hist.txt", error, &history_), 0u);  // a bare name: the current directory
  history_->indent = 2;
  ASSERT_EQ(HST_Append(history_, "run %d", 1), 0u);
  ASSERT_EQ(HST_AppendToken(history_, "a b"), 0u);
  ASSERT_EQ(HST_Close(&history_), 0u);
  EXPECT_EQ(history_, nullptr);
  // The token follows with no blank, as the writer adds no separator; the line feed comes from
  // closing.
  EXPECT_EQ(ReadFile(dir_ + "/hist.txt"), "  run 1\"a b\"\n");

  // An arbitrary non-null value: finding null afterwards proves that the call wrote its output
  // argument.
  Hst* h = reinterpret_cast<Hst*>(8);
  ASSERT_EQ(HST_Open("nodir/hist.txt", error, &h), FIC_ERR_OPEN);
  EXPECT_EQ(h, nullptr);
  // The message gives the absolute path, although a relative one was passed.
  EXPECT_EQ(std::string(error), dir_ + "/nodir/hist.txt : " + std::strerror(ENOENT));
  // This path climbs above the root directory, which counts as a bad name and not as a failed
  // opening.
  EXPECT_EQ(HST_Open("/../x", error, &h), FIC_ERR_NAME);
  // The writer out is null on every failure, a missing argument included.
  h = reinterpret_cast<Hst*>(8);
  EXPECT_EQ(HST_Open(nullptr, error, &h), 18u);
  EXPECT_EQ(h, nullptr);
  h = reinterpret_cast<Hst*>(8);
  EXPECT_EQ(HST_Open("x.txt", nullptr, &h), 18u);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(HST_Open("x.txt", error, nullptr), 18u);
  EXPECT_EQ(HST_Close(nullptr), 18u);
  h = nullptr;
  EXPECT_EQ(HST_Close(&h), 18u);
}

TEST_F(HstTest, CloseLeavesCallerStreamOpen) {
  FILE* f = std::fopen("mine.txt", "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(HST_Init(f, &history_), 0u);
  ASSERT_EQ(HST_Append(history_, "from history"), 0u);
  ASSERT_EQ(HST_Close(&history_), 0u);
  ASSERT_GT(std::fputs("after\n", f), 0);  // still the caller's, still open
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(ReadFile("mine.txt"), "from history\nafter\n");
  EXPECT_EQ(HST_Init(nullptr, &history_), 18u);
}

TEST_F(HstTest, FailedCloseKeepsWriterOnce) {
  char error[FIC_ERROR_TEXT_SIZE];
  // On Linux /dev/full opens normally and refuses writes with no space left. The short text waits
  // in the stream's buffer, so the append succeeds and the failure appears when closing flushes
  // it.
  ASSERT_EQ(HST_Open("/dev/full", error, &history_), 0u);
  ASSERT_EQ(HST_Append(history_, "lost"), 0u);
  Hst* kept = history_;
  EXPECT_EQ(HST_Close(&history_), HST_ERR_CLOSE);
  // After a failed close the writer is kept although its stream is finished; the second close just
  // releases it.
  EXPECT_EQ(history_, kept);
  EXPECT_EQ(HST_Close(&history_), 0u);  // the stream is not closed twice
  EXPECT_EQ(history_, nullptr);
}

TEST_F(HstTest, CopyFiles) {
  {
    // The inner block closes the stream, so the file is complete before HST_Copy reads it.
    std::ofstream out("two.txt");
    out << "line1\nline2\n";
  }
  Hst* h = Memory();
  char error[FIC_ERROR_TEXT_SIZE];
  ASSERT_EQ(HST_Append(h, "head"), 0u);
  ASSERT_EQ(HST_Copy(h, error, "two.txt"), 0u);
  // The copy starts on a new line after head and ends with one extra empty line.
  EXPECT_EQ(Text(), "head\nline1\nline2\n\n");

  HST_ResetMem(h);
  // A missing file still gives 0: the history receives a message with the name quoted and escaped,
  // while the plain path and the system's reason go to error.
  ASSERT_EQ(HST_Copy(h, error, "mi\"ss\\ing.txt"), 0u);
  EXPECT_EQ(Text(), "Fichier non trouve = \"mi\\\"ss\\\\ing.txt\"\n");
  EXPECT_EQ(std::string(error), dir_ + "/mi\"ss\\ing.txt : " + std::strerror(ENOENT));

  // A line longer than the building buffer comes in pieces; a piece starts
  // a new line as any text would.
  {
    std::ofstream out("long.txt");
    // 400000 is more than one piece of HST_BUFFER_SIZE - 1 characters but, as the expected text
    // has a single break, no more than two. Another buffer size may need another length here.
    out << std::string(400000, 'a') << "\n";
  }
  HST_ResetMem(h);
  ASSERT_EQ(HST_Copy(h, error, "long.txt"), 0u);
  EXPECT_EQ(Text(), std::string(HST_BUFFER_SIZE - 1, 'a') + "\n" +
                        std::string(400000 - (HST_BUFFER_SIZE - 1), 'a') + "\n\n");
  EXPECT_EQ(HST_Copy(h, nullptr, "long.txt"), 18u);
}

// A hook for "#History ..." lines: reads the word History, then the command.
struct HookState {
  Hst* history;
  char error[TXT_ERROR_TEXT_SIZE];
  unsigned code;
};

// Returning 0 lets the reader go on. Another code ends the read and becomes the result of
// TXT_ReadToken, which the tests below check.
unsigned HistoryHook(TxtReader* reader, void* argument) {
  auto* state = static_cast<HookState*>(argument);
  unsigned kind = 0;
  if (TXT_ReadToken(reader, &kind, nullptr) != 0 || std::strcmp(reader->token, "History") != 0) {
    return 0;
  }
  // Kept in the state too, so that a test can compare the command's own result with what the
  // reader passes on.
  state->code = HST_ChangeStatus(state->history, reader, state->error);
  return state->code;
}

TEST_F(HstTest, ChangeStatus) {
  // Words match in either case and may be shortened while they stay unambiguous: s could be se or
  // sy, o could be on or off, so both are refused, as is a word with a letter too many. The bits
  // are se 1, sy 2, fichiers 4, co 16 and dec 32, and al covers their sum, 55. Without a second
  // word the command switches on. Turning sy off in 3 leaves 1; a refused line leaves the status
  // alone.
  struct Case {
    const char* line;
    std::uint32_t before;
    unsigned code;
    std::uint32_t after;
  } cases[] = {
      {"#History al off\n", 55, 0, 0},
      {"#History dec\n", 0, 0, 32},
      {"#History DECO on\n", 1, 0, 33},
      {"#History se\n", 0, 0, 1},
      {"#History synonymes OF\n", 3, 0, 1},
      {"#History FICHIERS off\n", 55, 0, 51},
      {"#History co ON\n", 0, 0, 16},
      {"#History ALL\n", 0, 0, 55},
      {"#History SY maybe\n", 0, HST_ERR_KEYWORD, 0},
      {"#History s\n", 0, HST_ERR_KEYWORD, 0},
      {"#History selectionsx\n", 0, HST_ERR_KEYWORD, 0},
      {"#History al o\n", 0, HST_ERR_KEYWORD, 0},
      {"#History\n", 0, TXT_ERR_TOKEN, 0},
      {"#History \"al\"\n", 0, TXT_ERR_TOKEN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto state = std::make_unique<HookState>();
    state->history = Memory();
    state->history->status = c.before;
    state->code = 0;
    TxtReader* reader = nullptr;
    ASSERT_EQ(TXT_OpenMem("/virtual/h.txt", "", HistoryHook, state.get(), 0, c.line, &reader), 0u);
    unsigned kind = 0;
    // After an accepted command the read runs on to the end of the text and still returns 0.
    EXPECT_EQ(TXT_ReadToken(reader, &kind, nullptr), c.code);
    EXPECT_EQ(state->code, c.code);
    EXPECT_EQ(state->history->status, c.after);
    EXPECT_EQ(TXT_Close(reader), 0u);
    HST_Close(&history_);
  }
}

TEST_F(HstTest, ChangeStatusDiagnostic) {
  // make_unique clears the whole struct, so code and error start out zero.
  auto state = std::make_unique<HookState>();
  state->history = Memory();
  TxtReader* reader = nullptr;
  ASSERT_EQ(TXT_OpenMem("/virtual/h.txt", "", HistoryHook, state.get(), 0, "x\n#History SY maybe\n",
                        &reader),
            0u);
  unsigned kind = 0;
  ASSERT_EQ(TXT_ReadToken(reader, &kind, nullptr), 0u);
  EXPECT_EQ(TXT_ReadToken(reader, &kind, nullptr), HST_ERR_KEYWORD);
  // The marker [***] stands under maybe, the refused word.
  EXPECT_STREQ(state->error,
               "\nHST_ChangeStatus - Erreur decodage Commande speciale History\n"
               "\tMot cle errone, inconnu ou mal place.\n"
               "\nDecodage du buffer: #History SY maybe\n"
               "Position courante :             [***]\n"
               "Ligne 2 du fichier /virtual/h.txt\n"
               "\n");
  EXPECT_EQ(TXT_Close(reader), 0u);

  EXPECT_EQ(HST_ChangeStatus(nullptr, reader, state->error), 18u);
  EXPECT_EQ(HST_ChangeStatus(state->history, nullptr, state->error), 18u);
}

}  // namespace
