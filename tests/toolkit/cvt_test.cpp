/*
 * Drives four text-to-number converters through tables of input text, expected return code and
 * expected stored value. Every table loop presets the result to 1234, so a row expecting 0 also
 * proves that the converter stored something, even on a fault. In these tables 257 (integers) and
 * 258 (floating types) go with text that is not wholly a number, 259 and 260 with values out of
 * range. The last two tests cover a stale errno and null arguments.
 */
#include "toolkit/cvt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

namespace {

// An out-of-range value keeps its low 16 bits after being held to 32 bits. For "99999a", 99999 -
// 65536 = 34463, which as a short is -31073, and the range code wins over the trailing letter.
// "2147483648" is first held to 2147483647, whose low 16 bits are all ones, hence -1.
TEST(CvtStringToShort, Cases) {
  struct Case {
    const char* text;
    unsigned rc;
    short value;
  } cases[] = {
      {"32767", 0, 32767},
      {"32768", 259, -32768},
      {"-32768", 0, -32768},
      {"-32769", 259, 32767},
      {"65537", 259, 1},
      {" 12 ", 0, 12},
      {"+7", 0, 7},
      {"12a", 257, 12},
      {"", 0, 0},
      {"   ", 0, 0},
      {"x", 257, 0},
      {"99999a", 259, -31073},
      {"2147483648", 259, -1},
      {"-99999999999", 259, 0},
      {"\t-3\n", 0, -3},
      {"0x10", 257, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    short v = 1234;
    EXPECT_EQ(CVT_StringToShort(c.text, &v), c.rc);
    EXPECT_EQ(v, c.value);
  }
}

// Unlike the short case, an out-of-range number stops at the nearer limit instead of wrapping.
TEST(CvtStringToLong, Cases) {
  struct Case {
    const char* text;
    unsigned rc;
    long value;
  } cases[] = {
      {" 12 ", 0, 12},
      {"12a", 257, 12},
      {"", 0, 0},
      {"2147483647", 0, 2147483647L},
      {"-2147483648", 0, -2147483647L - 1},
      {"2147483648", 259, 2147483647L},  // held to 32 bits even with a 64-bit long
      {"-2147483649", 259, -2147483647L - 1},
      {"99999999999999999999", 259, 2147483647L},
      {"2147483648x", 259, 2147483647L},  // range is judged before trailing characters
      {"1 2", 257, 1},
      {"- 5", 257, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    long v = 1234;
    EXPECT_EQ(CVT_StringToLong(c.text, &v), c.rc);
    EXPECT_EQ(v, c.value);
  }
}

// The accepted range is narrower than float itself: 2e38 is refused although float can hold it,
// and the value is still stored. Zero is exempt from the lower bound.
TEST(CvtStringToFloat, Cases) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    unsigned rc;
    float value;
  } cases[] = {
      {"1e38", 0, 1e38f},     {"1.7e38", 0, 1.7e38f}, {"2e38", 260, 2e38f},  {"-2e38", 260, -2e38f},
      {"1e-39", 260, 1e-39f}, {"3e-39", 0, 3e-39f},   {"0", 0, 0.0f},        {"0.0", 0, 0.0f},
      {"1e400", 260, inf},    {"1e300", 260, inf},    {"-1e300", 260, -inf}, {" 2.5 ", 0, 2.5f},
      {"1.5x", 258, 1.5f},    {"", 0, 0.0f},          {"abc", 258, 0.0f},    {"1e38 1", 258, 1e38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float v = 1234.0f;
    EXPECT_EQ(CVT_StringToFloat(c.text, &v), c.rc);
    EXPECT_EQ(v, c.value);
  }
  float v = 0.0f;
  EXPECT_EQ(CVT_StringToFloat("nan", &v), 0u);  // not a number passes both bounds
  EXPECT_TRUE(std::isnan(v));
}

TEST(CvtStringToDouble, Cases) {
  struct Case {
    const char* text;
    unsigned rc;
    double value;
  } cases[] = {
      {"1e-300", 0, 1e-300},
      {"1.5x", 258, 1.5},
      {"2e38", 0, 2e38},
      {"1e400", 260, HUGE_VAL},
      {"-1e400", 260, -HUGE_VAL},
      {"\t-0.25\n", 0, -0.25},
      {"", 0, 0.0},
      {".", 258, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v = 1234.0;
    EXPECT_EQ(CVT_StringToDouble(c.text, &v), c.rc);
    EXPECT_EQ(v, c.value);
  }
}

// The C library sets errno on a range fault but does not clear it on success, so a leftover ERANGE
// must not spoil a good conversion.
TEST(Cvt, EarlierRangeFaultDoesNotCount) {
  errno = ERANGE;
  long l = 0;
  EXPECT_EQ(CVT_StringToLong("5", &l), 0u);
  errno = ERANGE;
  short s = 0;
  EXPECT_EQ(CVT_StringToShort("5", &s), 0u);
  errno = ERANGE;
  float f = 0;
  EXPECT_EQ(CVT_StringToFloat("5", &f), 0u);
  errno = ERANGE;
  double d = 0;
  EXPECT_EQ(CVT_StringToDouble("5", &d), 0u);
}

TEST(Cvt, NullPointers) {
  short s;
  long l;
  float f;
  double d;
  EXPECT_EQ(CVT_StringToShort(nullptr, &s), 18u);
  EXPECT_EQ(CVT_StringToShort("1", nullptr), 18u);
  EXPECT_EQ(CVT_StringToLong(nullptr, &l), 18u);
  EXPECT_EQ(CVT_StringToLong("1", nullptr), 18u);
  EXPECT_EQ(CVT_StringToFloat(nullptr, &f), 18u);
  EXPECT_EQ(CVT_StringToFloat("1", nullptr), 18u);
  EXPECT_EQ(CVT_StringToDouble(nullptr, &d), 18u);
  EXPECT_EQ(CVT_StringToDouble("1", nullptr), 18u);
}

}  // namespace
