/*
 * Reads one member of a parsed JSON value and yields null or an empty optional when the parent is
 * not an object, the key is missing, its value is null, or its type does not match. Every typed
 * accessor goes through member, so null and absent look the same; only isNull tells them apart.
 */
#include "providers/claude_code/ClaudeCodeLenientJson.h"

#include <cmath>
#include <limits>

namespace tallywick::claudecodejson {

namespace {

const nlohmann::json* member(const nlohmann::json& parent, std::string_view key) {
    if (!parent.is_object()) return nullptr;
    auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

const nlohmann::json* object(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    return value && value->is_object() ? value : nullptr;
}

const nlohmann::json* array(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<double> number(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    if (!value || !value->is_number()) return std::nullopt;
    // An integer member is accepted here and converted to double; a non-finite value, possible
    // only in a value built in code, is refused.
    const double result = value->get<double>();
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

std::optional<std::int64_t> integer(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        // An unsigned value above the int64 maximum, such as 9223372036854775808, is refused
        // rather than wrapped to a negative number.
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value->get<std::int64_t>();
    }
    if (!value->is_number_float()) return std::nullopt;
    // A float with an integral value is accepted: 3.0 gives 3, while 3.5 is refused. Exactly -2^63
    // passes the range check and fits.
    const double result = value->get<double>();
    // 2^63 is exact in a double; anything at or beyond it does not fit.
    if (!std::isfinite(result) || result != std::trunc(result) || result >= 9223372036854775808.0 ||
        result < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(result);
}

std::optional<std::string> text(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::json& parent, std::string_view key) {
    const auto* value = member(parent, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// Unlike the accessors, a null member is reported here as present, and a missing one gives false.
bool isNull(const nlohmann::json& parent, std::string_view key) {
    if (!parent.is_object()) return false;
    auto it = parent.find(key);
    return it != parent.end() && it->is_null();
}

}  // namespace tallywick::claudecodejson
