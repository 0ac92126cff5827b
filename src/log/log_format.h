// Text forms the session logger writes: timestamps, session and archive names, day folders,
// the shortest round-trip number form of "duration_ms" and the h/m/s form of file ages.
#pragma once

#include <chrono>
#include <string>

namespace tavrin::log {

using TimePoint = std::chrono::system_clock::time_point;

// Local time with up to nine fraction digits (trailing zeros dropped) and "Z" or +hh:mm / -hh:mm:
// 2025-03-14T09:26:53.1234567+01:00.
std::string formatTimestamp(TimePoint t);
// Session name: 2025-03-14_09-26-53 (local time).
std::string sessionName(TimePoint t);
// Day folder name: 2025-03-14 (local date).
std::string dayFolderName(TimePoint t);
// Time part of an archived segment's name: 20250314T181502 (local time).
std::string archiveStamp(TimePoint t);
// The same local wall-clock time `days` calendar days earlier.
TimePoint daysBefore(TimePoint t, int days);

// Shortest text that reads back as the same double; plain digits between 1e-6 and 1e21,
// no fraction for whole values, exponent form with at least one digit outside (1e-7, 1e+21).
std::string formatShortestFloat(double v);
// Whole hours, whole minutes, then seconds with up to nine decimals: 170h3m4.5s.
// Spans under a second use the smaller units ms, µs, ns.
std::string formatSpan(std::chrono::nanoseconds d);

}  // namespace tavrin::log
