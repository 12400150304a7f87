#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tallywick {

using TimePoint = std::chrono::system_clock::time_point;
using Seconds = std::chrono::seconds;

// Seconds since 1970 (fractions kept to the microsecond); values far outside the range of
// dates any source reports give none instead of overflowing.
std::optional<TimePoint> timePointFromUnixSeconds(double seconds);
double unixSeconds(TimePoint time);

// ISO 8601 internet date-time ("2026-12-13T18:00:00.123Z", "…+08:00"): tried with
// fractional seconds first, then without. Anything else gives none.
std::optional<TimePoint> parseInternetDateTime(std::string_view text);

// UTC, RFC 3339 with "Z" and whole seconds: 2026-12-13T18:00:00Z.
std::string formatInternetDateTime(TimePoint time);

}  // namespace tallywick
