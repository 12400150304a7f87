/*
 * Converts between system-clock time points, Unix seconds and RFC 3339 text. parse walks the text
 * with readDigits and expect, checks the calendar fields, turns the date into days with
 * daysFromCivil and subtracts the zone offset. Parsing and timePointFromUnixSeconds both refuse
 * values beyond maximumUnixSeconds, so the clock's duration cannot overflow. Formatting always
 * writes UTC with whole seconds.
 */
#include "model/Time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tallywick {

namespace {

// The system clock counts nanoseconds and reaches about ±9.2e9 s (the years 1677 to 2262);
// dates beyond ±9e9 s are not real reset or refresh dates, and would overflow it.
constexpr std::int64_t maximumUnixSeconds = 9'000'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so the leap day ends a year, and January and February belong to
    // the year before. Example: 2000-03-01 gives era 5, yoe 0, doy 0 and 5 × 146097 − 719468 =
    // 11017 days.
    y -= m <= 2;
    // Floors the division for negative years, so a year before 0 falls in the era below.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must lie in 1 to 12; parse checks the month before the day, so the table is never read out
    // of range there.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool readDigits(std::string_view text, size_t& pos, size_t count, int& out) {
    // Fails without moving pos or writing out when fewer than count characters remain or any of
    // them is not a digit.
    if (pos + count > text.size()) return false;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

bool expect(std::string_view text, size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

std::optional<TimePoint> parse(std::string_view text, bool withFraction) {
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day)) {
        return std::nullopt;
    }
    if (!(expect(text, pos, 'T') || expect(text, pos, 't'))) return std::nullopt;
    if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    std::int64_t micros = 0;
    if (withFraction) {
        if (!expect(text, pos, '.')) return std::nullopt;
        size_t digits = 0;
        // The first fraction digit is worth 100000 µs; digits past the sixth are consumed but add
        // nothing, so ".1234567" gives 123456 µs.
        std::int64_t scale = 100000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (scale > 0) {
                micros += (text[pos] - '0') * scale;
                scale /= 10;
            }
            ++pos;
            ++digits;
        }
        if (digits == 0) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!readDigits(text, pos, 2, oh) || !expect(text, pos, ':') || !readDigits(text, pos, 2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        // Example: "-05:30" gives −19800, which is subtracted below, so 12:00 local becomes 17:30
        // UTC.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    std::int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                           hour * 3600 + minute * 60 + second - offsetSeconds;
    if (seconds > maximumUnixSeconds || seconds < -maximumUnixSeconds) return std::nullopt;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(seconds) +
                                                                     std::chrono::microseconds(micros)));
}

}  // namespace

std::optional<TimePoint> timePointFromUnixSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > maximumUnixSeconds) return std::nullopt;
    // Rounds to the nearest microsecond: 1.0000004 gives 1000000 µs.
    auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(micros)));
}

double unixSeconds(TimePoint time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

std::optional<TimePoint> parseInternetDateTime(std::string_view text) {
    // A text without a fraction fails the first pass at the missing '.', so each text is parsed at
    // most twice.
    if (auto withFraction = parse(text, true)) return withFraction;
    return parse(text, false);
}

std::string formatInternetDateTime(TimePoint time) {
    // floor rather than truncation, so half a second before 1970 formats as 1969-12-31T23:59:59Z.
    auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

}  // namespace tallywick
