/*
 * Formats times, durations and floating-point numbers as text for the log. The calendar functions
 * all start from localTime, which splits a time point into local calendar fields and a nanosecond
 * remainder, so their results follow the process's time zone. The number and duration formatters
 * use integer arithmetic or to_chars and do not depend on the zone.
 */
#include "log/log_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace tavrin::log {
namespace {

struct LocalTime {
  std::tm tm{};
  long nanos = 0;
};

LocalTime localTime(TimePoint t) {
  using namespace std::chrono;
  auto since = t.time_since_epoch();
  // floor rounds towards the past, so the remainder is never negative even before 1970: -0.25 s
  // becomes second -1 plus 750000000 ns.
  auto secs = floor<seconds>(since);
  LocalTime out;
  out.nanos = static_cast<long>(duration_cast<nanoseconds>(since - secs).count());
  std::time_t tt = static_cast<std::time_t>(secs.count());
  localtime_r(&tt, &out.tm);
  return out;
}

// Nine-digit fraction with trailing zeros dropped, the point too when nothing is left.
std::string fraction(long nanos) {
  if (nanos == 0) return "";
  char buf[16];
  // Padding to nine digits keeps the place value: 50000000 ns gives ".050000000", then ".05" once
  // the zeros are trimmed.
  std::snprintf(buf, sizeof buf, ".%09ld", nanos);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  return s;
}

}  // namespace

std::string formatTimestamp(TimePoint t) {
  LocalTime lt = localTime(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", lt.tm.tm_year + 1900,
                lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
  std::string out = buf + fraction(lt.nanos);
  long offset = lt.tm.tm_gmtoff;
  if (offset == 0) return out + "Z";
  char sign = offset < 0 ? '-' : '+';
  // The sign is already taken, so the division works on the magnitude: an offset of -12600 s is
  // 210 minutes and prints as "-03:30".
  long minutes = std::labs(offset) / 60;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, minutes / 60, minutes % 60);
  return out + buf;
}

std::string sessionName(TimePoint t) {
  LocalTime lt = localTime(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d-%02d-%02d", lt.tm.tm_year + 1900,
                lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
  return buf;
}

std::string dayFolderName(TimePoint t) {
  LocalTime lt = localTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", lt.tm.tm_year + 1900, lt.tm.tm_mon + 1,
                lt.tm.tm_mday);
  return buf;
}

std::string archiveStamp(TimePoint t) {
  LocalTime lt = localTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", lt.tm.tm_year + 1900,
                lt.tm.tm_mon + 1, lt.tm.tm_mday, lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
  return buf;
}

TimePoint daysBefore(TimePoint t, int days) {
  using namespace std::chrono;
  LocalTime lt = localTime(t);
  // The day may drop to zero or below; mktime normalises it, so 1 March less one day is day 0 of
  // March, the last of February. Counting calendar days keeps the local clock time where the zone
  // allows it, which subtracting 24-hour blocks would not.
  lt.tm.tm_mday -= days;
  lt.tm.tm_isdst = -1;  // let the zone rules decide across a summer-time change
  std::time_t back = std::mktime(&lt.tm);
  return system_clock::from_time_t(back) + nanoseconds(lt.nanos);
}

std::string formatShortestFloat(double v) {
  char buf[64];
  double a = std::fabs(v);
  // Zero is excluded so that it prints as "0" and not in exponent form.
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, v,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  // to_chars writes no terminating NUL, so the end comes from res.ptr.
  std::string s(buf, res.ptr);
  // Two-digit negative exponents lose their leading zero: 1e-07 -> 1e-7.
  size_t n = s.size();
  if (exponent && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0')
    s.erase(n - 2, 1);
  return s;
}

std::string formatSpan(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  long long ns = d.count();
  std::string sign = ns < 0 ? "-" : "";
  // Negating in unsigned arithmetic also works for the most negative count, whose magnitude does
  // not fit a signed long long.
  unsigned long long u =
      ns < 0 ? 0ULL - static_cast<unsigned long long>(ns) : static_cast<unsigned long long>(ns);
  if (u == 0) return "0s";
  auto withFraction = [](unsigned long long whole, unsigned long long frac, int digits) {
    std::string s = std::to_string(whole);
    if (frac != 0) {
      std::string f = std::to_string(frac);
      // Restores the leading zeros that to_string drops: 1050000 ns is 1 ms and 50000, padded to
      // "050000", which gives "1.05ms".
      f.insert(0, static_cast<size_t>(digits) - f.size(), '0');
      while (f.back() == '0') f.pop_back();
      s += "." + f;
    }
    return s;
  };
  if (u < 1000ULL) return sign + std::to_string(u) + "ns";
  if (u < 1000000ULL) return sign + withFraction(u / 1000, u % 1000, 3) + "µs";
  if (u < 1000000000ULL) return sign + withFraction(u / 1000000, u % 1000000, 6) + "ms";
  unsigned long long secs = u / 1000000000ULL;
  std::string out = withFraction(secs % 60, u % 1000000000ULL, 9) + "s";
  unsigned long long mins = secs / 60;
  if (mins > 0) {
    // Minutes are written even when zero once there are hours: 3600 s gives "1h0m0s", and 3661.5 s
    // gives "1h1m1.5s". Hours are the largest unit and are not folded into days.
    out = std::to_string(mins % 60) + "m" + out;
    unsigned long long hours = mins / 60;
    if (hours > 0) out = std::to_string(hours) + "h" + out;
  }
  return sign + out;
}

}  // namespace tavrin::log
