// Time-stamp conversion: local time to milliseconds since the epoch.
#include "bridge/TimeStamps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Pins the time zone to UTC so that the expected values do not depend on the machine, then puts
// the caller's setting back.
class TimeStamps : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    ancien_ = tz != nullptr ? tz : "";
    // Tells an unset TZ from an empty one, which TearDown must restore differently.
    had_ = tz != nullptr;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", ancien_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string ancien_;
  bool had_ = false;
};

// Noon on 31 January 2004 UTC is 1075550400 s; suffix 250 makes 1075550400250 ms. Digits count up
// to the first other character, so "2x5" adds 2.
TEST_F(TimeStamps, Conversions) {
  struct Case {
    const char* stamp;
    double ms;
    const char* left;  // the caller's text afterwards
  } cases[] = {
      {"20040131_120000_250", 1075550400250.0, "20040131_120000"},
      {"20040131_120000.999", 1075550400999.0, "20040131_120000"},
      {"19700101_000000_001", 1.0, "19700101_000000"},
      {"20260704_235959_000", 1783209599000.0, "20260704_235959"},
      {"20040131_120000_2x5", 1075550400002.0, "20040131_120000"},
      {"20040131_120000_abc", 1075550400000.0, "20040131_120000"},
      {"abc", 0.0, "abc"},
      {"pas une date_123", 0.0, "pas une date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    // The function cuts the text in place, so it needs a writable copy.
    std::string texte = c.stamp;
    EXPECT_EQ(TScharTofloat(texte.data()), c.ms);
    EXPECT_STREQ(texte.c_str(), c.left);
  }
}

TEST_F(TimeStamps, LocalTimeIsUsed) {
  setenv("TZ", "CET-1", 1);  // one hour east of UTC, no daylight saving
  tzset();
  std::string texte = "20040131_120000_250";
  // Noon at UTC+1 is 11:00 UTC, hence 3600000 ms less than in the table.
  EXPECT_EQ(TScharTofloat(texte.data()), 1075546800250.0);
}

}  // namespace
