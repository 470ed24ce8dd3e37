#include "platform/time_zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "support/scoped_env.h"

namespace gallery::platform {
namespace {

// Sets TZ for one test and puts the old value back.
class TimeZoneTest : public ::testing::Test {
 protected:
  // Zone names need the tzdata files: without one, glibc silently uses UTC
  // and the expectations would fail (or pass) for the wrong reason. POSIX
  // rule texts (with "," or "<") need no file.
  ::testing::AssertionResult use_zone(const std::string& zone) {
    bool rule_text = zone.find_first_of(",<") != std::string::npos;
    struct stat st;
    if (!rule_text && zone != "UTC" && stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) != 0)
      return ::testing::AssertionFailure()
             << "tzdata has no zone file for " << zone << " (install the tzdata package)";
    tz_.set(zone.c_str());
    return ::testing::AssertionSuccess();
  }

  gallery_test::ScopedEnv tz_{"TZ"};
};

TEST_F(TimeZoneTest, BiasIsStandardTimeMinutesWestOfUtc) {
  struct Case {
    const char* zone;
    int bias;
  } cases[] = {
      {"UTC", 0},
      {"America/New_York", 300},
      {"Asia/Shanghai", -480},
      {"Europe/Berlin", -60},
      {"Australia/Adelaide", -570},
      {"<+0545>-5:45", -345},
      // Daylight saving all year: the offset in force is -240, the bias stays 300.
      {"EST5EDT,0/0,J365/25", 300},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(use_zone(c.zone));
    EXPECT_EQ(time_zone_bias_minutes(), c.bias) << c.zone;
  }
}

TEST_F(TimeZoneTest, LocalTimeFollowsZoneAndUtcDoesNot) {
  const time_t noon_utc = 1719835200;  // 2024-07-01 12:00:00 UTC, summer in the north
  struct Case {
    const char* zone;
    int day, hour, minute, isdst;
  } cases[] = {
      {"UTC", 1, 12, 0, 0},
      {"Europe/Berlin", 1, 14, 0, 1},
      {"America/New_York", 1, 8, 0, 1},
      {"Asia/Shanghai", 1, 20, 0, 0},
      {"Australia/Adelaide", 1, 21, 30, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(use_zone(c.zone));
    std::tm local{};
    ASSERT_TRUE(local_time(noon_utc, &local)) << c.zone;
    EXPECT_EQ(local.tm_year, 124) << c.zone;
    EXPECT_EQ(local.tm_mon, 6) << c.zone;
    EXPECT_EQ(local.tm_mday, c.day) << c.zone;
    EXPECT_EQ(local.tm_hour, c.hour) << c.zone;
    EXPECT_EQ(local.tm_min, c.minute) << c.zone;
    EXPECT_EQ(local.tm_isdst > 0, c.isdst == 1) << c.zone;
    std::tm utc{};
    ASSERT_TRUE(utc_time(noon_utc, &utc));
    EXPECT_EQ(utc.tm_hour, 12) << c.zone;
    EXPECT_EQ(utc.tm_mday, 1) << c.zone;
  }
  // Adelaide crosses midnight: 2024-07-01 20:00 UTC is 05:30 on the 2nd.
  ASSERT_TRUE(use_zone("Australia/Adelaide"));
  std::tm late{};
  ASSERT_TRUE(local_time(noon_utc + 8 * 3600, &late));
  EXPECT_EQ(late.tm_mday, 2);
  EXPECT_EQ(late.tm_hour, 5);
  EXPECT_EQ(late.tm_min, 30);
}

TEST_F(TimeZoneTest, MakeUtcTimeReadsFieldsAsUtcBeforeAndAfter1970) {
  ASSERT_TRUE(use_zone("Asia/Shanghai"));  // must not shift the result
  struct Case {
    int year, month, day, hour, minute, second;
    int64_t expected;
  } cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {2024, 2, 29, 0, 0, 0, 1709164800},
      {2024, 7, 1, 12, 0, 0, 1719835200},
      {2023, 13, 1, 0, 0, 0, 1704067200},  // month 13: January 2024
      {2024, 3, 0, 0, 0, 0, 1709164800},   // day 0: the last of February
      {3000, 12, 31, 23, 59, 59, 32535215999},
      {3001, 1, 1, 0, 0, 0, -1},
      // Before 1970 the days are real days, negative times.
      {1969, 12, 31, 0, 0, 0, -86400},
      {1965, 3, 1, 0, 0, 0, -152668800},
      {1965, 0, 31, 0, 0, 0, -157852800},  // month 0: 31 December 1964
      {1900, 1, 1, 0, 0, 0, -2208988800},
      {1, 1, 1, 0, 0, 0, -62135596800},
      {0, 12, 31, 23, 59, 59, -1},  // before the first year
      {-30000, 1, 1, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    std::tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    fields.tm_isdst = 1;  // ignored
    EXPECT_EQ(make_utc_time(fields), c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST_F(TimeZoneTest, LocalClockIsTheLocalDateAndTimeNow) {
  ASSERT_TRUE(use_zone("Asia/Shanghai"));  // UTC+8 all year
  time_t before = time(nullptr);
  LocalClock clock = local_clock_now();
  time_t after = time(nullptr);
  ASSERT_GE(clock.month, 1);
  ASSERT_LE(clock.month, 12);
  std::tm fields{};
  fields.tm_year = clock.year - 1900;
  fields.tm_mon = clock.month - 1;
  fields.tm_mday = clock.day;
  fields.tm_hour = clock.hour;
  fields.tm_min = clock.minute;
  fields.tm_sec = clock.second;
  int64_t utc = make_utc_time(fields) - 8 * 3600;
  EXPECT_GE(utc, static_cast<int64_t>(before));
  EXPECT_LE(utc, static_cast<int64_t>(after));
}

}  // namespace
}  // namespace gallery::platform
