#include "providers/codex/CodexJson.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "model/Time.h"

namespace tallywick::codexjson {

void Problems::wrongType(std::string_view key, const char* type) {
    if (first) return;
    first = Message::of("field \"{field}\" should be {type}",
                        {{"field", key}, {"type", Message::inContext("JSON type", type)}});
}

void Problems::missing(std::string_view key) {
    if (!first) first = Message::of("field \"{field}\" is missing", {{"field", key}});
}

const nlohmann::json* present(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

bool isNull(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_null();
}

const nlohmann::json* object(const nlohmann::json& parent, std::string_view key, Problems& problems) {
    const auto* value = present(parent, key);
    if (value && !value->is_object()) {
        problems.wrongType(key, "an object");
        return nullptr;
    }
    return value;
}

const nlohmann::json* array(const nlohmann::json& parent, std::string_view key, Problems& problems) {
    const auto* value = present(parent, key);
    if (value && !value->is_array()) {
        problems.wrongType(key, "an array");
        return nullptr;
    }
    return value;
}

std::optional<std::string> string(const nlohmann::json& object, std::string_view key, Problems& problems) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) {
        problems.wrongType(key, "a string");
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<double> number(const nlohmann::json& object, std::string_view key, Problems& problems) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
        problems.wrongType(key, "a number");
        return std::nullopt;
    }
    return value->get<double>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key, Problems& problems) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
    } else if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    } else if (value->is_number_float()) {
        const double d = value->get<double>();
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (std::isfinite(d) && d == std::trunc(d) && d < 9223372036854775808.0 && d >= -9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    problems.wrongType(key, "an integer");
    return std::nullopt;
}

std::optional<bool> boolean(const nlohmann::json& object, std::string_view key, Problems& problems) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) {
        problems.wrongType(key, "true or false");
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<double> decimal(std::string_view text) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (!(c == '.' || ((c == '-' || c == '+') && i == 0))) {
            return std::nullopt;  // no exponents, spaces, "inf" or "nan"
        }
    }
    if (digits == 0) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> amount(const nlohmann::json& object, std::string_view key, Problems& problems) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (value->is_string()) {
        if (auto parsed = decimal(value->get_ref<const std::string&>())) return parsed;
    } else if (value->is_number() && std::isfinite(value->get<double>())) {
        return value->get<double>();
    }
    problems.wrongType(key, "a number");
    return std::nullopt;
}

std::optional<double> moment(const nlohmann::json& object, std::string_view key, Problems& problems) {
    const auto* value = present(object, key);
    if (value && value->is_string()) {
        auto date = parseInternetDateTime(value->get_ref<const std::string&>());
        return date ? std::optional<double>(unixSeconds(*date)) : std::nullopt;
    }
    return number(object, key, problems);
}

}  // namespace tallywick::codexjson
