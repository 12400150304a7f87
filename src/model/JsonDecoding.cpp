#include "model/JsonDecoding.h"

#include <cmath>
#include <limits>

namespace tallywick::jsondecode {

namespace {

std::string quoted(std::string_view key) { return "“" + std::string(key) + "”"; }

[[noreturn]] void wrongType(std::string_view key, std::string_view expected) {
    throw JsonDecodingError("字段 " + quoted(key) + " 应为" + std::string(expected));
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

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
        throw JsonDecodingError("JSON 内容嵌套过深（超过 " + std::to_string(maximumNestingDepth) + " 层）");
    }
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) throw JsonDecodingError("内容不是有效的 JSON");
    return value;
}

const nlohmann::json& requireObject(const nlohmann::json& value, std::string_view what) {
    if (!value.is_object()) wrongType(what, "对象");
    return value;
}

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) wrongType(key, "字符串");
    return value->get<std::string>();
}

std::int64_t int64Value(const nlohmann::json& value, std::string_view what) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonDecodingError("字段 " + quoted(what) + " 的数值超出 64 位整数范围");
        }
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d)) wrongType(what, "整数");
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) {
            throw JsonDecodingError("字段 " + quoted(what) + " 的数值超出 64 位整数范围");
        }
        return static_cast<std::int64_t>(d);
    }
    wrongType(what, "整数");
}

std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    return int64Value(*value, key);
}

std::optional<double> optionalDouble(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) wrongType(key, "数字");
    return value->get<double>();
}

std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) wrongType(key, "布尔值");
    return value->get<bool>();
}

const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (value && !value->is_object()) wrongType(key, "对象");
    return value;
}

const nlohmann::json* optionalArray(const nlohmann::json& object, std::string_view key) {
    auto* value = member(object, key);
    if (value && !value->is_array()) wrongType(key, "数组");
    return value;
}

std::string requiredString(const nlohmann::json& object, std::string_view key) {
    auto value = optionalString(object, key);
    if (!value) throw JsonDecodingError("缺少字段 " + quoted(key));
    return *value;
}

}  // namespace tallywick::jsondecode
