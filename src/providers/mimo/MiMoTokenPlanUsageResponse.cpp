/*
 * Decodes the MiMo usage JSON leniently into MiMoTokenPlanUsageResponse; only a body that is not a
 * JSON object fails, through tokenplan::parseObjectBody. The helpers treat a missing key, a null
 * and a value of the wrong type alike as absent, so each field is kept or dropped on its own.
 * decode walks data → usage → items and stops at the first missing level, leaving the deeper
 * optionals empty.
 */
#include "providers/mimo/MiMoTokenPlanUsageResponse.h"

#include <charconv>
#include <cmath>

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

using nlohmann::json;

namespace {

// Lenient reading: a member of another type than expected is absent.
const json* present(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    // A JSON null counts as absent, the same as a missing key or a holder that is not an object.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const json* object(const json& object, std::string_view key) {
    const json* value = present(object, key);
    return value && value->is_object() ? value : nullptr;
}

// Only the space character is trimmed at both ends, and then the whole rest must parse. For
// example " 0.10 " gives 0.1, while "0.10x", an empty text or a value beyond double's range give
// nothing.
std::optional<double> decimalText(std::string_view digits) {
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    double n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(n)) {
        return std::nullopt;
    }
    return n;
}

// A number, or a decimal text of one; finite only.
std::optional<double> number(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    if (value->is_number()) {
        double n = value->get<double>();
        return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
    }
    if (value->is_string()) return decimalText(value->get_ref<const std::string&>());
    return std::nullopt;
}

// A percent as a number, as decimal text, or as {"source": "0.10", "parsedValue": 0.1}: the
// parsed value, else the source text.
std::optional<double> fraction(const json& holder, std::string_view key) {
    // An object holder takes priority: its parsedValue is used when it reads as a number, else its
    // source text, so {"source": "0.10"} gives 0.1. An object with neither gives nothing, with no
    // fallback to the plain reading.
    if (const json* wrapped = object(holder, key)) {
        if (auto parsed = number(*wrapped, "parsedValue")) return parsed;
        return number(*wrapped, "source");
    }
    return number(holder, key);
}

// A whole number within 64 bits: an integer, a number of integral value or a decimal text of
// digits. Anything else (a fraction, a number beyond 64 bits, an object) is absent.
std::optional<std::int64_t> integer(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    // Unsigned values above INT64_MAX, such as 2^63, are absent rather than wrapped.
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // Unlike decimalText, the text is not trimmed. "42" gives 42, while " 42", "4.2" and "+42"
    // give nothing, because from_chars takes no plus sign.
    if (value->is_string()) {
        const std::string& digits = value->get_ref<const std::string&>();
        std::int64_t n = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return n;
    }
    if (value->is_number_float()) {
        double n = value->get<double>();
        // The bounds are exactly the int64 range, with 2^63 excluded and -2^63 included; 5.0 gives
        // 5 and 5.5 gives nothing.
        if (!std::isfinite(n) || n != std::trunc(n) || n >= 9223372036854775808.0 || n < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

}  // namespace

MiMoTokenPlanUsageResponse MiMoTokenPlanUsageResponse::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    MiMoTokenPlanUsageResponse response;
    const json* data = object(root, "data");
    // With no data object, the response has no data at all. With data but no usage, data is set
    // and its usage stays empty, so callers can tell the two cases apart.
    if (!data) return response;
    response.data.emplace();
    const json* usage = object(*data, "usage");
    if (!usage) return response;
    MiMoTokenPlanUsageSection section;
    section.percent = fraction(*usage, "percent");
    // When items is not an array, section.items stays empty; elements that are not objects are
    // skipped without failing the others.
    if (const json* items = present(*usage, "items"); items && items->is_array()) {
        std::vector<MiMoTokenPlanUsageItem> decoded;
        decoded.reserve(items->size());
        for (const json& item : *items) {
            if (!item.is_object()) continue;
            decoded.push_back(
                {text(item, "name"), integer(item, "used"), integer(item, "limit"), fraction(item, "percent")});
        }
        section.items = std::move(decoded);
    }
    response.data->usage = std::move(section);
    return response;
}

}  // namespace tallywick
