/*
 * Feeds short BDL texts to the reader and compares all it reports with lists of event strings,
 * then checks the output functions that write such text. In the reader tests a text goes to a file
 * or pipe, read_all calls BdlNext until it returns 0, and the callbacks and the results append to
 * one shared list, so their relative order is checked too. A result event holds the return code,
 * the fields or message, and the line number after "@". The writer tests check quoting, the memory
 * of the last value in each output field, and that written lines read back unchanged.
 */
#include "speechdata/bdl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "speechdata/temp_dir.h"

namespace {

using speechdata_test::TempDir;

// What a reader's callbacks saw, in order.
struct Seen {
  // Three forms share this list: "C[line]" from the comment callback, "I<n>[bytes]" from the
  // inline callback, and "<result> ... @<line number>" from read_all.
  std::vector<std::string> events;
};

void record_comment(Bdl* b) {
  static_cast<Seen*>(BdlGetPtUser(b))
      ->events.push_back("C[" + std::string(BdlGetInputLine(b)) + "]");
}

// Takes its target from the inline user pointer, which is separate from the one record_comment
// uses; read_all sets both to the same Seen.
int32_t record_inline(Bdl* b, const void* data, int32_t n) {
  // A null pointer must not reach the std::string constructor. It does arrive: a stream whose only
  // block has zero bytes gives "I0[(null)]", while an empty block after filled ones gives "I0[]".
  std::string text =
      data ? std::string(static_cast<const char*>(data), static_cast<size_t>(n)) : "(null)";
  static_cast<Seen*>(BdlGetInlinePtUser(b))
      ->events.push_back("I" + std::to_string(n) + "[" + text + "]");
  return 0;
}

// The fields of the current record: name=value, "(m)" when from meta.
std::string fields_of(Bdl* b) {
  std::string s;
  for (int32_t k = 0; k < BdlGetFieldsNum(b); ++k) {
    const char* v = BdlFieldValue(b, k);
    // Null means the field has no value in this record, so it is skipped. An empty value is not
    // null: "a=;" prints as " a=".
    if (!v) continue;
    s += std::string(" ") + BdlFieldName(b, k) + "=" + v + (BdlIsMetaValue(b, k) ? "(m)" : "");
  }
  return s;
}

// Reads the whole stream, one event per result (and per callback).
std::vector<std::string> read_all(Bdl* b, Seen& seen, bool withInline) {
  // The pointers and callbacks have to be in place before the first BdlNext, because comments and
  // inline blocks are reported from inside that call.
  BdlSetPtUser(b, &seen);
  BdlSetCommentCB(b, record_comment);
  if (withInline) {
    BdlSetInlinePtUser(b, &seen);
    BdlSetInlineCB(b, record_inline);
  }
  // The bound turns a reader that fails to reach 0 into a mismatch of the lists instead of a test
  // that hangs.
  for (int guard = 0; guard < 100; ++guard) {
    int32_t status = 0;
    // Cleared on each turn, so a message left from an earlier error cannot pass for a new one.
    char msg[BDL_MSG_MAX] = "";
    int32_t r = BdlNext(b, &status, msg);
    std::string ev = std::to_string(r);
    // The input line is taken after the read, when cut fields are gone from it: with "-[a] [b]", "
    // a=1; b=2;" still yields both values but shows as "| b=2;|".
    if (r == 1) ev += fields_of(b) + " |" + BdlGetInputLine(b) + "|";
    // No expected list contains "(status not set)", so an error that leaves status alone fails the
    // comparison.
    if (r == -1) ev += std::string(" ") + msg + (status == -1 ? "" : " (status not set)");
    seen.events.push_back(ev + " @" + std::to_string(BdlGetLineNum(b)));
    if (r == 0) break;
  }
  return seen.events;
}

struct BdlTest : ::testing::Test {
  TempDir dir;
  // Writes the text to a file, reads it to the end and returns the events. A null spec selects
  // free mode, where names need no declaration.
  std::vector<std::string> run(const char* spec, const std::string& text, int32_t maxLen = 10000,
                               bool withInline = false) {
    std::string p = dir.file("in.bdl");
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the reader opens it. Binary mode keeps CR LF as given.
    std::ofstream(p, std::ios::binary) << text;
    Bdl* b = BdlNewFromPath(p.c_str(), spec, maxLen);
    EXPECT_NE(b, nullptr);
    if (!b) return {};
    Seen seen;
    auto ev = read_all(b, seen, withInline);
    BdlFree(b);
    return ev;
  }
};

using Events = std::vector<std::string>;

// Each row is one small stream with its full event list. Fields outside the spec are parsed but
// not kept: "zz=3;" gives a record with no values, "1 |zz=3;|". A sticky value lasts until the
// next meta line changes it: after "!EXP: a=1;", a record with its own a=9 shows 9, and the one
// after it shows a=1(m) again.
TEST_F(BdlTest, LineTable) {
  struct Case {
    const char* name;
    // A bare name is required, brackets make it optional, "+" after the name lets meta lines set
    // it, and "-" in front cuts it from the input line.
    const char* spec;
    std::string text;
    // Ends with the "0 @n" event, where n is the number of the last line read.
    Events want;
  } cases[] = {
      {"comments and blank lines",
       "[a]",
       "\n   \n! hello\n!exp: a=1;\n! EXP: a=2;\n!INLx\n",
       {"C[]", "C[   ]", "C[! hello]", "C[!exp: a=1;]", "C[! EXP: a=2;]", "C[!INLx]", "0 @6"}},
      {"blanks around = and ;",
       "a [b]",
       "  a = 1 ;b=  x  ;\n",
       {"1 a=1 b=x |  a = 1 ;b=  x  ;| @1", "0 @1"}},
      {"empty value is present", "a", "a=;\n", {"1 a= |a=;| @1", "0 @1"}},
      {"quoted value",
       "[a]",
       "a=\"x;y \\\"z\\\" \\n\t\" ;\n",
       {"1 a=x;y \"z\" \\n\t |a=\"x;y \\\"z\\\" \\n\t\" ;| @1", "0 @1"}},
      {"quote ending in a backslash",
       "[a]",
       "a=\"x\\\" ;\n",
       {"-1 Line 1: unterminated quote in field 'a' @1", "0 @1"}},
      {"empty field",
       "[a]",
       "; a=1;\n",
       {"-1 Line 1: invalid empty field / unexpected ';' @1", "0 @1"}},
      {"= expected", "[a]", "b=2; a 1;\n", {"-1 Line 1: '=' expected after 'a' @1", "0 @1"}},
      {"text after a value",
       "[a]",
       "a=x y;\n",
       {"-1 Line 1: unexpected characters after value 'x' of field 'a' @1", "0 @1"}},
      {"text after a quoted value",
       "[a]",
       "a=\"x\" y;\n",
       {"-1 Line 1: unexpected characters after value 'x' of field 'a' @1", "0 @1"}},
      {"duplicate field",
       "[a]",
       "a=1; A=2;\nzz=3;\n",
       {"-1 Line 1: duplicate field 'A' @1", "1 |zz=3;| @2", "0 @2"}},
      {"missing required",
       "a [b]",
       "b=1;\n",
       {"-1 Line 1: missing required field 'a' (should be: a [b]) @1", "0 @1"}},
      {"case of names", "[Src]", "sRC=b.raw;\n", {"1 Src=b.raw |sRC=b.raw;| @1", "0 @1"}},
      {"CR LF", "[a]", "a=1;\r\n", {"1 a=1 |a=1;| @1", "0 @1"}},
      {"last line without LF", "[a]", "a=\"q\"", {"1 a=q |a=\"q\"| @1", "0 @1"}},
      {"unquoted last field without ;",
       "[a] [b]",
       "b=2; a=1\n",
       {"1 a=1 b=2 |b=2; a=1| @1", "0 @1"}},
      {"CR inside an unquoted value",
       "[a] [b]",
       "a=x\ry; b=2;\n",
       {"1 a=x\ry b=2 |a=x| @1", "0 @1"}},
      {"CR after a value inside the line",
       "[a] [b]",
       "a=x \rb=2;\n",
       {"-1 Line 1: unexpected characters after value 'x' of field 'a' @1", "0 @1"}},
      {"unquoted last field before CR LF", "[a]", "a=1\r\n", {"1 a=1 |a=1| @1", "0 @1"}},
      {"quoted value before the line end",
       "[a]",
       "a=\"q\"\n",
       {"-1 Line 1: unexpected characters after value 'q' of field 'a' @1", "0 @1"}},
      {"comment after fields", "[a]", "a=1; ! rest\n", {"1 a=1 |a=1; ! rest| @1", "0 @1"}},
      {"INL after fields is not honoured",
       "[a]",
       "a=1; !INL:3\nxyz\n",
       {"1 a=1 |a=1; !INL:3| @1", "-1 Line 2: '=' expected after 'xyz' @2", "0 @2"}},
      {"meta and sticky values",
       "[a+] [b] [c]",
       "!EXP: a=1; b=2;\nc=3;\na=9; c=4;\nc=5;\n",
       {"C[!EXP: a=1; b=2;]", "1 a=1(m) c=3 |c=3;| @2", "1 a=9 c=4 |a=9; c=4;| @3",
        "1 a=1(m) c=5 |c=5;| @4", "0 @4"}},
      {"meta mark after fields",
       "[a+] [b+]",
       "a=1; !EXP: b=2;\nx=0;\n",
       {"C[a=1; !EXP: b=2;]", "1 a=1(m) b=2(m) |x=0;| @2", "0 @2"}},
      {"meta mark then a name with !",
       "[!a+]",
       "!EXP: !a=1;\nx=0;\n",
       {"C[!EXP: !a=1;]", "1 !a=1(m) |x=0;| @2", "0 @2"}},
      {"meta line without fields", "[a+]", "!EXP:\n", {"C[!EXP:]", "0 @1"}},
      {"cut field first on its line",
       "-[a] [b]",
       "  a=1; b=2;\n",
       {"1 a=1 b=2 | b=2;| @1", "0 @1"}},
      {"cut field in the middle",
       "[a] -[b+] [c]",
       "a=1; b=2; c=3;\n",
       {"1 a=1 b=2 c=3 |a=1; c=3;| @1", "0 @1"}},
      {"cut meta fields only: no comment",
       "-[a+]",
       "!EXP: a=1;\nx=1;\n",
       {"1 a=1(m) |x=1;| @2", "0 @2"}},
      {"duplicate names in the field list",
       "a [A+]",
       "!EXP: a=5;\nx=1;\n",
       {"C[!EXP: a=5;]", "1 a=5(m) |x=1;| @2", "0 @2"}},
      {"free mode",
       nullptr,
       "!EXP: x=1; z=0;\ny=2;\nx=3; z=\"q r\";\n",
       {"C[!EXP: x=1; z=0;]", "1 y=2 x=1(m) z=0(m) |y=2;| @2", "1 x=3 z=q r |x=3; z=\"q r\";| @3",
        "0 @3"}},
      {"free mode meta update",
       nullptr,
       "!EXP: x=1;\n!EXP: X=2; x=4;\ny=2;\n",
       {"C[!EXP: x=1;]", "C[!EXP: X=2; x=4;]", "1 y=2 x=4(m) X=2(m) |y=2;| @3", "0 @3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.spec, c.text), c.want);
  }
}

TEST_F(BdlTest, TooLongLinesAndMetaStore) {
  // maxLen 20: lines of at most 18 characters with their line feed.
  std::string longLine(30, 'x');
  EXPECT_EQ(
      run("[a]", longLine + "\na=1;\n" + std::string(18, 'y') + "\n" + std::string(17, ' ') + "\n",
          20),
      (Events{"-1 Line 1: line too long (20) @1", "1 a=1 |a=1;| @2",
              "-1 Line 3: line too long (20) @3", "C[                 ]", "0 @4"}));
  // Stored values of all meta lines must fit 2 * maxLen bytes.
  EXPECT_EQ(
      run("[a+] [b+] [c+] [d+] [e+]",
          "!EXP:a=123456789;\n!EXP:b=123456789;\n!EXP:c=123456789;\n!EXP:d=123456789;\n"
          "!EXP:e=123456789;\nx=1;\n",
          20),
      (Events{"C[!EXP:a=123456789;]", "C[!EXP:b=123456789;]", "C[!EXP:c=123456789;]",
              "C[!EXP:d=123456789;]", "-1 Line 5: meta values too long (40) @5",
              "1 a=123456789(m) b=123456789(m) c=123456789(m) d=123456789(m) |x=1;| @6", "0 @6"}));
}

TEST_F(BdlTest, InlineBlocks) {
  // A block ends by its byte count, so the next marker follows "abcde" directly. The line feed
  // inside "x\ny" belongs to the data and is not counted: three marker lines give "2 @3", a single
  // result for the whole run of blocks.
  const std::string text = "!INL: 5\nabcde!INL:3\nx\ny!INL:0\na=1;\n";
  EXPECT_EQ(run("[a]", text, 10000, true),
            (Events{"I5[abcde]", "I3[x\ny]", "I0[]", "2 @3", "1 a=1 |a=1;| @4", "0 @4"}));
  // Without an inline callback the blocks are skipped.
  EXPECT_EQ(run("[a]", text), (Events{"1 a=1 |a=1;| @4", "0 @4"}));
  EXPECT_EQ(run("[a]", "!INL:0\n", 10000, true), (Events{"I0[(null)]", "2 @1", "0 @1"}));
  // The callback receives the three bytes that exist before the error is returned.
  EXPECT_EQ(run("[a]", "!INL:10\nabc", 10000, true),
            (Events{"I3[abc]", "-1 Line 1: inline block truncated (3 of 10 bytes) @1", "0 @1"}));
  EXPECT_EQ(run("[a]", "!INL:-4\na=1;\n", 10000, true),
            (Events{"-1 Line 1: invalid inline count (-4) @1", "1 a=1 |a=1;| @2", "0 @2"}));
}

TEST_F(BdlTest, InlineBlockSkippedOnAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text = "!INL:7\n!EXP:!\n!INL:0\nb=2;\n";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Without this close the reader would wait for more data instead of seeing the end of the
  // stream.
  close(fds[1]);
  FILE* in = fdopen(fds[0], "rb");
  Bdl* b = BdlNewFromStream(in, "[b]", 10000);
  ASSERT_NE(b, nullptr);
  Seen seen;
  EXPECT_EQ(read_all(b, seen, false), (Events{"1 b=2 |b=2;| @3", "0 @3"}));
  BdlFree(b);  // not owned: still open
  fclose(in);
}

TEST(BdlCreate, FailuresAndAccessors) {
  // Creation parses only the field list and no record is read here, so stdin serves as a stream
  // that is not consumed.
  EXPECT_EQ(BdlNewFromStream(stdin, "  \t\n", 100), nullptr);
  EXPECT_EQ(BdlNewFromStream(stdin, "a [b", 100), nullptr);
  EXPECT_EQ(BdlNewFromStream(stdin, "-[b", 100), nullptr);
  EXPECT_EQ(BdlNewFromPath("/nonexistent/x.bdl", "a", 100), nullptr);
  Bdl* b = BdlNewFromStream(stdin, "a [b+] -c [-d] [e+]", 100);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(BdlGetFieldsNum(b), 5);
  EXPECT_EQ(BdlFieldIndex(b, "B"), 1);
  // Inside brackets "-" is part of the name, so the field is called "-d"; in front of a name or
  // bracket it is the cut mark, as for c.
  EXPECT_EQ(BdlFieldIndex(b, "-d"), 3);
  EXPECT_EQ(BdlFieldIndex(b, "zz"), -1);
  EXPECT_EQ(b->flags[0], BDL_FIELD_REQUIRED);
  EXPECT_EQ(b->flags[1], BDL_FIELD_STICKY);
  EXPECT_EQ(b->flags[2], BDL_FIELD_REQUIRED | BDL_FIELD_CUT);
  EXPECT_EQ(b->flags[4], BDL_FIELD_STICKY);
  // Valid indexes are 0 to 4. Outside them the accessors give null or 0 instead of reading past
  // the table.
  EXPECT_EQ(BdlFieldName(b, 5), nullptr);
  EXPECT_EQ(BdlFieldValue(b, -1), nullptr);
  EXPECT_EQ(BdlIsMetaValue(b, 9), 0);
  EXPECT_EQ(BdlGetLineNum(nullptr), -1);
  BdlFree(b);
  BdlFree(nullptr);
  BdlSetPtUser(nullptr, nullptr);
  BdlSetCommentCB(nullptr, nullptr);
}

// Ten meta names fill a table of ten, and "own" is the eleventh, so the table doubles once. The
// record lists its own field before the meta values.
TEST_F(BdlTest, FreeModeTableGrowthIsReported) {
  std::string text = "!EXP:";
  for (int i = 0; i < 10; ++i) text += " m" + std::to_string(i) + "=" + std::to_string(i) + ";";
  text += "\nown=1;\n";
  testing::internal::CaptureStderr();
  Events ev = run(nullptr, text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " (realloc maxfnum: 10 -> 20\n");
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[1].substr(0, 21), "1 own=1 m0=0(m) m1=1(");
}

TEST(BdlCompare, Mystricmp) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"abc", "ABC", true},    {"Src", "sRc", true}, {"abc", "abd", false},
               {"ab", "abc", false},    {"abc", "ab", false}, {"", "", true},
               {"\xe9", "\xc9", false}, {"[", "{", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(mystricmp(c.a, c.b) == 0, c.equal);
  }
}

TEST(BdlOut, NeedsQuotesAndEscape) {
  struct Case {
    const char* text;
    int needs;
  } cases[] = {{"", 0},     {"abc019", 0}, {"a b", 1}, {"a\tb", 1}, {"a;b", 1},
               {"a\"b", 1}, {"a\rb", 1},   {"a\n", 1}, {"a\\b", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BdlValueNeedsQuotes(c.text), c.needs);
  }
  char buf[10];
  // The fill shows which bytes each call writes.
  memset(buf, 'X', sizeof buf);
  EXPECT_EQ(BdlValueEscapeDoubleQuotes("abc", buf, 10), 0);
  EXPECT_EQ(std::string(buf, 6), std::string("\"abc\"\0", 6));
  memset(buf, 'X', sizeof buf);
  // Seven letters and two quotes take nine bytes. The call returns 9 and leaves the tenth byte as
  // it was, so the result has no terminator here and is compared by length; one letter fewer gives
  // 0 and a terminated string.
  EXPECT_EQ(BdlValueEscapeDoubleQuotes("abcdefg", buf, 10), 9);
  EXPECT_EQ(std::string(buf, 10), "\"abcdefg\"X");
  memset(buf, 'X', sizeof buf);
  EXPECT_EQ(BdlValueEscapeDoubleQuotes("abcdef", buf, 10), 0);
  EXPECT_EQ(std::string(buf), "\"abcdef\"");
  EXPECT_EQ(BdlValueEscapeDoubleQuotes("a\"b", buf, 10), 0);
  EXPECT_STREQ(buf, "\"a\\\"b\"");
}

// Values written with the output functions read back as they were.
TEST_F(BdlTest, QuotedValuesRoundTrip) {
  const char* values[] = {"x y",         "a;b", "say \"hi\"", "tab\there",
                          "back\\slash", "\"",  "cr\r",       "plain"};
  BdlOutField* f = BdlOut_FieldAlloc("v");
  ASSERT_NE(f, nullptr);
  std::string text;
  // The output field remembers its last value and writes only changes, so neighbouring values must
  // differ; a repeat would return 0 and fail the check on n.
  for (const char* v : values) {
    char line[200];
    int n = BdlOut_GetChange(line, f, v, static_cast<BdlOutField*>(nullptr));
    ASSERT_GT(n, 0);
    text += std::string(line, static_cast<size_t>(n)) + "\n";
  }
  BdlOut_FieldFree(f);
  std::string p = dir.file("rt.bdl");
  std::ofstream(p, std::ios::binary) << text;
  Bdl* b = BdlNewFromPath(p.c_str(), "v", 10000);
  ASSERT_NE(b, nullptr);
  for (const char* v : values) {
    SCOPED_TRACE(v);
    int32_t status = 0;
    char msg[BDL_MSG_MAX] = "";
    ASSERT_EQ(BdlNext(b, &status, msg), 1) << msg;
    EXPECT_STREQ(BdlFieldValue(b, 0), v);
  }
  BdlFree(b);
}

TEST(BdlOut, GetChangeWritesChangedFieldsOnly) {
  BdlOutField* a = BdlOut_FieldAlloc("Sol");
  BdlOutField* d = BdlOut_FieldAlloc("Dec");
  BdlOutField* e = BdlOut_FieldAlloc("Empty");
  char out[200];
  // Each field is written as " name=value ;" and the return value is the length without the
  // terminator. The field with an empty value is left out even on this first call.
  int n =
      BdlOut_GetChange(out, a, "1", d, "roquer pose", e, "", static_cast<BdlOutField*>(nullptr));
  EXPECT_EQ(std::string(out), " Sol=1 ; Dec=\"roquer pose\" ;");
  EXPECT_EQ(n, static_cast<int>(strlen(out)));
  // With nothing changed the call returns 0 and does not touch the buffer, not even to end it.
  memset(out, 'X', sizeof out);
  EXPECT_EQ(
      BdlOut_GetChange(out, a, "1", d, "roquer pose", e, "", static_cast<BdlOutField*>(nullptr)),
      0);
  EXPECT_EQ(out[0], 'X');
  n = BdlOut_GetChange(out, a, "2", d, "roquer pose", static_cast<BdlOutField*>(nullptr));
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), " Sol=2 ;");
  // A value too long to remember is written every time.
  std::string big(1500, 'b');
  std::vector<char> wide(4000);
  // The seven extra characters are " Sol=" and " ;".
  EXPECT_EQ(BdlOut_GetChange(wide.data(), a, big.c_str(), static_cast<BdlOutField*>(nullptr)),
            1500 + 7);
  EXPECT_EQ(BdlOut_GetChange(wide.data(), a, big.c_str(), static_cast<BdlOutField*>(nullptr)),
            1500 + 7);
  EXPECT_EQ(BdlOut_FieldFree(a), 0);
  BdlOut_FieldFree(d);
  BdlOut_FieldFree(e);
  EXPECT_EQ(BdlOut_FieldFree(nullptr), 0);
}

TEST_F(BdlTest, HeaderLines) {
  std::string p = dir.file("h.txt");
  FILE* out = fopen(p.c_str(), "w");
  const char* argv[] = {"a", "b", "c"};
  BdlOut_PrintCmd(out, "4.1 Juin 2004", 3, argv);
  BdlOut_PrintCmd(nullptr, "x", 3, argv);
  fclose(out);
  std::ifstream in(p);
  // The first line has 25 characters and a line feed, so the second starts at offset 26 below;
  // taking size() - 27 characters drops its line feed.
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(std::regex_match(
      all, std::regex("! a Version 4\\.1 Juin 2004\n!CMD: @\\d{8}_\\d{6}  a   b   c\n")))
      << all;
  // Both are comment lines for the reader.
  EXPECT_EQ(run("[a]", all), (Events{"C[! a Version 4.1 Juin 2004]",
                                     "C[" + all.substr(26, all.size() - 27) + "]", "0 @2"}));
}

}  // namespace

namespace {

// Messages never pass BDL_MSG_MAX bytes, whatever the length of the value.
TEST_F(BdlTest, MessagesAreBounded) {
  std::string value(5000, 'v');
  Events ev = run("[a] [b]", "a=" + value + " x;\nb=" + value + "\n");
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].substr(0, 54), "-1 Line 1: unexpected characters after value 'vvvvvvvv");
  // The value is what gets shortened: the field name after it must survive.
  EXPECT_NE(ev[0].find("' of field 'a' @1"), std::string::npos);
  EXPECT_LT(ev[0].size(), static_cast<size_t>(BDL_MSG_MAX));
  // The value appears twice in the event, as the field and in the input line, hence 5000 two
  // times.
  EXPECT_EQ(ev[1].size(), 5000 + std::string("1 b= |b=| @2").size() + 5000);
}

}  // namespace

// The remove-meta flag keeps meta lines from the comment callback and changes
// nothing else: their values still reach the records.
TEST_F(BdlTest, RemoveMetaKeepsMetaLinesFromTheCommentCallback) {
  const std::string text = "!EXP: a=1;\n! plain comment\nb=2;\n";
  std::string p = dir.file("meta.bdl");
  std::ofstream(p, std::ios::binary) << text;
  auto events = [&](int32_t flag) {
    Bdl* b = BdlNewFromPath(p.c_str(), "[a+] b", 10000);
    EXPECT_NE(b, nullptr);
    if (!b) return Events{};
    // Set before reading starts, since the meta line is the first one in the file.
    BdlSetRemoveMeta(b, flag);
    Seen seen;
    auto ev = read_all(b, seen, false);
    BdlFree(b);
    return ev;
  };
  EXPECT_EQ(events(0),
            (Events{"C[!EXP: a=1;]", "C[! plain comment]", "1 a=1(m) b=2 |b=2;| @3", "0 @3"}));
  EXPECT_EQ(events(1), (Events{"C[! plain comment]", "1 a=1(m) b=2 |b=2;| @3", "0 @3"}));
}
