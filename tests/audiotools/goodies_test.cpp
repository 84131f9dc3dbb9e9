/*
 * Checks word extraction, blank detection, fatal-error reporting and the allocation helpers. Pure
 * functions are called directly, with a table of texts for the word splitter. Calls expected to
 * end the process run through InChild, which forks, redirects standard error to a file and hands
 * back the exit status and the text. Changes those bodies make to errno or OnExit stay in the
 * child and cannot reach later tests.
 */
#include "audiotools/goodies.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "audiotools/smalloc.h"
#include "support/run_process.h"

namespace {

// A separator test that matches nothing, so the word runs to the end of the text.
int Never(int) { return 0; }

TEST(GetFirstWord, Table) {
  struct Case {
    const char* name;
    const char* text;
    int (*sep)(int);
    int result;
    const char* word;
    // Characters consumed from the start of the text, skipped separators included: "  abc def"
    // gives 2 + 3 = 5.
    int count;
  } cases[] = {
      {"leading blanks", "  abc def", Blank, 0, "abc", 5},
      {"tab and newline are blanks", "\t\nx\ry", Blank, 0, "x", 3},
      {"whole text", "abc", Blank, 0, "abc", 3},
      {"quoted with escaped quote", " \"a\\\"b\" c", Blank, 0, "\"a\\\"b\"", 7},
      {"quoted keeps blanks", "\"a b\"c", Blank, 0, "\"a b\"", 5},
      {"quote alone", "\"", Blank, -1, "", 0},
      {"unterminated quote", "\"abc", Blank, -1, "", 0},
      {"backslash at end of quote", "\"ab\\", Blank, -1, "", 0},
      {"empty text", "", Blank, -1, "", 0},
      {"only separators", " \t ", Blank, -1, "", 0},
      {"no separators at all", "a b", Never, 0, "a b", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char word[64] = "unchanged";
    // A value no successful call gives, so a write on failure would show.
    int count = -7;
    EXPECT_EQ(GetFirstWord(c.text, word, &count, c.sep), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(word, c.word);
      EXPECT_EQ(count, c.count);
    } else {
      EXPECT_EQ(count, -7);  // the count is left unset
    }
  }
}

TEST(Blank, OnlyFourCharactersCount) {
  for (int c = 0; c < 256; ++c) {
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    EXPECT_EQ(Blank(c), blank ? 1 : 0) << c;
  }
  EXPECT_EQ(Blank(0x100 + ' '), 1);  // only the low byte counts
}

// Runs body in a child whose standard error goes to a file; returns the
// child's exit status and what it wrote.
template <typename F>
std::pair<int, std::string> InChild(F body) {
  testsupport::TempDir dir;
  const std::string path = dir.File("err");
  // Text still buffered at the fork would exist in both processes and could be written twice.
  fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (freopen(path.c_str(), "w", stderr) == nullptr) _exit(99);
    body();
    // Reached when body returns, so a status of 1 shows that body ended the process itself. _exit
    // keeps the child out of the parent's exit handlers.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // -1 stands for a child ended by a signal.
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, testsupport::ReadFile(path)};
}

void ExitHook() { std::fputs("hook ran\n", stderr); }

TEST(FatalError, FramedBlockWithErrnoOfTheFailure) {
  auto [status, err] = InChild([] {
    errno = ENOENT;
    FatalError("Bufsize out of range: %d", 0);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err,
            "\n### Erreur: ###\nBufsize out of range: 0\n(errno=2) No such file or directory\n"
            "###############\n");
}

TEST(FatalError, ErrnoZeroIsPrintedAndOnExitRuns) {
  auto [status, err] = InChild([] {
    OnExit = ExitHook;
    errno = 0;
    FatalError("x%s", "y");
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "\n### Erreur: ###\nxy\n(errno=0) Success\n###############\nhook ran\n");
}

TEST(Smalloc, CopiesAndRefusesNegativeSizes) {
  char* s = newstr("abc");
  EXPECT_STREQ(s, "abc");
  free(s);
  auto [status, err] = InChild([] { (void)smalloc(-5); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("smalloc: out of memory (-5)\n"), std::string::npos) << err;
}

}  // namespace
