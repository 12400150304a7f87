/*
 * Turns a JSON count that may arrive as an integer, as decimal text or as a floating number into
 * an optional 64-bit integer. decode picks a path by the JSON type, hands text to decimalText and
 * floats to truncatedNumber, and yields no value rather than throwing on any input.
 */
#include "providers/token_plan/FlexibleIntString.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace tallywick {

namespace {

// Accepts one optional sign, then digits only: "+12" gives 12 and "-0" gives 0, while "", "-", "
// 12" and "1.5" give none.
std::optional<std::int64_t> decimalText(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign attached so that the most negative value still fits.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // A count out of range, such as "9223372036854775808", makes from_chars report an error, so it
    // gives none instead of a wrapped value.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

// -2.7 becomes -2; NaN and infinities give none.
std::optional<std::int64_t> truncatedNumber(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    double truncated = std::trunc(number);
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

}  // namespace

FlexibleIntString FlexibleIntString::decode(const nlohmann::json& value) {
    // Unsigned is tested first: nlohmann reports a non-negative integer as unsigned, and
    // is_number_integer is true for those too.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return {static_cast<std::int64_t>(u)};
        }
        return {};
    }
    if (value.is_number_integer()) return {value.get<std::int64_t>()};
    if (value.is_string()) return {decimalText(value.get_ref<const std::string&>())};
    if (value.is_number_float()) return {truncatedNumber(value.get<double>())};
    return {};
}

}  // namespace tallywick
