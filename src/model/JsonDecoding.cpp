/*
 * Reads JSON strictly. parse first scans the raw text for excessive nesting, then parses with
 * exceptions turned off and turns a failed parse into JsonDecodingError. The optional getters
 * share member(), which reports absence for a missing key, a JSON null or a container that is not
 * an object, and wrongType, which throws a message naming the key and the expected type.
 * int64Value holds the integer rules used by optionalInt64 and by callers holding a bare value.
 */
#include "model/JsonDecoding.h"

#include <cmath>
#include <limits>

#include "model/Translation.h"

namespace tallywick::jsondecode {

namespace {

std::string outOfRange(std::string_view key) {
    return formatText(tr("field \"{field}\" holds a number beyond the 64-bit integer range"), {{"field", key}});
}

[[noreturn]] void wrongType(std::string_view key, std::string_view expected) {
    throw JsonDecodingError(formatText(tr("field \"{field}\" should be {type}"), {{"field", key}, {"type", expected}}));
}

// Because a non-object container yields null here, a getter called on an array or a string returns
// absent instead of throwing; requireObject is the check that fails in that case.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

// The escaped flag skips exactly the character after a backslash, so an escaped quote inside a
// string does not end it. Closers at depth 0 are ignored, which keeps the counter from wrapping.
// Example: with limit 2, [[[ returns true at the third bracket, while ["[[["] never gets past
// depth 1.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

nlohmann::json parse(std::string_view text) {
    if (nestsDeeperThan(text, maximumNestingDepth)) {
        throw JsonDecodingError(formatText(tr("the JSON is nested too deeply (more than {levels} levels)"),
                                           {{"levels", std::to_string(maximumNestingDepth)}}));
    }
    // With allow_exceptions false the library returns a discarded value instead of throwing, so
    // every syntax error surfaces as the one translated message below.
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) throw JsonDecodingError(tr("the content is not valid JSON"));
    return value;
}

const nlohmann::json& requireObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) wrongType(what, trc("JSON type", "an object"));
    return value;
}

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongType(key, trc("JSON type", "a string"));
    return value->get<std::string>();
}

std::int64_t int64Value(const nlohmann::json& value, std::string_view what) {
    // nlohmann's is_number_integer is also true for unsigned values, hence the exclusion. The
    // parser stores non-negative integers as unsigned, so most positive inputs take the next
    // branch, where 9223372036854775808 is refused as out of range.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonDecodingError(outOfRange(what));
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // A float counts only when it is whole: 3.0 yields 3, while 3.5 fails as not an integer
        // rather than as out of range.
        if (!std::isfinite(d) || d != std::trunc(d)) wrongType(what, trc("JSON type", "an integer"));
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
            throw JsonDecodingError(outOfRange(what));
        }
        // The lower bound is inclusive: -9223372036854775808.0 converts to the smallest int64.
        return static_cast<std::int64_t>(d);
    }
    wrongType(what, trc("JSON type", "an integer"));
}

std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    return int64Value(*value, key);
}

std::optional<double> optionalDouble(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    // Any number is accepted, integers included, and converted to double; integers beyond 2^53 may
    // lose precision.
    if (!value->is_number()) wrongType(key, trc("JSON type", "a number"));
    return value->get<double>();
}

std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, trc("JSON type", "true or false"));
    return value->get<bool>();
}

const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (value && !value->is_object()) wrongType(key, trc("JSON type", "an object"));
    return value;
}

const nlohmann::json* optionalArray(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (value && !value->is_array()) wrongType(key, trc("JSON type", "an array"));
    return value;
}

// A null counts as missing, while a present non-string fails earlier, in optionalString, with the
// wrong-type message.
std::string requiredString(const nlohmann::json& object, std::string_view key) {
    auto value = optionalString(object, key);
    if (!value) throw JsonDecodingError(formatText(tr("field \"{field}\" is missing"), {{"field", key}}));
    return *value;
}

}  // namespace tallywick::jsondecode
