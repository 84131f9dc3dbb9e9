/*
 * Checks the string routines with fixed tables of inputs and results, with random comparisons
 * against a small reference matcher, and with walks over the 256-entry character tables. Match
 * wraps STR_MatchWild so that a check needs just a text and a pattern; RefMatch gives the expected
 * answer for it and, in covering mode, for STR_IncludeWild. The generators start from constant
 * seeds, so a failing random case comes back on the next run. kPairs feeds both the table checks
 * and the conversion round trip at the end.
 */
#include "toolkit/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Plain reference: does pattern p (from i) produce exactly text t (from j)?
// In covering mode "?"/"%" never consume a "*" of the text.
bool RefMatch(const std::string& t, const std::string& p, bool covering) {
  // One cell for each pair of positions, the end positions included, hence the +1 in both
  // directions. A pattern with several stars reaches the same pair by many paths; the stored
  // answer saves working it out again.
  std::vector<std::vector<char>> memo(t.size() + 1, std::vector<char>(p.size() + 1, -1));
  auto rec = [&](auto&& self, size_t j, size_t i) -> bool {
    // The reference stays valid through the recursive calls below because memo is not resized
    // after its construction.
    char& m = memo[j][i];
    if (m >= 0) return m;
    bool r;
    if (i == p.size()) {
      r = j == t.size();
    } else if (p[i] == '*') {
      // A star either stands for nothing, so the pattern moves on, or takes one character and
      // stays in place. With "ba" against "*a", 'a' fails on 'b', the star then takes 'b', and 'a'
      // meets 'a'.
      r = self(self, j, i + 1) || (j < t.size() && self(self, j + 1, i));
    } else if (j == t.size()) {
      // This test must follow the star branch, since a trailing star still matches at the end of
      // the text ("abc" with "abc*"). It also protects the t[j] reads below.
      r = false;
    } else if (p[i] == '?' || p[i] == '%') {
      // In covering mode the text is itself a pattern. Its star can stand for no character or for
      // several, which a one-character wildcard can't cover: "a*" isn't included in "a?".
      r = !(covering && t[j] == '*') && self(self, j + 1, i + 1);
    } else {
      r = t[j] == p[i] && self(self, j + 1, i + 1);
    }
    m = r;
    return r;
  };
  // The recursion alone would let "*" match an empty text. The routines under test answer 0 when
  // either side is empty, so that case is settled here.
  if (t.empty() || p.empty()) return false;
  return rec(rec, 0, 0);
}

std::string RandomText(std::mt19937& rng, const char* alphabet, int maxLength) {
  std::uniform_int_distribution<int> len(0, maxLength);
  // Both bounds are inclusive, hence the -1. The alphabet must hold at least one character, or the
  // subtraction would wrap round.
  std::uniform_int_distribution<size_t> pick(0, std::strlen(alphabet) - 1);
  std::string s;
  for (int k = len(rng); k > 0; --k) s += alphabet[pick(rng)];
  return s;
}

// The result starts at -1, so a call that stores nothing can't pass for a 0 or a 1. EXPECT is
// needed here because the ASSERT macros return without a value and don't compile in a function
// returning int.
int Match(const char* text, const char* pattern) {
  int m = -1;
  EXPECT_EQ(STR_MatchWild(text, pattern, &m), 0u);
  return m;
}

// Both functions must give the same code and text for these rows. A size of 4 leaves room for
// three characters and the terminator: "  abc  " fits once trimmed, while "abcd" gives 321 and
// still leaves the terminated text "abc".
TEST(StrCompacte, Cases) {
  struct Case {
    const char* name;
    const char* text;
    int size;
    unsigned rc;
    const char* out;
  } cases[] = {
      {"inner runs and ends", "  a \t b  ", 16, 0, "a b"},
      {"only blanks", " \t\n\v\f\r ", 4, 0, ""},
      {"null text", nullptr, 4, 0, ""},
      {"exactly size-1 fits", "  abc  ", 4, 0, "abc"},
      {"size characters refused", "abcd", 4, 321, "abc"},
      {"runs count once", "a  \n\n  b", 4, 0, "a b"},
      {"longer refused and cut", "a b c d e", 4, 321, "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char dst[32];
    // The largest size in the table is 16, so dst[c.size] lies inside the array and still holds
    // 'X' unless a call writes too far.
    std::memset(dst, 'X', sizeof dst);
    EXPECT_EQ(STR_Compacte(c.text, dst, c.size), c.rc);
    EXPECT_STREQ(dst, c.out);
    EXPECT_EQ(dst[c.size], 'X');  // nothing beyond size bytes
    char copy[32];
    EXPECT_EQ(STR_CopyTrim(c.text, copy, c.size), c.rc);
    EXPECT_STREQ(copy, c.out);
  }
}

// With a size of 0 there is no room even for the terminator, so an empty source is refused too and
// the buffer keeps its content.
TEST(StrCompacte, SizeBelowOneWritesNothing) {
  char dst[2] = {'X', 'X'};
  EXPECT_EQ(STR_Compacte("a", dst, 0), 321u);
  EXPECT_EQ(STR_Compacte("", dst, 0), 321u);
  EXPECT_EQ(dst[0], 'X');
  EXPECT_EQ(STR_Compacte("a", nullptr, 4), 18u);
}

// Blanks are compacted on both sides before matching: "un<tab>deux" matches a pattern with two
// blanks. A null or empty argument is a plain mismatch with code 0, not a fault.
TEST(StrMatchWild, Cases) {
  struct Case {
    const char* text;
    const char* pattern;
    int match;
    int compare;  // case-insensitive answer
  } cases[] = {
      {"f1.f10", "*.f10", 1, 1},
      {"f1.f10", "*.F10", 0, 1},
      {"", "*", 0, 0},
      {"a", "", 0, 0},
      {nullptr, "*", 0, 0},
      {"a", nullptr, 0, 0},
      {"a", "*", 1, 1},
      {"a", "*a", 1, 1},
      {"ba", "*a", 1, 1},
      {"a", "a?", 0, 0},
      {"xy", "%%", 1, 1},
      {"x", "%%", 0, 0},
      {"abc", "a%c", 1, 1},
      {"a.c", "a%c", 1, 1},
      {"abxbc", "a*b*c", 1, 1},
      {"abc", "a*b*c", 1, 1},
      {"acb", "a*b*c", 0, 0},
      {"un deux", "un  deux", 1, 1},
      {"un\tdeux", "un  deux", 1, 1},
      {"  un deux ", "un*x", 1, 1},
      {"un deux", "un?deux", 1, 1},
      {"CLASSE_1", "classe_%", 0, 1},
      {"abc", "abc*", 1, 1},
      {"abc", "abcd", 0, 0},
      {"abc", "ab", 0, 0},
      {"aaa", "a*a*a*a", 0, 0},
      {"\xe9t\xe9", "?t?", 1, 1},
  };
  for (const Case& c : cases) {
    // Building a std::string from a null pointer is undefined, so the null rows get a readable
    // text instead.
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " ~ " +
                 (c.pattern ? c.pattern : "(null)"));
    EXPECT_EQ(Match(c.text, c.pattern), c.match);
    int m = -1;
    EXPECT_EQ(STR_CompareWild(c.text, c.pattern, &m), 0u);
    EXPECT_EQ(m, c.compare);
  }
}

// Three letters and short lengths make real matches frequent. The alphabets hold no blank, because
// RefMatch doesn't compact blanks as the routine does.
TEST(StrMatchWild, AgreesWithReferenceOnGeneratedCases) {
  std::mt19937 rng(12345);
  for (int k = 0; k < 20000; ++k) {
    const std::string t = RandomText(rng, "abc", 9);
    const std::string p = RandomText(rng, "abc*?%", 7);
    SCOPED_TRACE("text '" + t + "' pattern '" + p + "'");
    ASSERT_EQ(Match(t.c_str(), p.c_str()), RefMatch(t, p, false) ? 1 : 0);
  }
}

TEST(StrMatchWild, TooLongForWorkBuffer) {
  const std::string fits(STR_WILD_SIZE - 1, 'a');
  const std::string tooLong(STR_WILD_SIZE, 'a');
  int m = -1;
  EXPECT_EQ(STR_MatchWild(fits.c_str(), "a*", &m), 0u);
  EXPECT_EQ(m, 1);
  // The limit applies to the compacted text: these three extra blanks make the raw text too long,
  // yet it is accepted.
  EXPECT_EQ(STR_MatchWild(("  " + fits + "\t").c_str(), "*a", &m), 0u);
  EXPECT_EQ(m, 1);
  // The successful calls left 1 here. Starting again from -1 lets the last check show that none of
  // the four refusals stored a result.
  m = -1;
  EXPECT_EQ(STR_MatchWild(tooLong.c_str(), "*", &m), 321u);
  EXPECT_EQ(STR_MatchWild("a", tooLong.c_str(), &m), 321u);
  EXPECT_EQ(STR_CompareWild(tooLong.c_str(), "*", &m), 321u);
  EXPECT_EQ(STR_IncludeWild(tooLong.c_str(), "*", &m), 321u);
  EXPECT_EQ(m, -1);  // left alone on a fault
  // A long text matched against a long pattern of one-character wildcards.
  const std::string anyOf(STR_WILD_SIZE - 1, '?');
  EXPECT_EQ(Match(fits.c_str(), anyOf.c_str()), 1);
  // One character fewer leaves one "?" with nothing to match.
  EXPECT_EQ(Match((fits.substr(1)).c_str(), anyOf.c_str()), 0);
}

TEST(StrIncludeWild, Cases) {
  struct Case {
    const char* inner;
    const char* outer;
    int included;
  } cases[] = {
      {"ab?", "a*", 1}, {"a*", "a?", 0}, {"ab*", "a*", 1},  {"a?c", "a*", 1},  {"x*y?", "*", 1},
      {"*", "*", 1},    {"*", "?", 0},   {"abc", "abc", 1}, {"abc", "abd", 0}, {"a?", "a%", 1},
      {"", "*", 0},     {"a", "", 0},    {"a*b", "a*", 1},  {"a*b", "a?b", 0}, {"**", "*", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inner) + " in " + c.outer);
    int inc = -1;
    EXPECT_EQ(STR_IncludeWild(c.inner, c.outer, &inc), 0u);
    EXPECT_EQ(inc, c.included);
  }
}

// Covering agrees with the reference, and is sound: every concrete text
// that the inner pattern matches, the outer pattern matches too.
TEST(StrIncludeWild, AgreesWithReferenceAndIsSound) {
  std::mt19937 rng(777);
  for (int k = 0; k < 5000; ++k) {
    const std::string inner = RandomText(rng, "ab*?", 5);
    const std::string outer = RandomText(rng, "ab*?", 5);
    SCOPED_TRACE("inner '" + inner + "' outer '" + outer + "'");
    int inc = -1;
    ASSERT_EQ(STR_IncludeWild(inner.c_str(), outer.c_str(), &inc), 0u);
    ASSERT_EQ(inc, RefMatch(inner, outer, true) ? 1 : 0);
    // Just a positive answer promises something about concrete texts, so the sampling below is
    // skipped for the others.
    if (inc != 1) continue;
    for (int s = 0; s < 10; ++s) {
      const std::string text = RandomText(rng, "ab", 6);
      if (Match(text.c_str(), inner.c_str()) == 1) {
        ASSERT_EQ(Match(text.c_str(), outer.c_str()), 1) << text;
      }
    }
  }
}

struct Pair {
  unsigned char iso, pc, ascii;
};
// The 34 rows enter into the counts at the end of the table test; a row added or removed changes
// those too.
const Pair kPairs[] = {
    {0xC4, 0x8E, 'A'}, {0xC5, 0x8F, 'A'}, {0xC6, 0x92, '#'}, {0xC7, 0x80, 'C'}, {0xC9, 0x90, 'E'},
    {0xD1, 0xA5, 'N'}, {0xD6, 0x99, 'O'}, {0xDC, 0x9A, 'U'}, {0xDF, 0xE1, '#'}, {0xE0, 0x85, 'a'},
    {0xE1, 0xA0, 'a'}, {0xE2, 0x83, 'a'}, {0xE4, 0x84, 'a'}, {0xE5, 0x86, 'a'}, {0xE6, 0x91, '#'},
    {0xE7, 0x87, 'c'}, {0xE8, 0x8A, 'e'}, {0xE9, 0x82, 'e'}, {0xEA, 0x88, 'e'}, {0xEB, 0x89, 'e'},
    {0xEC, 0x8D, 'i'}, {0xED, 0xA1, 'i'}, {0xEE, 0x8C, 'i'}, {0xEF, 0x8B, 'i'}, {0xF1, 0xA4, 'n'},
    {0xF2, 0x95, 'o'}, {0xF3, 0xA2, 'o'}, {0xF4, 0x93, 'o'}, {0xF6, 0x94, 'o'}, {0xF9, 0x97, 'u'},
    {0xFA, 0xA3, 'u'}, {0xFB, 0x96, 'u'}, {0xFC, 0x81, 'u'}, {0xFD, 0x98, 'y'},
};
const char kIsoOnly[] =
    "\xC0\xC1\xC2\xC3\xC8\xCA\xCB\xCC\xCD\xCE\xCF\xD2\xD3\xD4\xD5\xD8\xD9\xDA\xDB\xDD\xE3\xF5\xF8";
// Runs parallel to kIsoOnly: the character at index k is the plain form of the byte at index k
// there, so 0xC0 gives 'A' and 0xD8 gives 'O'.
const char kIsoOnlyAscii[] = "AAAAEEEIIIIOOOOOUUUYaoo";

TEST(StrTables, LettersRoundTripAndEveryOtherHighByteIsHash) {
  int mapped[4] = {0, 0, 0, 0};
  for (int b = 0; b < 128; ++b) {
    EXPECT_EQ(STR_maTableDecToPc[b], b);
    EXPECT_EQ(STR_maTablePcToDec[b], b);
    EXPECT_EQ(STR_maTableDecToAscii[b], b);
    EXPECT_EQ(STR_maTablePcToAscii[b], b);
  }
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(int(p.iso));
    EXPECT_EQ(STR_maTableDecToPc[p.iso], p.pc);
    EXPECT_EQ(STR_maTablePcToDec[p.pc], p.iso);
    EXPECT_EQ(STR_maTableDecToAscii[p.iso], p.ascii);
    EXPECT_EQ(STR_maTablePcToAscii[p.pc], p.ascii);
  }
  for (size_t k = 0; k < std::strlen(kIsoOnly); ++k) {
    // Where char is signed, these bytes are negative and would index before the table without the
    // cast.
    const auto b = static_cast<unsigned char>(kIsoOnly[k]);
    EXPECT_EQ(STR_maTableDecToPc[b], '#');
    EXPECT_EQ(STR_maTableDecToAscii[b], static_cast<unsigned char>(kIsoOnlyAscii[k]));
  }
  // The counts complete the proof. The listed letters are already known to be right, so if the
  // number of entries other than '#' agrees as well, no unlisted high byte is mapped.
  for (int b = 128; b < 256; ++b) {
    mapped[0] += STR_maTableDecToPc[b] != '#';
    mapped[1] += STR_maTablePcToDec[b] != '#';
    mapped[2] += STR_maTableDecToAscii[b] != '#';
    mapped[3] += STR_maTablePcToAscii[b] != '#';
  }
  EXPECT_EQ(mapped[0], 34);
  EXPECT_EQ(mapped[1], 35);           // 34 letters and 0xFF -> blank
  EXPECT_EQ(mapped[2], 34 - 3 + 23);  // Æ, ß, æ have no plain form
  EXPECT_EQ(mapped[3], 34 - 3 + 1);
  EXPECT_EQ(STR_maTablePcToDec[0xFF], ' ');
  EXPECT_EQ(STR_maTablePcToAscii[0xFF], ' ');
  EXPECT_EQ(STR_maTableDecToPc[0xFF], '#');
  EXPECT_EQ(STR_maTableDecToAscii[0xFF], '#');
  EXPECT_EQ(STR_maTableDecToPc[0xA0], '#');
}

TEST(StrConvert, Functions) {
  struct Case {
    const char* name;
    unsigned (*fn)(const char*, char*, int);
    const char* src;
    const char* out;
  } cases[] = {
      {"DecToPc e acute", STR_DecToPc, "\xE9", "\x82"},
      {"IsoToDos e acute", STR_IsoToDos, "caf\xE9", "caf\x82"},
      {"PcToDec", STR_PcToDec, "\x82t\x82", "\xE9t\xE9"},
      {"DosToIso", STR_DosToIso, "\x87\xFF", "\xE7 "},
      {"DecToAscii Meme", STR_DecToAscii, "M\xEAme", "Meme"},
      {"DecToAscii sharp s", STR_DecToAscii, "\xDF", "#"},
      {"DecToAscii capitals", STR_DecToAscii, "\xC0\xC9\xD8", "AEO"},
      {"PcToAscii", STR_PcToAscii, "\x82\x80\x98\xB0", "eCy#"},
      {"DecToPc without place", STR_DecToPc, "\xC0\xFF", "##"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char dst[16];
    EXPECT_EQ(c.fn(c.src, dst, sizeof dst), 0u);
    EXPECT_STREQ(dst, c.out);
  }
}

// The conversions need one byte more than the text and its terminator. Three characters pass with
// size 5; size 4 returns 321 although the whole text is written, and size 3 cuts it to two
// characters.
TEST(StrConvert, Budget) {
  struct Case {
    int size;
    unsigned rc;
    const char* out;  // null: nothing written
  } cases[] = {
      {5, 0, "\x82t\x82"}, {4, 321, "\x82t\x82"}, {3, 321, "\x82t"},
      {1, 321, ""},        {0, 321, nullptr},     {-2, 321, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char dst[8];
    std::memset(dst, 'X', sizeof dst);
    EXPECT_EQ(STR_IsoToDos("\xE9t\xE9", dst, c.size), c.rc);
    if (c.out != nullptr) {
      EXPECT_STREQ(dst, c.out);
    } else {
      EXPECT_EQ(dst[0], 'X');
    }
    // A size of -2 would index before the array, and for size 0 the first byte was checked just
    // above.
    if (c.size > 0) {
      EXPECT_EQ(dst[c.size], 'X');
    }
  }
  char dst[4];
  EXPECT_EQ(STR_DecToPc(nullptr, dst, 4), 18u);
  EXPECT_EQ(STR_DecToPc("a", nullptr, 4), 18u);
}

TEST(StrConvert, IsoToDosAndBackKeepsSharedLetters) {
  std::string all;
  for (const Pair& p : kPairs) all += static_cast<char>(p.iso);
  all += "plain ASCII 0123 ~";
  // Two bytes beyond the length is the smallest size that the conversions accept without 321.
  std::vector<char> dos(all.size() + 2);
  std::vector<char> back(all.size() + 2);
  ASSERT_EQ(STR_IsoToDos(all.c_str(), dos.data(), static_cast<int>(dos.size())), 0u);
  ASSERT_EQ(STR_DosToIso(dos.data(), back.data(), static_cast<int>(back.size())), 0u);
  EXPECT_EQ(std::string(back.data()), all);
}

}  // namespace
