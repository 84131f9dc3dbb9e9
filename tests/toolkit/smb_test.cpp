/*
 * Checks SMB symbol lists, whose uniquely named elements are linked in list order with ranks
 * counted from 1 and also hashed for lookup by name. MakeList builds a list from a few names, and
 * Names and Ranks read it back through the nextList links; the test that made a list deletes it.
 * Listing tests write to a temporary file through the SmbListing fixture or into an Hst history
 * writer and compare the resulting text. Two codes recur: 18 for a missing argument and 289 for an
 * unknown kind or size class.
 */
#include "toolkit/smb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/hst.h"
#include "toolkit/internal/smb_internal.h"

namespace {

// Follows nextList and not the hash chains, so the result shows the sorted or insertion order.
std::vector<std::string> Names(const SmbList* list) {
  std::vector<std::string> names;
  for (const SmbUnit* u = SMB_ListGetFirstUnit(list); u != nullptr; u = u->nextList)
    names.push_back(u->name);
  return names;
}

// Reads the stored ranks, so a missed renumbering shows up as a gap or a repeat.
std::vector<int> Ranks(const SmbList* list) {
  std::vector<int> ranks;
  for (const SmbUnit* u = SMB_ListGetFirstUnit(list); u != nullptr; u = u->nextList)
    ranks.push_back(u->rank);
  return ranks;
}

// Uses EXPECT because the ASSERT macros of gtest cannot stand in a function that returns a value.
// Names are defined in the order given, which decides the ranks of an insertion-ordered list. The
// caller deletes the result.
SmbList* MakeList(const char* name, int kind, std::initializer_list<const char*> units,
                  int sizeClass = 0) {
  SmbList* list = nullptr;
  EXPECT_EQ(SMB_ListDefineStandard(name, kind, sizeClass, &list), 0u);
  for (const char* n : units) {
    SmbUnit* u = nullptr;
    EXPECT_EQ(SMB_UnitDefine(list, n, &u), 0u);
  }
  return list;
}

// A listing written to a real file in a fresh temporary directory.
class SmbListing : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/smb_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/listing.txt";
    // Opened for both writing and reading, so that Written can read back through the same stream.
    stream_ = std::fopen(path_.c_str(), "w+");
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
    // The file goes first, since rmdir refuses a directory that is not empty.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Written() {
    std::fflush(stream_);
    // A stream has to be flushed or repositioned between writing and reading.
    std::rewind(stream_);
    std::string text;
    for (int c; (c = std::fgetc(stream_)) != EOF;) text += static_cast<char>(c);
    // Leaves the position at the start, so Written can be called again. A second listing would
    // overwrite the first in place, which is why tests reopen the file before writing another.
    std::rewind(stream_);
    return text;
  }
  std::string dir_;
  std::string path_;
  FILE* stream_ = nullptr;
};

TEST(SmbHash, Examples) {
  // h128 is the XOR of the characters, kept to 7 bits: for ab, 97 ^ 98 = 3. h16k XORs alternate
  // characters into two 7-bit halves: ab gives 98 * 128 + 97 = 12641, and abcd gives (98 ^ 100) *
  // 128 + (97 ^ 99) = 6 * 128 + 2 = 770.
  struct Case {
    const char* name;
    unsigned h128, h16k, h256k;
  } cases[] = {
      {"ab", 3, 12641, 6369},
      {"abcd", 4, 770, 145541},
      {"", 0, 0, 0},
      {"\xff\xff\xff", 127, 127 * 128, (63u << 12) | (127u << 6) | 127u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SMB_HashCode128(c.name), c.h128);
    EXPECT_EQ(SMB_HashCode16K(c.name), c.h16k);
    // Three groups of characters are shifted by 0, 6 and 12 bits, joined with OR and cut to 18
    // bits. For abcd they are 97 ^ 100 = 5, 98 and 99; 99 keeps its low 6 bits, 35, and (35 << 12)
    // | (98 << 6) | 5 = 145541.
    EXPECT_EQ(SMB_HashCode256K(c.name), c.h256k);
  }
}

TEST(SmbList, OrderAndRanks) {
  struct Case {
    const char* name;
    int kind;
    std::vector<std::string> names;
  } cases[] = {
      {"sorted", SMB_ORDER_SORTED, {"a", "b", "c"}},
      {"insertion", SMB_ORDER_INSERTION, {"b", "a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Order and ranks must not depend on the size of the hash table, so both kinds run with all
    // three size classes.
    for (int sizeClass = 0; sizeClass < 3; ++sizeClass) {
      SmbList* list = MakeList("L", c.kind, {"b", "a", "c"}, sizeClass);
      EXPECT_EQ(Names(list), c.names);
      EXPECT_EQ(Ranks(list), (std::vector<int>{1, 2, 3}));
      EXPECT_EQ(SMB_ListGetLastUnit(list)->name, c.names.back());
      EXPECT_STREQ(SMB_ListGetName(list), "L");
      EXPECT_EQ(SMB_ListGetNbUnit(list), 3);
      EXPECT_EQ(SMB_ListDelete(&list), 0u);
    }
  }
}

TEST(SmbList, SortedInsertionsRenumberLaterRanks) {
  SmbList* list = MakeList("L", SMB_ORDER_SORTED, {"m", "z", "c", "a", "q", "\xe9"});
  // Bytes are signed: 0xE9 sorts before every ASCII character.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"\xe9", "a", "c", "m", "q", "z"}));
  // An insertion raises the ranks behind it. 0xE9 arrives last, takes rank 1 and moves the five
  // others up by one, q from 4 to 5.
  EXPECT_EQ(Ranks(list), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(SMB_UnitFind(list, "q")->rank, 5);
  SMB_ListDelete(&list);
}

TEST(SmbUnit, DefineTwiceGivesTheSameElement) {
  SmbList* list = MakeList("L", SMB_ORDER_INSERTION, {"x", "y"});
  SmbUnit* y = SMB_UnitFind(list, "y");
  // A mark on the element: finding it after the second definition proves that y was neither
  // created anew nor cleared.
  y->user1 = 42;
  SmbUnit* again = nullptr;
  EXPECT_EQ(SMB_UnitDefine(list, "y", &again), 0u);
  EXPECT_EQ(again, y);
  EXPECT_EQ(again->user1, 42);
  EXPECT_EQ(SMB_ListGetNbUnit(list), 2);
  EXPECT_EQ(Ranks(list), (std::vector<int>{1, 2}));
  SmbUnit* fresh = nullptr;
  EXPECT_EQ(SMB_UnitDefine(list, "w", &fresh), 0u);
  EXPECT_EQ(fresh->user1, 0);
  EXPECT_EQ(fresh->user2, 0);
  // The repeated y used up no rank, so the third name gets 3.
  EXPECT_EQ(fresh->rank, 3);
  SMB_ListDelete(&list);
}

TEST(SmbUnit, FindIsExact) {
  // The two names differ in case and in length, and the lookups below mix these up: a match has to
  // agree in both.
  SmbList* list = MakeList("L", SMB_ORDER_SORTED, {"Roquer", "roque"});
  EXPECT_NE(SMB_UnitFind(list, "Roquer"), nullptr);
  EXPECT_EQ(SMB_UnitFind(list, "roquer"), nullptr);
  EXPECT_EQ(SMB_UnitFind(list, "Roque"), nullptr);
  EXPECT_EQ(SMB_UnitFind(list, nullptr), nullptr);
  EXPECT_EQ(SMB_UnitFind(nullptr, "Roquer"), nullptr);
  SMB_ListDelete(&list);
}

TEST(SmbUnit, BucketChainsStaySorted) {
  // ab, ba, cd... all hash to 3 in a 128-bucket list.
  SmbList* list = MakeList("L", SMB_ORDER_INSERTION, {"ba", "ab", "\x01\x02", "gd"});
  // 103 ^ 100 = 3, the same as 97 ^ 98 and 1 ^ 2.
  ASSERT_EQ(SMB_HashCode128("gd"), 3u);
  std::vector<std::string> chain;
  for (const SmbUnit* u = list->buckets[3]; u != nullptr; u = u->nextBucket)
    chain.push_back(u->name);
  // The chain is in byte order although the list itself keeps insertion order.
  EXPECT_EQ(chain, (std::vector<std::string>{"\x01\x02", "ab", "ba", "gd"}));
  for (const char* n : {"ba", "ab", "\x01\x02", "gd"})
    EXPECT_NE(SMB_UnitFind(list, n), nullptr) << n;
  // 98 ^ 98 = 0, so this lookup goes to another bucket, which is empty.
  EXPECT_EQ(SMB_UnitFind(list, "bb"), nullptr);
  SmbStats stats;
  SMB_ListStats(list, &stats);
  EXPECT_EQ(stats.elements, 4);
  EXPECT_EQ(stats.usedBuckets, 1);
  EXPECT_EQ(stats.longestChain, 4);
  EXPECT_EQ(stats.longestName, 2);
  // 4 elements over 1 bucket in use; empty buckets do not lower the mean.
  EXPECT_FLOAT_EQ(stats.meanChain, 4.0f);
  SMB_ListDelete(&list);
}

TEST(SmbUnit, DeleteRenumbersAndUnlinks) {
  SmbList* list = MakeList("L", SMB_ORDER_INSERTION, {"one", "two", "three"});
  SmbUnit* two = SMB_UnitFind(list, "two");
  // The pointer is passed by address so that it can be set to null once the element is gone.
  EXPECT_EQ(SMB_UnitDelete(list, &two), 0u);
  EXPECT_EQ(two, nullptr);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"one", "three"}));
  // three has moved from rank 3 to rank 2.
  EXPECT_EQ(SMB_ListGetLastUnit(list)->rank, 2);
  EXPECT_STREQ(SMB_ListGetLastUnit(list)->name, "three");
  EXPECT_EQ(SMB_UnitFind(list, "two"), nullptr);

  // Removing the last element must bring the tail back to the one before it, and removing the sole
  // element must clear both ends.
  SmbUnit* three = SMB_UnitFind(list, "three");
  EXPECT_EQ(SMB_UnitDelete(list, &three), 0u);
  EXPECT_STREQ(SMB_ListGetLastUnit(list)->name, "one");
  SmbUnit* one = SMB_UnitFind(list, "one");
  EXPECT_EQ(SMB_UnitDelete(list, &one), 0u);
  EXPECT_EQ(SMB_ListGetFirstUnit(list), nullptr);
  EXPECT_EQ(SMB_ListGetLastUnit(list), nullptr);
  EXPECT_EQ(SMB_ListGetNbUnit(list), 0);

  // An element of another list is left alone.
  SmbList* other = MakeList("O", SMB_ORDER_INSERTION, {"x"});
  SmbUnit* x = SMB_UnitFind(other, "x");
  // The call returns 0 without deleting; the pointer that keeps its value is what shows the caller
  // that nothing was removed.
  EXPECT_EQ(SMB_UnitDelete(list, &x), 0u);
  EXPECT_NE(x, nullptr);
  EXPECT_EQ(SMB_UnitFind(other, "x"), x);
  SmbUnit* none = nullptr;
  EXPECT_EQ(SMB_UnitDelete(list, &none), 18u);
  EXPECT_EQ(SMB_UnitDelete(list, nullptr), 18u);
  EXPECT_EQ(SMB_UnitDelete(nullptr, &x), 18u);
  SMB_ListDelete(&other);
  SMB_ListDelete(&list);
}

TEST(SmbList, DefineRefusals) {
  // Its own address serves as a non-null start value, so the null below proves that a refused
  // definition clears the output.
  SmbList* list = reinterpret_cast<SmbList*>(&list);
  EXPECT_EQ(SMB_ListDefine("L", 3, &list), 289u);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(SMB_ListDefineLarge("L", 0, &list), 289u);
  EXPECT_EQ(SMB_ListDefine(nullptr, SMB_ORDER_SORTED, &list), 18u);
  EXPECT_EQ(SMB_ListDefine("L", SMB_ORDER_SORTED, nullptr), 18u);
  EXPECT_EQ(SMB_ListDefineStandard("L", SMB_ORDER_SORTED, 3, &list), 289u);
  EXPECT_EQ(SMB_ListDelete(nullptr), 18u);
  ASSERT_EQ(SMB_ListDefineHuge("L", SMB_ORDER_SORTED, &list), 0u);
  EXPECT_EQ(SMB_ListDelete(&list), 0u);
  EXPECT_EQ(list, nullptr);
  // The first deletion set the pointer to null, so a repeated call is refused with 18 instead of
  // freeing twice.
  EXPECT_EQ(SMB_ListDelete(&list), 18u);
  SmbUnit* u = nullptr;
  EXPECT_EQ(SMB_UnitDefine(nullptr, "a", &u), 18u);
}

TEST(SmbList, MemoryFigures) {
  // A null argument asks for the total over all lists. Lists alive elsewhere in the program count
  // in it, so the checks use the difference from this start value.
  const unsigned before = SMB_MemoryUsed(nullptr);
  SmbList* list = MakeList("L", SMB_ORDER_SORTED, {"a", "bc"});
  EXPECT_EQ(SMB_MemoryUsed(list), 79u);
  EXPECT_EQ(SMB_MemoryUsed(nullptr), before + 79u);
  EXPECT_EQ(SMB_maTailleMemoire, before + 79u);
  SmbUnit* a = SMB_UnitFind(list, "a");
  SMB_UnitDelete(list, &a);
  // Deleting a gives back 26, which leaves 53 for the list and bc.
  EXPECT_EQ(SMB_MemoryUsed(list), 79u - 26u);
  EXPECT_EQ(SMB_maTailleMemoire, before + 79u - 26u);
  SMB_ListDelete(&list);
  EXPECT_EQ(SMB_MemoryUsed(nullptr), before);
}

TEST(SmbList, LargeListsCountEveryElement) {
  for (int sizeClass : {1, 2}) {
    SCOPED_TRACE(sizeClass);
    SmbList* list = nullptr;
    ASSERT_EQ(SMB_ListDefineStandard("big", SMB_ORDER_INSERTION, sizeClass, &list), 0u);
    for (int k = 0; k < 3000; ++k) {
      SmbUnit* u = nullptr;
      // The longest names, mot1000 to mot2999, have 3 + 4 = 7 characters, the length checked
      // below.
      ASSERT_EQ(SMB_UnitDefine(list, ("mot" + std::to_string(k)).c_str(), &u), 0u);
      u->user1 = k;
    }
    EXPECT_EQ(SMB_ListGetNbUnit(list), 3000);
    SmbStats stats;
    SMB_ListStats(list, &stats);
    EXPECT_EQ(stats.elements, 3000);
    EXPECT_GT(stats.usedBuckets, 100);
    EXPECT_EQ(stats.longestName, 7);
    EXPECT_NEAR(stats.meanChain, 3000.0 / stats.usedBuckets, 1e-4);
    for (int k = 0; k < 3000; k += 7) {
      const SmbUnit* u = SMB_UnitFind(list, ("mot" + std::to_string(k)).c_str());
      ASSERT_NE(u, nullptr);
      EXPECT_EQ(u->user1, k);
      // k starts at 0 and ranks at 1, and the list keeps insertion order.
      EXPECT_EQ(u->rank, k + 1);
    }
    SMB_ListDelete(&list);
  }
}

TEST(SmbList, XlstFunctWalksMatchesInOrder) {
  SmbList* list = MakeList("L", SMB_ORDER_INSERTION, {"pose", "prend", "roquer", "pion"});
  // Static, so that the lambda below reaches it without a capture and can serve as a plain
  // function pointer. It keeps its contents after the test, hence the clear before use.
  static std::vector<std::string> seen;
  seen.clear();
  auto collect = [](SmbUnit* u) -> int {
    seen.push_back(u->name);
    return 1;
  };
  EXPECT_EQ(SMB_XlstFunct(list, "p*", collect), 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"pose", "prend", "pion"}));
  seen.clear();
  EXPECT_EQ(SMB_XlstFunct(list, nullptr, collect), 4u);
  EXPECT_EQ(SMB_XlstFunct(list, "x*", collect), 0u);
  EXPECT_EQ(SMB_XlstFunct(nullptr, "*", collect), 0u);
  const std::string tooLong(8192, 'p');
  EXPECT_EQ(SMB_XlstFunct(list, tooLong.c_str(), collect), 0u);  // matcher fault ends the walk
  SMB_ListDelete(&list);
}

TEST_F(SmbListing, ColumnsClampedWidth) {
  SmbList* list = MakeList("Vocabulaire", SMB_ORDER_INSERTION, {"a", "bb", "ccc"});
  // 10 is raised to the minimum of 50. A column takes the longest name plus 5 blanks, 3 + 5 = 8,
  // and 50 / 8 gives 6 columns, so the three names share one line.
  EXPECT_EQ(SMB_ListShow(stream_, list, 10), 0u);  // width 50: 6 columns of 8
  EXPECT_EQ(Written(),
            "\nContenu de la liste - Vocabulaire -\n"
            "3 elements, 3 entrees hash coding (max = 1, moy = 1.00).\n"
            "a       bb      ccc     \n");
  EXPECT_EQ(SMB_ListShow(nullptr, list, 80), 18u);
  EXPECT_EQ(SMB_ListShow(stream_, nullptr, 80), 18u);
  SMB_ListDelete(&list);
}

TEST_F(SmbListing, ColumnsFullLinesAndOneNamePerLine) {
  SmbList* list = MakeList("L", SMB_ORDER_INSERTION, {"a", "b", "c", "d", "e", "f", "g"});
  SMB_ListShow(stream_, list, 300);  // width 256: 42 columns of 6
  std::string names;
  for (char c = 'a'; c <= 'g'; ++c) names += std::string(1, c) + "     ";
  // The statistics line ends with a closing bracket and a full stop, so the names begin right
  // after it.
  EXPECT_EQ(Written().substr(Written().find(").\n") + 3), names + "\n");
  SMB_ListDelete(&list);

  // 45 + 5 = 50 leaves a single column at width 50. Names are then padded to the longest name
  // without the gap, so mmm gets 42 blanks.
  const std::string n45(45, 'n');
  const std::string m3 = "mmm";
  list = MakeList("L", SMB_ORDER_INSERTION, {n45.c_str(), m3.c_str()});
  // Reopening with w+ empties the file, so nothing of the longer or earlier listing remains behind
  // the new one.
  std::freopen(path_.c_str(), "w+", stream_);
  SMB_ListShow(stream_, list, 50);
  const std::string text = Written();
  EXPECT_EQ(text.substr(text.find(").\n") + 3), n45 + "\n" + "mmm" + std::string(42, ' ') + "\n");
  SMB_ListDelete(&list);

  // With no bucket in use the mean has to come out as 0.00, not as a division by zero.
  list = MakeList("Vide", SMB_ORDER_SORTED, {});
  std::freopen(path_.c_str(), "w+", stream_);
  SMB_ListShow(stream_, list, 80);
  EXPECT_EQ(
      Written(),
      "\nContenu de la liste - Vide -\n0 elements, 0 entrees hash coding (max = 0, moy = 0.00).\n");
  SMB_ListDelete(&list);
}

TEST_F(SmbListing, QuotedCases) {
  const std::string n20a(20, 'a');
  const std::string n20b(20, 'b');
  const std::string n20c(20, 'c');
  const std::string n45(45, 'x');
  const std::string n9000(9000, 'w');  // too long for the matcher: only a pattern needs it
  // In the wrapping cases the indentation and a quoted name of 20 take 2 + 22 = 24 columns, and a
  // comma, a blank and a second name bring that to 48. With its own punctuation this breaks at 50
  // but stays on one line at 60, where a third name would reach 72.
  struct Case {
    const char* name;
    std::vector<std::string> units;
    const char* pattern;
    int width;
    int count;
    std::string body;  // after the heading and statistics lines
  } cases[] = {
      {"two names", {"a", "bb"}, nullptr, 80, 2, "  \"a\", \"bb\".\n"},
      {"no match",
       {"a", "bb"},
       "z*",
       80,
       0,
       "Liste des elements correspondant au pattern \"z*\"\n  - Aucun element -\n"},
      {"pattern",
       {"pose", "roque", "prend"},
       "p*",
       80,
       2,
       "Liste des elements correspondant au pattern \"p*\"\n  \"pose\", \"prend\".\n"},
      {"wrap at 50", {n20a, n20b}, nullptr, 50, 2, "  \"" + n20a + "\",\n  \"" + n20b + "\".\n"},
      {"wrap at 60",
       {n20a, n20b, n20c},
       nullptr,
       60,
       3,
       "  \"" + n20a + "\", \"" + n20b + "\",\n  \"" + n20c + "\".\n"},
      {"long first name", {n45}, nullptr, 10, 1, "  ,\n  \"" + n45 + "\".\n"},
      {"empty list", {}, nullptr, 80, 0, "  - Aucun element -\n"},
      {"no pattern, huge name", {"a", n9000}, nullptr, 80, 2, "  \"a\",\n  \"" + n9000 + "\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmbList* list = nullptr;
    ASSERT_EQ(SMB_ListDefine("L", SMB_ORDER_INSERTION, &list), 0u);
    for (const std::string& n : c.units) {
      SmbUnit* u = nullptr;
      ASSERT_EQ(SMB_UnitDefine(list, n.c_str(), &u), 0u);
    }
    std::freopen(path_.c_str(), "w+", stream_);
    // The result is the number of names listed, so it is 0 when none matches, even though a line
    // saying so is written.
    EXPECT_EQ(SMB_XlstShow(stream_, list, c.pattern, c.width), c.count);
    SmbStats stats;
    SMB_ListStats(list, &stats);
    char heading[256];
    // Built from the list's own statistics, so a case has to state just the part with the names.
    // The casts match %ld whatever the integer types of the fields.
    std::snprintf(heading, sizeof heading,
                  "\nContenu de la liste - L -\n%ld elements, %ld entrees hash coding (max = %ld, "
                  "moy = %.2f).\n",
                  long(stats.elements), long(stats.usedBuckets), long(stats.longestChain),
                  double(stats.meanChain));
    EXPECT_EQ(Written(), heading + c.body);
    SMB_ListDelete(&list);
  }
}

TEST(SmbQuoted, NullPointers) {
  SmbList* list = MakeList("L", SMB_ORDER_INSERTION, {"a"});
  EXPECT_EQ(SMB_XlstShow(nullptr, list, nullptr, 80), 0);
  EXPECT_EQ(SMB_XlstShow(stdout, nullptr, nullptr, 80), 0);
  EXPECT_EQ(SMB_XlstShowHst(nullptr, list, nullptr, 80), 0);
  // Neither stream nor history: nothing written, the count is still made.
  EXPECT_EQ(SMB_XlstShowFicHst(nullptr, nullptr, list, "*", 80), 1);
  SMB_ListDelete(&list);
}

// Into a history writer the texts go through HST_Append, which wraps at the
// listing width for the call: at 256 the text is the stream listing's, at 80
// the writer starts new lines between the heading pieces.
TEST(SmbQuoted, IntoHistoryWriter) {
  SmbList* list = MakeList("L", SMB_ORDER_INSERTION, {"a", "bb"});
  const std::string heading = "\nContenu de la liste - L -\n";
  const std::string stats = "2 elements, 2 entrees hash coding (max = 1, moy = 1.00).\n";
  const std::string pattern = "Liste des elements correspondant au pattern \"*\"\n";
  const std::string names = "  \"a\", \"bb\".\n";
  // Line feeds count in the column, so the pieces measure 27, 57, 48 and 13 characters. At 80, 27
  // + 57 = 84 and 57 + 48 = 105 each force a break, while 48 + 13 = 61 fits. At 256 the whole sum,
  // 145, fits.
  struct Case {
    int width;
    std::string text;
  } cases[] = {
      {256, heading + stats + pattern + names},
      {80, heading + "\n" + stats + "\n" + pattern + names},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    char* buffer = nullptr;
    Hst* history = nullptr;
    ASSERT_EQ(HST_InitMem(&buffer, 0, 64, &history), 0u);
    EXPECT_EQ(SMB_XlstShowHst(history, list, "*", c.width), 2);
    EXPECT_EQ(history->lineWidth, 100);  // restored
    ASSERT_NE(buffer, nullptr);
    // Compared before HST_Close, which would add a line feed to the text.
    EXPECT_EQ(std::string(buffer), c.text);
    EXPECT_EQ(HST_Close(&history), 0u);
    std::free(buffer);
  }
  SMB_ListDelete(&list);
}

}  // namespace
