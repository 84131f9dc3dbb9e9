/*
 * Exercises file-name merging, shortening, opening, dating and wildcard search against real files
 * in a throwaway directory. The fixture makes that directory current, so relative names resolve
 * there and expected paths are built from dir_. Most calls take a name plus defaults, and the
 * merge rules tested for FIC_FullName explain the paths seen in the later tests. A search runs
 * FIC_FindIni, then FIC_FindNext until a nonzero code, then FIC_FindEnd. Outputs are often preset
 * to a marker, which tells a written result from one left alone.
 */
#include "toolkit/fic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/internal/fic_internal.h"

namespace {

// A fresh directory under /tmp that is also the working directory while the
// test runs; both are undone at the end.
class FicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    char pattern[] = "/tmp/fic_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
    // The path is read back after the change because getcwd resolves links: if /tmp is a link, the
    // pattern and the real path differ, and comparisons with dir_ need the real one.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    dir_ = cwd;
  }
  void TearDown() override {
    // Leaving the directory comes first, so the process does not stay in a removed one. If this
    // fails, the assertion returns before the delete.
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Creates the file or empties an existing one. A failed assertion leaves only this helper, so
  // the calling test carries on.
  void Touch(const std::string& name, const std::string& content = "") {
    FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fputs(content.c_str(), f);
    std::fclose(f);
  }
  // Keeps the trailing slash: "/tmp/abc" gives "/tmp/".
  std::string Parent() const { return dir_.substr(0, dir_.rfind('/') + 1); }

  std::string oldCwd_;
  std::string dir_;
};

// The extension starts at the first dot after the last slash, so "b.tar.gz" splits into "b" and
// ".tar.gz", and ".." is all extension. A dot in the directory, as in "a.b/c", does not count.
TEST_F(FicTest, ParseNameSplitsFourParts) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
  } cases[] = {
      {"a/b.tar.gz", "a/", "b", ".tar.gz"},
      {".profile", "", "", ".profile"},
      {"x/..", "x/", "", ".."},
      {"/data/y.f10", "/data/", "y", ".f10"},
      {"plain", "", "plain", ""},
      {"dir/", "dir/", "", ""},
      {"a.b/c", "a.b/", "c", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The preset shows that the drive part is actively emptied, not just left alone.
    char drive[FIC_NAME_SIZE] = "junk";
    char directory[FIC_NAME_SIZE], name[FIC_NAME_SIZE], extension[FIC_NAME_SIZE];
    ASSERT_EQ(FIC_ParseName(c.path, drive, directory, name, extension), 0u);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(directory, c.directory);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(extension, c.extension);
  }
  char name[FIC_NAME_SIZE];
  // Callers may pass null for parts they do not want.
  EXPECT_EQ(FIC_ParseName("a/b.c", nullptr, nullptr, name, nullptr), 0u);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(FIC_ParseName(std::string(1023, 'n').c_str(), nullptr, nullptr, name, nullptr), 0u);
  EXPECT_EQ(FIC_ParseName(std::string(1024, 'n').c_str(), nullptr, nullptr, name, nullptr), 4u);
}

// Each part missing from the name comes from the defaults; the result is then made absolute and
// its "." and ".." steps resolved. For "x" with "/data/y.f10", directory and extension are filled
// in, giving "/data/x.f10". Climbing above the root or an empty step such as "a//b" is refused,
// also when the directory comes from the defaults.
TEST_F(FicTest, FullNameMergeRules) {
  struct Case {
    const char* name;
    const char* defaults;
    unsigned rc;
    std::string expected;  // "~/" stands for the working directory
  } cases[] = {
      {"a/./b/../c.txt", "", 0, "~/a/c.txt"},
      {"x", "/data/y.f10", 0, "/data/x.f10"},
      {".bdr", "/data/y.f10", 0, "/data/y.bdr"},
      {"model", ".gkz", 0, "~/model.gkz"},
      {"file.tar.gz", ".bdr", 0, "~/file.tar.gz"},
      {"file", ".bdr", 0, "~/file.bdr"},
      {"/abs/dir/", "in.f10", 0, "/abs/dir/in.f10"},
      {"sub/", "/data/y.f10", 0, "~/sub/y.f10"},
      {"/a/b/../../c", "", 0, "/c"},
      {"/", "", 0, "/"},
      {"./", "", 0, "~/"},
      {"/../x", "", FIC_ERR_NAME, ""},
      {"/a/../../x", "", FIC_ERR_NAME, ""},
      {"a//b/c", "", FIC_ERR_NAME, ""},
      {"x", "d//y", FIC_ERR_NAME, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " | " + c.defaults);
    char dst[FIC_NAME_SIZE] = "untouched";
    ASSERT_EQ(FIC_FullName(c.name, c.defaults, dst, sizeof dst), c.rc);
    std::string expected = c.expected;
    // Matches only at the start of the string; substr(1) keeps the slash, so "~/c" becomes dir_
    // followed by "/c".
    if (expected.rfind("~/", 0) == 0) expected = dir_ + expected.substr(1);
    if (c.rc == 0) {
      EXPECT_EQ(dst, expected);
    } else {
      // A refused merge must leave the destination as it was.
      EXPECT_STREQ(dst, "untouched");
    }
  }
  char dst[FIC_NAME_SIZE];
  ASSERT_EQ(FIC_FullName("../up.txt", "", dst, sizeof dst), 0u);
  EXPECT_EQ(dst, Parent() + "up.txt");
  EXPECT_EQ(FIC_FullName(nullptr, "", dst, sizeof dst), 18u);
  EXPECT_EQ(FIC_FullName("a", nullptr, dst, sizeof dst), 18u);
  EXPECT_EQ(FIC_FullName("a", "", nullptr, 10), 18u);
}

TEST_F(FicTest, FullNameLimits) {
  char dst[FIC_NAME_SIZE] = "untouched";
  // The 20-character name /abcdefghijklmno.txt needs 21 bytes.
  EXPECT_EQ(FIC_FullName("/abcdefghijklmno.txt", "", dst, 20), FIC_ERR_TOO_LONG);
  EXPECT_STREQ(dst, "untouched");
  EXPECT_EQ(FIC_FullName("/abcdefghijklmno.txt", "", dst, 21), 0u);
  EXPECT_STREQ(dst, "/abcdefghijklmno.txt");

  std::string name1024(1024, 'n');
  EXPECT_EQ(FIC_FullName(name1024.c_str(), "", dst, sizeof dst), FIC_ERR_NAME);
  // The merged name would be short, since "x" replaces the long default name, so this shows that
  // the length of the defaults is checked by itself.
  EXPECT_EQ(FIC_FullName("x", name1024.c_str(), dst, sizeof dst), FIC_ERR_NAME);
  // Merged names of exactly 1023 characters pass, one more is refused.
  std::string exact = "/" + std::string(1022, 'm');
  ASSERT_EQ(FIC_FullName(exact.c_str(), "", dst, sizeof dst), 0u);
  EXPECT_EQ(dst, exact);
  std::string over = "/" + std::string(1000, 'm');
  // Both inputs are within the limit on their own; 1001 characters of name plus a 24-character
  // extension make 1025 once merged.
  EXPECT_EQ(
      FIC_FullName(over.c_str(), std::string(23, 'e').insert(0, ".").c_str(), dst, sizeof dst),
      FIC_ERR_NAME);
}

TEST_F(FicTest, FullNameInPlace) {
  // The recognizer completes a name in the buffer that holds the defaults.
  char current[FIC_NAME_SIZE] = ".f10";
  // The destination is also the defaults here, so both inputs must be fully used before anything
  // is written to it.
  ASSERT_EQ(FIC_FullName("data/*", current, current, sizeof current), 0u);
  EXPECT_EQ(current, dir_ + "/data/*.f10");
  ASSERT_EQ(FIC_FullName(".bdr", current, current, sizeof current), 0u);
  EXPECT_EQ(current, dir_ + "/data/*.bdr");
  char name[FIC_NAME_SIZE] = "other";
  // This time the destination overlaps the name instead of the defaults.
  ASSERT_EQ(FIC_FullName(name, current, name, sizeof name), 0u);
  EXPECT_EQ(name, dir_ + "/data/other.bdr");
}

// Shortening drops whole parts before it gives up. The full path has 19 characters and needs 20
// bytes with its terminator; name with extension needs 14, the bare name 10. Below that the buffer
// is filled with size - 1 stars, so size 1 yields an empty string, still with code 0.
TEST_F(FicTest, CopyNameShortens) {
  struct Case {
    const char* path;
    int size;
    unsigned rc;
    const char* expected;
  } cases[] = {
      {"/data/long_name.f10", 20, 0, "/data/long_name.f10"},
      {"/data/long_name.f10", 19, 0, "long_name.f10"},
      {"/data/long_name.f10", 14, 0, "long_name.f10"},
      {"/data/long_name.f10", 13, 0, "long_name"},
      {"/data/long_name.f10", 12, 0, "long_name"},
      {"/data/long_name.f10", 10, 0, "long_name"},
      {"/data/long_name.f10", 9, 0, "********"},
      {"/data/long_name.f10", 8, 0, "*******"},
      {"/data/long_name.f10", 1, 0, ""},
      {"/data/long_name.f10", 0, FIC_ERR_SIZE, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char dst[64] = "untouched";
    ASSERT_EQ(FIC_CopyName(c.path, dst, c.size), c.rc);
    EXPECT_STREQ(dst, c.expected);
  }
  char dst[64];
  // Merging and shortening combined: the absolute name is built first, then cut down to the 12
  // bytes offered.
  EXPECT_EQ(FIC_XgetName("/data/long_name.f10", "", dst, 12), 0u);
  EXPECT_STREQ(dst, "long_name");
  EXPECT_EQ(FIC_XgetName("x", "/data/y.f10", dst, sizeof dst), 0u);
  EXPECT_STREQ(dst, "/data/x.f10");
  EXPECT_EQ(FIC_XgetName("/../x", "", dst, sizeof dst), FIC_ERR_NAME);
  EXPECT_EQ(FIC_XgetName("x", "", dst, 0), FIC_ERR_SIZE);
  EXPECT_EQ(FIC_XgetName(nullptr, "", dst, 10), 18u);
}

TEST_F(FicTest, FopenOpenCreate) {
  char error[FIC_ERROR_TEXT_SIZE] = "";
  // A fake non-null pointer, never dereferenced, shows whether the call stored null.
  FILE* f = reinterpret_cast<FILE*>(1);
  ASSERT_EQ(FIC_Fopen("missing", ".txt", "rt", error, &f), FIC_ERR_OPEN);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(std::string(error), dir_ + "/missing.txt : " + std::strerror(ENOENT));

  f = reinterpret_cast<FILE*>(1);
  EXPECT_EQ(FIC_Fopen("/../x", "", "rt", error, &f), FIC_ERR_NAME);
  EXPECT_EQ(f, nullptr);
  f = reinterpret_cast<FILE*>(1);
  // A null argument is rejected before the output is touched, whereas the bad name above did reset
  // it to null.
  EXPECT_EQ(FIC_Fopen("x", "", "rt", nullptr, &f), 18u);
  EXPECT_EQ(f, reinterpret_cast<FILE*>(1));

  int fd = 0;
  ASSERT_EQ(FIC_Create("made", ".dat", 0644, error, &fd), 0u);
  ASSERT_EQ(write(fd, "hello", 5), 5);
  close(fd);
  ASSERT_EQ(FIC_Fopen("made.dat", "", "rt", error, &f), 0u);
  char line[16] = "";
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "hello");
  std::fclose(f);

  ASSERT_EQ(FIC_Open("made", ".dat", O_RDONLY, error, &fd), 0u);
  char bytes[8] = {};
  EXPECT_EQ(read(fd, bytes, sizeof bytes), 5);
  close(fd);

  // The descriptor goes to -1 when the open itself fails, but a refused name leaves the 7 in
  // place. FIC_Fopen differs here, as it stores null in both cases.
  fd = 7;
  ASSERT_EQ(FIC_Open("nodir/file", "", O_RDONLY, error, &fd), FIC_ERR_OPEN);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(std::string(error), dir_ + "/nodir/file : " + std::strerror(ENOENT));
  fd = 7;
  EXPECT_EQ(FIC_Open("a//b", "", O_RDONLY, error, &fd), FIC_ERR_NAME);
  EXPECT_EQ(fd, 7);
  ASSERT_EQ(FIC_Create("nodir/file", "", 0644, error, &fd), FIC_ERR_OPEN);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(FIC_Create("x", "", 0644, error, nullptr), 18u);
}

TEST_F(FicTest, Dates) {
  Touch("dated.txt", "x");
  struct tm when {};
  // struct tm counts years from 1900 and months from 0, so month 5 is June.
  when.tm_year = 2004 - 1900;
  when.tm_mon = 5;
  when.tm_mday = 5;
  when.tm_hour = 14;
  when.tm_min = 3;
  when.tm_sec = 9;
  // A negative value lets mktime work out whether daylight saving applies, so that 14:03:09 is
  // taken as local time.
  when.tm_isdst = -1;
  struct utimbuf times {};
  times.actime = times.modtime = mktime(&when);
  ASSERT_EQ(utime("dated.txt", &times), 0);

  char dst[64];
  ASSERT_EQ(FIC_XgetDate("dated", ".txt", dst, sizeof dst), 0u);
  EXPECT_STREQ(dst, "Sat  5-Jun-2004 14:03:09");

  FILE* f = std::fopen("dated.txt", "r");
  ASSERT_NE(f, nullptr);
  // Ten bytes hold nine characters and the terminator; a date that does not fit is cut and still
  // returns 0.
  ASSERT_EQ(FIC_FgetDate(f, dst, 10), 0u);
  EXPECT_STREQ(dst, "Sat  5-Ju");
  ASSERT_EQ(FIC_GetDate(fileno(f), dst, sizeof dst), 0u);
  EXPECT_STREQ(dst, "Sat  5-Jun-2004 14:03:09");
  std::fclose(f);

  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 19;
  times.actime = times.modtime = mktime(&when);
  ASSERT_EQ(utime("dated.txt", &times), 0);
  ASSERT_EQ(FIC_XgetDate("dated.txt", "", dst, sizeof dst), 0u);
  EXPECT_STREQ(dst, "Sat 19-Dec-2026 14:03:09");

  // An unobtainable date is not an error: the fixed text is returned with code 0 and is cut to the
  // buffer like a real date. Bad names, sizes and null pointers still give codes, as checked
  // below.
  ASSERT_EQ(FIC_XgetDate("absent.txt", "", dst, sizeof dst), 0u);
  EXPECT_STREQ(dst, "Date fichier inconnue");
  ASSERT_EQ(FIC_GetDate(-1, dst, 5), 0u);
  EXPECT_STREQ(dst, "Date");
  ASSERT_EQ(FIC_FormatDate(nullptr, dst, sizeof dst), 0u);
  EXPECT_STREQ(dst, "Date fichier inconnue");

  EXPECT_EQ(FIC_XgetDate("dated.txt", "", dst, 0), FIC_ERR_SIZE);
  EXPECT_EQ(FIC_XgetDate("/../x", "", dst, sizeof dst), FIC_ERR_NAME);
  EXPECT_EQ(FIC_FgetDate(nullptr, dst, sizeof dst), 18u);
  EXPECT_EQ(FIC_GetDate(0, nullptr, 10), 18u);
  EXPECT_EQ(FIC_FormatDate(nullptr, dst, 0), FIC_ERR_SIZE);
}

// Every entry a search hands back, until its end code.
std::vector<std::string> Drain(FicSearch* search, int size, unsigned* end) {
  std::vector<std::string> found;
  char error[FIC_ERROR_TEXT_SIZE];
  char dst[FIC_NAME_SIZE];
  // Leaves only on a nonzero code, which may be the normal end or a fault, so callers have to
  // check *end.
  for (;;) {
    // readdir returns null both at the end and on a fault, with errno as the only difference, so a
    // leftover value could be mistaken for a fault.
    errno = EBADF;  // a stale fault state must not count
    unsigned rc = FIC_FindNext(search, error, dst, size);
    if (rc != 0) {
      *end = rc;
      return found;
    }
    found.push_back(dst);
  }
}

// An empty name or extension acts as a wildcard, but the dot is still required. So "f1" finds
// "f1.x" and not the file "f1", and the empty pattern skips both "f1" and "sub" while listing "."
// and "..". Matching is case-sensitive.
TEST_F(FicTest, WildcardSearch) {
  for (const char* name : {"a.f10", "b.f10", "c.txt", "f1", "f1.x", "d.F10"}) Touch(name);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  Touch("sub/s.f10");

  struct Case {
    const char* pattern;
    const char* defaults;
    std::vector<std::string> expected;  // entry names, any order
  } cases[] = {
      {"*.f10", "", {"a.f10", "b.f10"}},
      {"*", ".f10", {"a.f10", "b.f10"}},
      {"f1", "", {"f1.x"}},
      {"?.f10", "", {"a.f10", "b.f10"}},
      {"*.F10", "", {"d.F10"}},
      {"", "", {".", "..", "a.f10", "b.f10", "c.txt", "f1.x", "d.F10"}},
      {"sub/*", ".f10", {"s.f10"}},
      {"zz*", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    char error[FIC_ERROR_TEXT_SIZE];
    FicSearch* search = nullptr;
    ASSERT_EQ(FIC_FindIni(c.pattern, c.defaults, error, &search), 0u);
    unsigned end = 0;
    std::vector<std::string> found = Drain(search, FIC_NAME_SIZE, &end);
    EXPECT_EQ(end, FIC_NO_MORE_FILES);
    char dst[FIC_NAME_SIZE];
    // Asking again after the end must repeat the end code.
    EXPECT_EQ(FIC_FindNext(search, error, dst, sizeof dst), FIC_NO_MORE_FILES);
    std::string prefix = dir_ + "/" + (std::strncmp(c.pattern, "sub/", 4) == 0 ? "sub/" : "");
    std::vector<std::string> expected;
    for (const std::string& e : c.expected) expected.push_back(prefix + e);
    // Directory order is not specified, so both lists are sorted before comparing.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(FIC_FindEnd(search), 0u);
  }
}

TEST_F(FicTest, SearchFollowsDirectoryOrderAndShortens) {
  for (const char* name : {"one.f10", "two.f10", "three.f10"}) Touch(name);
  std::vector<std::string> order;
  // Reads the directory directly to learn its order. Nothing may be created or removed between
  // this and the search, or the two orders could differ.
  DIR* d = opendir(".");
  ASSERT_NE(d, nullptr);
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The size test keeps the subtraction from going below zero for short names such as "." and
    // "..".
    if (n.size() > 4 && n.substr(n.size() - 4) == ".f10") order.push_back(n);
  }
  closedir(d);

  char error[FIC_ERROR_TEXT_SIZE];
  FicSearch* search = nullptr;
  ASSERT_EQ(FIC_FindIni("*.f10", "", error, &search), 0u);
  unsigned end = 0;
  // Ten bytes: the directory goes, the entry names stay whole.
  EXPECT_EQ(Drain(search, 10, &end), order);
  EXPECT_EQ(end, FIC_NO_MORE_FILES);
  EXPECT_EQ(FIC_FindEnd(search), 0u);

  ASSERT_EQ(FIC_FindIni("*.f10", "", error, &search), 0u);
  char dst[8];
  EXPECT_EQ(FIC_FindNext(search, error, dst, 0), FIC_ERR_SIZE);
  EXPECT_EQ(FIC_FindNext(search, nullptr, dst, 8), 18u);
  EXPECT_EQ(FIC_FindNext(nullptr, error, dst, 8), 18u);
  EXPECT_EQ(FIC_FindEnd(search), 0u);
}

TEST_F(FicTest, SearchFailures) {
  char error[FIC_ERROR_TEXT_SIZE];
  FicSearch* search = nullptr;
  // A directory that cannot be opened still yields a handle, which the caller must release with
  // FIC_FindEnd. The message names the path with "." appended, because that is what gets opened.
  ASSERT_EQ(FIC_FindIni("nodir/*.f10", "", error, &search), FIC_ERR_OPEN_DIR);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(std::string(error), dir_ + "/nodir/. : " + std::strerror(ENOENT));
  char dst[FIC_NAME_SIZE];
  EXPECT_EQ(FIC_FindNext(search, error, dst, sizeof dst), 18u);  // no directory stream
  EXPECT_EQ(FIC_FindEnd(search), 0u);

  // A made-up address that is only compared, never used. Name errors must leave the caller's
  // pointer unchanged, so there is no handle to release after them.
  FicSearch* untouched = reinterpret_cast<FicSearch*>(8);
  search = untouched;
  EXPECT_EQ(FIC_FindIni("/../x", "", error, &search), FIC_ERR_NAME);
  EXPECT_EQ(search, untouched);
  // A name pattern over 255 characters does not fit the handle.
  EXPECT_EQ(FIC_FindIni((std::string(252, 'p') + "*").c_str(), ".f10", error, &search),
            FIC_ERR_NAME);
  EXPECT_EQ(search, untouched);
  // 251 characters plus ".f" make 253, which fits; the pattern before it came to 257.
  EXPECT_EQ(FIC_FindIni((std::string(250, 'p') + "*").c_str(), ".f", error, &search), 0u);
  EXPECT_EQ(FIC_FindEnd(search), 0u);
  // A 1023-character directory prefix cannot be opened as prefix + ".".
  std::string prefix = "/" + std::string(1021, 'd') + "/";
  search = untouched;
  // The prefix is exactly 1023 characters, so the appended "." is what pushes it over the limit.
  EXPECT_EQ(FIC_FindIni(prefix.c_str(), "", error, &search), FIC_ERR_NAME);
  EXPECT_EQ(search, untouched);
  EXPECT_EQ(FIC_FindIni(nullptr, "", error, &search), 18u);
  EXPECT_EQ(FIC_FindIni("*", "", nullptr, &search), 18u);
  EXPECT_EQ(FIC_FindEnd(nullptr), 18u);
}

TEST_F(FicTest, SearchRefusesOverlongEntryPaths) {
  // A directory whose path is 960 characters holds an entry of 100: joined
  // they exceed 1023 characters and are refused, never cut silently.
  std::string deep = dir_;
  // Grows the path in steps of at most 200 characters, since file systems commonly limit one name
  // to 255. Starting from 20 characters it reaches 221, 422, 623 and 824, and a last step of 135
  // plus its slash gives 960.
  while (deep.size() + 1 < 960) {
    deep += "/" + std::string(std::min<size_t>(200, 960 - deep.size() - 1), 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
  }
  Touch(deep + "/" + std::string(100, 'f') + ".f10");
  // At 966 characters this entry fits, while the other comes to 960 + 1 + 104 = 1065.
  Touch(deep + "/s.f10");
  char error[FIC_ERROR_TEXT_SIZE];
  FicSearch* search = nullptr;
  ASSERT_EQ(FIC_FindIni((deep + "/*.f10").c_str(), "", error, &search), 0u);
  std::vector<unsigned> codes;
  char dst[FIC_NAME_SIZE];
  // The loop goes on after FIC_ERR_NAME, because one refused entry must not end the search: the
  // short file has to turn up whether it is read before or after the long one.
  for (unsigned rc = 0; rc != FIC_NO_MORE_FILES;) {
    rc = FIC_FindNext(search, error, dst, sizeof dst);
    codes.push_back(rc);
    if (rc == 0) {
      EXPECT_EQ(std::string(dst), deep + "/s.f10");
    }
    // Three codes are expected, so this bound stops a search that never reports its end.
    ASSERT_LT(codes.size(), 5u);
  }
  // Sorting removes the dependence on directory order. The list below therefore relies on
  // FIC_ERR_NAME being smaller than FIC_NO_MORE_FILES.
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<unsigned>{0, FIC_ERR_NAME, FIC_NO_MORE_FILES}));
  EXPECT_EQ(FIC_FindEnd(search), 0u);
}

}  // namespace
