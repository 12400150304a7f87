#include "providers/cursor/CursorTimestampParser.h"

#include <charconv>
#include <string_view>

namespace tallywick {

std::optional<TimePoint> CursorTimestampParser::date(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    constexpr std::string_view whitespace = " \t\n\r\v\f";
    std::string_view value = *text;
    auto first = value.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return std::nullopt;
    value = value.substr(first, value.find_last_not_of(whitespace) - first + 1);

    // Epoch milliseconds: an optional sign and digits only, within 64 bits.
    std::string_view digits = value;
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        std::string_view number = value.front() == '+' ? value.substr(1) : value;
        std::int64_t milliseconds = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), milliseconds);
        if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;  // beyond 64 bits
        // The clock counts nanoseconds, so it ends in 2262: later instants are no date here.
        constexpr std::int64_t limit = 9'000'000'000'000;
        if (milliseconds > limit || milliseconds < -limit) return std::nullopt;
        return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(milliseconds)));
    }
    return parseInternetDateTime(value);
}

}  // namespace tallywick
