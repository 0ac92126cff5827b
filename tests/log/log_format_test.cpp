/*
 * Pins the text forms the log uses for times, file and folder names, numbers and durations, each
 * against fixed values. Local time depends on the process-wide TZ variable, so every test that
 * formats or shifts a time selects its zone first and does not count on the one an earlier test
 * left behind.
 */
#include "log/log_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace tavrin::log {
namespace {

using namespace std::chrono;

// 2025-03-14 09:26:53 UTC
const TimePoint kBase = system_clock::from_time_t(1741944413);

// The C library has to be told to read TZ again after it changes, hence the second call. The zone
// stays in force until the next call.
void useZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

TEST(LogFormat, TimestampsCarryTrimmedFractionAndZoneOffset) {
  struct Case {
    const char* zone;
    nanoseconds extra;
    const char* expected;
  };
  // The sign in a TZ string counts westward, the reverse of the printed offset: "CET-1" is one
  // hour ahead of UTC and prints +01:00. Trailing zeros of the fraction are dropped, so 123456700
  // ns prints as .1234567 and a whole second has no point at all.
  const Case cases[] = {
      {"UTC0", 0ns, "2025-03-14T09:26:53Z"},
      {"UTC0", 500ms, "2025-03-14T09:26:53.5Z"},
      {"UTC0", 123456700ns, "2025-03-14T09:26:53.1234567Z"},
      {"UTC0", 1ns, "2025-03-14T09:26:53.000000001Z"},
      {"CET-1", 123456700ns, "2025-03-14T10:26:53.1234567+01:00"},
      {"EST+5", 0ns, "2025-03-14T04:26:53-05:00"},
      {"IST-5:30", 10ms, "2025-03-14T14:56:53.01+05:30"},
  };
  for (const Case& c : cases) {
    useZone(c.zone);
    EXPECT_EQ(formatTimestamp(kBase + c.extra), c.expected) << c.zone;
  }
}

TEST(LogFormat, NamesUseLocalTimeZeroPadded) {
  useZone("CET-1");
  TimePoint t = system_clock::from_time_t(1704070861);  // 2024-01-01 01:01:01 UTC
  EXPECT_EQ(sessionName(t), "2024-01-01_02-01-01");
  EXPECT_EQ(dayFolderName(t), "2024-01-01");
  EXPECT_EQ(archiveStamp(t), "20240101T020101");
  // 01:01:01 UTC is 20:01:01 of the evening before in this zone.
  useZone("EST+5");
  EXPECT_EQ(dayFolderName(t), "2023-12-31");  // the local date, not the UTC one
}

TEST(LogFormat, DaysBeforeKeepsTheWallClockAcrossSummerTime) {
  // Summer time starts on the last Sunday of March, here the 30th, which lies between the two
  // dates below.
  useZone("CET-1CEST,M3.5.0,M10.5.0/3");
  TimePoint afterChange =
      system_clock::from_time_t(1743580800);      // 2025-04-02 08:00 UTC, 10:00 CEST
  TimePoint before = daysBefore(afterChange, 7);  // 2025-03-26 10:00 CET
  // The clock went forward in between, so seven calendar days are 167 hours. Subtracting a flat
  // 168 would land on 09:00.
  EXPECT_EQ(afterChange - before, hours(7 * 24 - 1));
  EXPECT_EQ(daysBefore(afterChange + 250ms, 7), before + 250ms);
}

TEST(LogFormat, ShortestFloatMatchesTheJsonNumberForm) {
  struct Case {
    double value;
    const char* expected;
  };
  // Plain digits run from 1e-6 up to below 1e21. Beyond either end the exponent form is used,
  // without padding zeros in the exponent.
  const Case cases[] = {
      {0, "0"},
      {5, "5"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {12.345678, "12.345678"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1234567.0000001, "1234567.0000001"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatShortestFloat(c.value), c.expected) << c.value;
}

TEST(LogFormat, SpansReadAsHoursMinutesSeconds) {
  struct Case {
    nanoseconds span;
    const char* expected;
  };
  // Hours do not roll over into days. Units above the largest non-zero one are left out, but a
  // zero below it is kept, as in 1h0m5s. A span under one second changes its unit, so 250 ms is
  // not written as 0.25s.
  const Case cases[] = {
      {hours(170) + minutes(3) + milliseconds(4500), "170h3m4.5s"},
      {hours(192), "192h0m0s"},
      {hours(1) + seconds(5), "1h0m5s"},
      {minutes(2) + nanoseconds(1), "2m0.000000001s"},
      {seconds(59), "59s"},
      {milliseconds(1500), "1.5s"},
      {milliseconds(250), "250ms"},
      {nanoseconds(0), "0s"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatSpan(c.span), c.expected) << c.expected;
}

}  // namespace
}  // namespace tavrin::log
