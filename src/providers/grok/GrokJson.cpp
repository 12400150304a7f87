/*
 * Implements the lenient grokjson readers. Each public reader finds its member through member,
 * then checks the type and answers none on any mismatch instead of throwing. Numbers pass through
 * numberValue, which accepts finite JSON numbers and whole-text numeric strings. cents builds on
 * wholeValue for 64-bit amounts, and moment builds on unixMoment or a seconds/nanos object.
 */
#include "providers/grok/GrokJson.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tallywick::grokjson {

namespace {

const nlohmann::json* member(const nlohmann::json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(std::string(name));
    return found == object.end() ? nullptr : &*found;
}

// A whole text that is one number ("12", "-500", "30.5"), read the same in every locale.
std::optional<double> parsedNumber(std::string_view text) {
    double value = 0;
    // from_chars skips no whitespace and takes no leading '+', so " 12" and "+12" both fail. It
    // does parse "inf" and "nan", and isfinite rejects them.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> numberValue(const nlohmann::json& value) {
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string()) return parsedNumber(value.get_ref<const std::string&>());
    return std::nullopt;
}

// 2^63, exact in a double: a rounded value at or beyond it does not fit.
constexpr double int64Limit = 9223372036854775808.0;

std::optional<std::int64_t> wholeValue(const nlohmann::json& value) {
    // An unsigned value above INT64_MAX, such as 2^64−1, gives none instead of wrapping negative.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::int64_t whole = 0;
        // Integer text is tried before any double, so "9007199254740993" keeps its exact value
        // instead of being rounded.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
        if (error == std::errc() && end == text.data() + text.size()) return whole;
    }
    auto number = numberValue(value);
    if (!number) return std::nullopt;
    const double rounded = std::round(*number);
    // Example: 2.5 rounds to 3 and -2.5 to -3. 1e19 is at least 2^63 and gives none, while exactly
    // -2^63 is still accepted.
    if (rounded >= int64Limit || rounded < -int64Limit) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// Seconds since 1970, or milliseconds for values no date in seconds reaches.
std::optional<TimePoint> unixMoment(double value) {
    // Example: 1700000000 is under 1e12 and is read as seconds, while 1700000000000 is divided by
    // 1000 first. fabs applies the same rule to negative values.
    return timePointFromUnixSeconds(std::fabs(value) < 1e12 ? value : value / 1000.0);
}

}  // namespace

std::optional<std::string> string(const nlohmann::json& object, std::string_view name) {
    const auto* value = member(object, name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> number(const nlohmann::json& object, std::string_view name) {
    const auto* value = member(object, name);
    return value ? numberValue(*value) : std::nullopt;
}

const nlohmann::json* object(const nlohmann::json& object, std::string_view name) {
    const auto* value = member(object, name);
    return value && value->is_object() ? value : nullptr;
}

const nlohmann::json* array(const nlohmann::json& object, std::string_view name) {
    const auto* value = member(object, name);
    return value && value->is_array() ? value : nullptr;
}

std::optional<std::int64_t> cents(const nlohmann::json& object, std::string_view name) {
    const auto* amount = grokjson::object(object, name);
    if (!amount) return std::nullopt;
    const auto* value = member(*amount, "val");
    // An amount object whose val has another type, such as an array, goes on to wholeValue and
    // gives none.
    if (!value || value->is_null()) return 0;  // the default of the amount's message is left out
    return wholeValue(*value);
}

std::optional<TimePoint> moment(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // The date-time form is tried first. A digit text it rejects then falls back to Unix
        // seconds or milliseconds.
        if (auto date = parseInternetDateTime(text)) return date;
        if (auto number = parsedNumber(text)) return unixMoment(*number);
        return std::nullopt;
    }
    if (value.is_number()) {
        auto number = numberValue(value);
        return number ? unixMoment(*number) : std::nullopt;
    }
    if (value.is_object()) {
        auto seconds = number(value, "seconds");
        if (!seconds) return std::nullopt;
        // nanos is optional and read with number, so the text "500000000" adds half a second.
        return timePointFromUnixSeconds(*seconds + number(value, "nanos").value_or(0) / 1e9);
    }
    return std::nullopt;
}

std::optional<TimePoint> moment(const nlohmann::json& object, std::string_view name) {
    const auto* value = member(object, name);
    return value ? moment(*value) : std::nullopt;
}

}  // namespace tallywick::grokjson
