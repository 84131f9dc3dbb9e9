/*
 * Checks time records with fixed durations, null pointers and one live measurement. The fixed
 * durations are added to a small start record, and TIM_GetDiff must give them back as numbers and
 * as texts. The live test takes a start, burns processor time, takes an end and checks the
 * difference against wide bounds.
 */
#include "toolkit/tim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

// A text begins at the largest unit that isn't zero and shows the smaller ones even at zero: 60000
// ms gives " 1mn  0s   0ms". A negative duration shows just the remainder in its last unit:
// -200000 s leaves -20 after division by 60.
TEST(TimGetDiff, DurationTexts) {
  struct Case {
    const char* name;
    int32_t procMs;
    int32_t wallSec;
    const char* procText;
    const char* wallText;
  } cases[] = {
      {"hours", 3723004, 3723, " 1h  2mn  3s   4ms", " 1h  2mn  3s"},
      {"days", 90061000 + 5, 90061, "1j  1h  1mn  1s   5ms", "1j  1h  1mn  1s"},
      {"milliseconds only", 42, 0, " 42ms", " 0s"},
      {"zero", 0, 0, "  0ms", " 0s"},
      {"seconds", 1500, 2, " 1s 500ms", " 2s"},
      {"minutes", 61001, 61, " 1mn  1s   1ms", " 1mn  1s"},
      {"whole minute", 60000, 60, " 1mn  0s   0ms", " 1mn  0s"},
      {"negative", -5, -3, " -5ms", "-3s"},
      {"large negative", -2000005, -200000, " -5ms", "-20s"},
      {"many days", 2147483647, 2147483647, "24j 20h 31mn 23s 647ms", "24855j  3h 14mn  7s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimRecord start{};
    TimRecord end{};
    start.procMs = 1000;
    start.wallSec = 100;
    // The sum is formed unsigned because 1000 + 2147483647 overflows a signed 32-bit integer.
    end.procMs =
        static_cast<int32_t>(static_cast<uint32_t>(start.procMs) + static_cast<uint32_t>(c.procMs));
    end.wallSec = static_cast<int32_t>(static_cast<uint32_t>(start.wallSec) +
                                       static_cast<uint32_t>(c.wallSec));
    TimRecord diff;
    std::memset(&diff, 'X', sizeof diff);
    ASSERT_EQ(TIM_GetDiff(&diff, &start, &end), 0u);
    EXPECT_EQ(diff.procMs, c.procMs);
    EXPECT_EQ(diff.wallSec, c.wallSec);
    EXPECT_STREQ(diff.procText, c.procText);
    EXPECT_STREQ(diff.wallText, c.wallText);
  }
}

TEST(TimGetDiff, NullPointers) {
  TimRecord r{};
  EXPECT_EQ(TIM_GetDiff(nullptr, &r, &r), 18u);
  EXPECT_EQ(TIM_GetDiff(&r, nullptr, &r), 18u);
  EXPECT_EQ(TIM_GetDiff(&r, &r, nullptr), 18u);
  EXPECT_EQ(TIM_GetTime(nullptr), 18u);
}

TEST(TimGetTime, ReadsProcessorAndCalendarTime) {
  TimRecord start;
  std::memset(&start, 'X', sizeof start);
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(TIM_GetTime(&start), 0u);
  EXPECT_STREQ(start.procText, "");
  EXPECT_STREQ(start.wallText, "");
  EXPECT_GE(start.wallSec, static_cast<int32_t>(before));
  EXPECT_LE(start.wallSec, static_cast<int32_t>(std::time(nullptr)));
  EXPECT_GE(start.procMs, 0);
  // One value holds whole seconds and the other fractions, so they may differ by about a second.
  EXPECT_NEAR(start.wallMs / 1000.0, static_cast<double>(start.wallSec), 1.5);

  // Burn about 60 ms of processor time.
  const std::clock_t until = std::clock() + CLOCKS_PER_SEC * 6 / 100;
  // The volatile accesses keep the compiler from removing the additions.
  volatile unsigned sink = 0;
  while (std::clock() < until) sink = sink + 1;

  TimRecord end;
  ASSERT_EQ(TIM_GetTime(&end), 0u);
  TimRecord diff;
  ASSERT_EQ(TIM_GetDiff(&diff, &start, &end), 0u);
  EXPECT_GE(diff.procMs, 40);
  EXPECT_LT(diff.procMs, 5000);
  EXPECT_GE(diff.wallSec, 0);
  EXPECT_LE(diff.wallSec, 6);
  EXPECT_GT(diff.wallMs, 40.0);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%3dms", diff.procMs);
  // From 1000 ms on, the text begins with seconds and the expected form above no longer applies.
  if (diff.procMs < 1000) {
    EXPECT_STREQ(diff.procText, expected);
  }
}

}  // namespace
