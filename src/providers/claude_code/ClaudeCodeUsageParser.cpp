#include "providers/claude_code/ClaudeCodeUsageParser.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/Utf8.h"
#include "presentation/FormatContext.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

using Int = std::int64_t;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string trimmed(std::string_view text) { return trimmedCredential(std::string(text)); }

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string removingAll(std::string text, std::string_view what) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// An optionally signed run of ASCII digits making up the whole text, within 64 bits.
std::optional<Int> wholeNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    Int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal number making up the whole text ("1.25", "3", "1e3"); finite values only.
std::optional<double> decimalNumber(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The number of the first "$<digits>[.<digits>]" in the text.
std::optional<double> dollarAmount(std::string_view text) {
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && isDigit(text[end])) ++end;
        if (end == at + 1) continue;
        if (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
            end += 1;
            while (end < text.size() && isDigit(text[end])) ++end;
        }
        return decimalNumber(text.substr(at + 1, end - at - 1));
    }
    return std::nullopt;
}

// The first run of digits directly followed by "%"; beyond 64 bits it saturates (and is
// clamped to 100 later like any other large value).
std::optional<Int> percentage(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isDigit(text[end])) ++end;
        if (end < text.size() && text[end] == '%') {
            return wholeNumber(text.substr(i, end - i)).value_or(std::numeric_limits<Int>::max());
        }
        i = end;
    }
    return std::nullopt;
}

// The last run of digits in the text, when it fits 64 bits.
std::optional<Int> lastNumber(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && !isDigit(text[end - 1])) --end;
    if (end == 0) return std::nullopt;
    std::size_t start = end;
    while (start > 0 && isDigit(text[start - 1])) --start;
    return wholeNumber(text.substr(start, end - start));
}

std::optional<Int> numberBefore(const std::string& line, std::string_view marker) {
    std::size_t at = line.find(marker);
    if (at == std::string::npos) return std::nullopt;
    return lastNumber(std::string_view(line).substr(0, at));
}

std::optional<ClaudeCodeModelUsage> modelLine(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string name = trimmed(line.substr(0, colon));
    if (!startsWith(name, "claude-")) return std::nullopt;
    std::string_view rest = line.substr(colon + 1);
    std::vector<std::string> pieces;
    for (const auto& piece : split(rest, ",")) {
        auto clean = trimmed(piece);
        if (!clean.empty()) pieces.push_back(std::move(clean));
    }
    if (pieces.size() < 4) return std::nullopt;
    return ClaudeCodeModelUsage{std::move(name),
                                ClaudeCodeUsageParser::tokenCount(pieces[0]),
                                ClaudeCodeUsageParser::tokenCount(pieces[1]),
                                ClaudeCodeUsageParser::tokenCount(pieces[2]),
                                ClaudeCodeUsageParser::tokenCount(pieces[3]),
                                dollarAmount(rest)};
}

struct ClockTime {
    int hour, minute;
};

// "3pm", "10:30am", "15:00"; a space before the suffix leaves the hour unreadable.
std::optional<ClockTime> clockTime(std::string_view text) {
    std::string value = lowercased(trimmed(text));
    const bool pm = endsWith(value, "pm");
    const bool am = endsWith(value, "am");
    value = removingAll(removingAll(std::move(value), "am"), "pm");
    auto pieces = split(value, ":");
    auto hour = wholeNumber(pieces[0]);
    if (!hour) return std::nullopt;
    auto minute = pieces.size() > 1 ? wholeNumber(pieces[1]) : std::nullopt;
    Int h = *hour, m = minute.value_or(0);
    if (pm && h < 12) h += 12;
    if (am && h == 12) h = 0;
    // The calendar takes what it is given (25:00 is 01:00 the next day), but only in its range.
    constexpr Int bound = 1 << 24;
    if (h < -bound || h > bound || m < -bound || m > bound) return std::nullopt;
    return ClockTime{static_cast<int>(h), static_cast<int>(m)};
}

std::optional<int> monthNumber(std::string_view word) {
    if (word.size() < 3) return std::nullopt;
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string prefix = lowercased(word.substr(0, 3));
    for (int i = 0; i < 12; ++i) {
        if (prefix == months[i]) return i + 1;
    }
    return std::nullopt;
}

double icuDate(TimePoint time) { return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count(); }

TimePoint timePoint(double icuMilliseconds) {
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double, std::milli>(icuMilliseconds)));
}

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& identifier) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(identifier)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

std::unique_ptr<icu::TimeZone> currentZone() {
    const std::string& configured = FormatContext::current().timeZone;
    if (!configured.empty()) {
        if (auto zone = zoneNamed(configured)) return zone;
    }
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
}

// A calendar date and clock time in the zone, through ICU's lenient Gregorian calendar.
class ZonedCalendar {
public:
    explicit ZonedCalendar(std::unique_ptr<icu::TimeZone> zone) : calendar_(zone.release(), status_) {}
    bool ok() const { return U_SUCCESS(status_); }

    void setTime(TimePoint time) { calendar_.setTime(icuDate(time), status_); }
    int get(UCalendarDateFields field) { return calendar_.get(field, status_); }
    void set(int year, int month, int day, int hour, int minute) {
        calendar_.clear();
        calendar_.set(year, month - 1, day, hour, minute, 0);
    }
    void add(UCalendarDateFields field, int amount) { calendar_.add(field, amount, status_); }
    std::optional<TimePoint> time() {
        double value = calendar_.getTime(status_);
        if (!ok() || !std::isfinite(value) || std::fabs(value) > 1e14) return std::nullopt;
        return timePoint(value);
    }

private:
    UErrorCode status_ = U_ZERO_ERROR;
    icu::GregorianCalendar calendar_;
};

}  // namespace

std::int64_t ClaudeCodeUsageParser::tokenCount(std::string_view piece) {
    std::string word = lowercased(split(piece, " ")[0]);
    if (word == "0") return 0;
    double multiplier = 1;
    if (endsWith(word, "k")) {
        multiplier = 1e3;
        word.pop_back();
    } else if (endsWith(word, "m")) {
        multiplier = 1e6;
        word.pop_back();
    }
    auto number = decimalNumber(word);
    if (!number) return 0;
    double value = std::round(*number * multiplier);
    // 2^63 is exact in a double; anything at or beyond it does not fit.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return 0;
    return static_cast<std::int64_t>(value);
}

std::optional<double> ClaudeCodeUsageParser::duration(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    Int total = 0;
    for (const auto& word : split(line.substr(colon + 1), " ")) {
        if (word.empty()) continue;
        Int unit;
        switch (word.back()) {
            case 'h':
                unit = 3600;
                break;
            case 'm':
                unit = 60;
                break;
            case 's':
                unit = 1;
                break;
            default:
                continue;
        }
        auto count = wholeNumber(std::string_view(word).substr(0, word.size() - 1));
        Int seconds, sum;
        if (!count || __builtin_mul_overflow(*count, unit, &seconds) || __builtin_add_overflow(total, seconds, &sum)) {
            continue;
        }
        total = sum;
    }
    if (total <= 0) return std::nullopt;
    return static_cast<double>(total);
}

std::optional<TimePoint> ClaudeCodeUsageParser::resetDate(std::string_view line, TimePoint now) {
    std::string text = trimmed(removingAll(std::string(line), "Resets "));

    std::unique_ptr<icu::TimeZone> zone;
    const std::size_t open = text.rfind('('), close = text.rfind(')');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        zone = zoneNamed(text.substr(open + 1, close - open - 1));
        if (!zone) return std::nullopt;
    } else {
        zone = currentZone();
    }

    // A trailing "(…)" with something inside, and the white space before it.
    if (!text.empty() && text.back() == ')') {
        std::size_t first = text.find('(');
        if (first != std::string::npos && first + 2 < text.size()) {
            while (first > 0 && (text[first - 1] == ' ' || text[first - 1] == '\t')) --first;
            text.erase(first);
        }
    }

    ZonedCalendar calendar(std::move(zone));
    if (!calendar.ok()) return std::nullopt;
    calendar.setTime(now);
    const int year = calendar.get(UCAL_YEAR);

    if (text.find(" at ") != std::string::npos) {
        auto parts = split(text, " at ");
        if (parts.size() != 2) return std::nullopt;
        std::vector<std::string> words;
        for (const auto& word : split(parts[0], " ")) {
            if (!word.empty()) words.push_back(word);
        }
        if (words.size() != 2) return std::nullopt;
        auto month = monthNumber(words[0]);
        auto day = wholeNumber(words[1]);
        auto time = clockTime(parts[1]);
        if (!month || !day || !time || *day < -1000 || *day > 1000) return std::nullopt;
        calendar.set(year, *month, static_cast<int>(*day), time->hour, time->minute);
        auto date = calendar.time();
        if (!date) return std::nullopt;
        if (*date < now) {
            calendar.add(UCAL_YEAR, 1);
            date = calendar.time();
        }
        return date;
    }

    auto time = clockTime(text);
    if (!time) return std::nullopt;
    const int month = calendar.get(UCAL_MONTH) + 1;
    const int day = calendar.get(UCAL_DATE);
    calendar.set(year, month, day, time->hour, time->minute);
    auto date = calendar.time();
    if (!date) return std::nullopt;
    if (*date <= now) {
        calendar.add(UCAL_DATE, 1);
        date = calendar.time();
    }
    return date;
}

ClaudeCodeUsageReport ClaudeCodeUsageParser::parse(std::string_view input, TimePoint now) const {
    // The text comes from a terminal: broken UTF-8 must not reach the snapshot, whose texts are
    // written as JSON. CR LF line ends become LF in one pass (erasing each was quadratic).
    const std::string valid = withValidUtf8(input);
    std::string text;
    text.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        if (!(valid[i] == '\r' && i + 1 < valid.size() && valid[i + 1] == '\n')) text += valid[i];
    }

    ClaudeCodeUsageReport report;
    std::optional<ClaudeCodeQuotaScope> scope;
    std::optional<Int> pending;
    auto add = [&](std::optional<TimePoint> reset) {
        report.quotaWindows.push_back({*scope, std::clamp<Int>(*pending, 0, 100), reset});
        pending.reset();
    };

    for (const auto& rawLine : split(text, "\n")) {
        const std::string line = trimmed(rawLine);
        if (line.empty()) continue;

        std::optional<ClaudeCodeQuotaScope> header;
        if (line == "Current session") header = ClaudeCodeQuotaScope::currentSession;
        if (line == "Current week (all models)") header = ClaudeCodeQuotaScope::currentWeekAllModels;
        if (line == "Current week (Sonnet only)") header = ClaudeCodeQuotaScope::currentWeekSonnetOnly;
        if (header) {
            if (scope && pending) add(std::nullopt);
            // A percentage seen outside any section belongs to none: it must not be taken
            // for the new section's.
            pending.reset();
            scope = header;
        } else if (startsWith(line, "Total cost:")) {
            report.totalCostUSD = dollarAmount(line);
        } else if (startsWith(line, "Total duration (API):")) {
            report.apiDurationSeconds = duration(line);
        } else if (startsWith(line, "Total duration (wall):")) {
            report.wallDurationSeconds = duration(line);
        } else if (startsWith(line, "Total code changes:")) {
            const std::string plain = removingAll(line, ",");
            report.codeChangesAdded = numberBefore(plain, "lines added");
            report.codeChangesRemoved = numberBefore(plain, "lines removed");
        } else if (auto model = modelLine(line)) {
            report.modelUsages.push_back(std::move(*model));
        } else if (auto percent = percentage(line)) {
            pending = percent;
        } else if (startsWith(line, "Resets ")) {
            if (scope && pending) {
                add(resetDate(line, now));
                scope.reset();
            }
        }
    }
    if (scope && pending) add(std::nullopt);
    if (report.quotaWindows.empty()) throw ClaudeCodeUsageParserError::noQuotaWindowsFound();
    return report;
}

}  // namespace tallywick
