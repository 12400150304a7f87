#include "providers/antigravity/AntigravityTimestampParser.h"

#include <charconv>

#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace {

// The whole text as a number in C notation ("1.7e9", "+12", "nan"), none otherwise.
std::optional<double> wholeNumber(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TimePoint> AntigravityTimestampParser::date(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string value = antigravity::trimmed(*text);
    if (value.empty()) return std::nullopt;
    if (auto number = wholeNumber(value)) {
        // Epoch milliseconds have 13 digits from late 2001 on; seconds stay at 10 for centuries.
        return timePointFromUnixSeconds(value.size() < 13 ? *number : *number / 1000.0);
    }
    return parseInternetDateTime(value);
}

}  // namespace tallywick
