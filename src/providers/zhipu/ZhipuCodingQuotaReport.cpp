/*
 * Decodes the two Coding Plan JSON answers into the optional-member structs and picks a display
 * plan name from a combined report. The anonymous helpers each read one key and turn a missing,
 * null or wrongly typed member into an empty optional, so once the body parses as an object,
 * decoding never fails on its content. Limits and subscriptions keep their array order, minus
 * non-object elements. resolvedPlanName reads only the decoded structs and tries these in turn: a
 * known level, the first subscription, the raw level, a credit allowance, then a fixed name.
 */
#include "providers/zhipu/ZhipuCodingQuotaReport.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

using nlohmann::json;

namespace {

// Lenient reading: a member of another type than expected is absent.
const json* present(const json& object, std::string_view key) {
    // Lets every helper be called on any JSON value: a non-object parent, such as a scalar array
    // element, gives absent for every key.
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    // A JSON null counts as absent, so {"level": null} reads the same as having no level key.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, std::string_view key) {
    const json* value = present(object, key);
    // A value of the wrong type, such as "type": 3, is absent rather than an error.
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const json* array(const json& object, std::string_view key) {
    const json* value = present(object, key);
    return value && value->is_array() ? value : nullptr;
}

const json* object(const json& object, std::string_view key) {
    const json* value = present(object, key);
    return value && value->is_object() ? value : nullptr;
}

// A number, or a decimal text of one; finite only.
std::optional<double> number(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    // Any JSON number, integer or float, is read as a double; non-finite results are refused.
    if (value->is_number()) {
        double n = value->get<double>();
        return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    const std::string& digits = value->get_ref<const std::string&>();
    double n = 0;
    // from_chars takes no leading whitespace or '+' sign, and the end check rejects trailing text,
    // so "11%" is absent while "11.5" gives 11.5.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(n)) {
        return std::nullopt;
    }
    return n;
}

// A whole number within 64 bits: an integer, a number of integral value or a decimal text of
// digits. Anything else (a fraction, a number beyond 64 bits, an object) is absent.
std::optional<std::int64_t> integer(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    // Unsigned values are checked first because one above INT64_MAX, such as 2^64-1, cannot fit
    // and is treated as absent.
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_string()) {
        const std::string& digits = value->get_ref<const std::string&>();
        std::int64_t n = 0;
        // "12000" gives 12000 and "-3" gives -3. "12 000", "1e4" and "12000.0" stop early and fail
        // the end check, and too many digits fail with an out-of-range error.
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return n;
    }
    if (value->is_number_float()) {
        double n = value->get<double>();
        // 12000.0 becomes 12000, and 0.5 fails the trunc test. The bounds are ±2^63, the int64
        // range, checked before the cast because converting an out-of-range double is undefined.
        if (!std::isfinite(n) || n != std::trunc(n) || n >= 9223372036854775808.0 || n < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

std::optional<bool> boolean(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::string uppercased(const std::string& text) {
    // Locale-independent full case mapping, so a level written in any script reads the same.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // The root locale avoids language-specific rules such as the Turkish dotted I, so "pro" maps
    // to "PRO" whatever the user's locale.
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace

ZhipuQuotaLimitResponse ZhipuQuotaLimitResponse::decode(std::string_view body) {
    // Throws here, before anything is read, when the body is not a JSON object; every read after
    // this point is lenient.
    const json root = tokenplan::parseObjectBody(body);
    ZhipuQuotaLimitResponse response;
    // code and success are stored, but nothing in this file branches on them.
    response.code = integer(root, "code");
    response.success = boolean(root, "success");
    // A missing or non-object data leaves response.data empty. An object data with no limits array
    // still yields data whose limits are unset, which differs from an empty limits array.
    if (const json* data = object(root, "data")) {
        ZhipuQuotaData decoded;
        if (const json* limits = array(*data, "limits")) {
            std::vector<ZhipuQuotaLimit> entries;
            entries.reserve(limits->size());
            for (const json& limit : *limits) {
                // Non-object elements are dropped, so entry positions may not match the source
                // array.
                if (!limit.is_object()) continue;
                // Aggregate initialization: the keys must follow ZhipuQuotaLimit's member order,
                // and swapping two int64 keys would silently swap fields.
                entries.push_back({text(limit, "type"), integer(limit, "unit"), integer(limit, "number"),
                                   integer(limit, "usage"), integer(limit, "currentValue"), integer(limit, "remaining"),
                                   number(limit, "percentage"), integer(limit, "nextResetTime")});
            }
            decoded.limits = std::move(entries);
        }
        decoded.level = text(*data, "level");
        response.data = std::move(decoded);
    }
    return response;
}

ZhipuSubscriptionListResponse ZhipuSubscriptionListResponse::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    ZhipuSubscriptionListResponse response;
    // data must be an array here; an object in its place leaves data unset.
    if (const json* data = array(root, "data")) {
        std::vector<ZhipuSubscription> subscriptions;
        subscriptions.reserve(data->size());
        for (const json& subscription : *data) {
            if (!subscription.is_object()) continue;
            // Same member-order rule as the limits: productName comes first, then status.
            subscriptions.push_back({text(subscription, "productName"), text(subscription, "status")});
        }
        response.data = std::move(subscriptions);
    }
    return response;
}

std::string ZhipuCodingQuotaReport::resolvedPlanName() const {
    // The level of the answer whose windows are shown names the plan for certain; the first
    // subscription may be an older or another product.
    if (quota.data && quota.data->level) {
        // The level is trimmed only for this comparison.
        const std::string level = trimmedCredential(*quota.data->level);
        for (auto [code, name] : {std::pair{"lite", "GLM Coding Lite"}, std::pair{"pro", "GLM Coding Pro"},
                                  std::pair{"max", "GLM Coding Max"}}) {
            // A case-insensitive match: " Pro " trims to "Pro", which uppercases to "PRO" and
            // equals the uppercased "pro", giving GLM Coding Pro.
            if (uppercased(level) == uppercased(code)) return name;
        }
    }
    // Only the first subscription is consulted. A missing or blank name falls through, but a
    // non-blank name is returned untrimmed.
    if (!subscriptions.empty()) {
        const auto& name = subscriptions.front().productName;
        if (name && !trimmedCredential(*name).empty()) return *name;
    }
    // Reached with an unrecognised, non-blank level and no usable subscription name. A level of
    // "team" gives "GLM Coding Plan · TEAM", uppercased from the stored, untrimmed text.
    if (quota.data && quota.data->level && !trimmedCredential(*quota.data->level).empty()) {
        return "GLM Coding Plan · " + uppercased(*quota.data->level);
    }
    // Without a level, a credit plan is told by its allowances.
    if (quota.data && quota.data->limits) {
        struct Plan {
            std::int64_t fiveHours, week;
            const char* name;
        };
        for (const auto& limit : *quota.data->limits) {
            // Only credit windows that carry an allowance are considered; token and time windows
            // never pick a plan here.
            if (limit.type != "CREDIT_LIMIT" || !limit.usage) continue;
            // The code treats unit 3 with number 5 as the 5-hour window and unit 6 with any number
            // as the weekly one.
            const bool fiveHours = limit.unit == 3 && limit.number == 5;
            const bool week = limit.unit == 6;
            for (const Plan& plan : {Plan{2000, 10000, "GLM Coding Lite"}, Plan{12000, 60000, "GLM Coding Pro"},
                                     Plan{28000, 140000, "GLM Coding Max"}}) {
                // A CREDIT_LIMIT with unit 3, number 5 and usage 12000 matches Pro; one with unit
                // 6 and usage 140000 matches Max. The first limit in array order that matches
                // wins.
                if ((fiveHours && *limit.usage == plan.fiveHours) || (week && *limit.usage == plan.week)) {
                    return plan.name;
                }
            }
        }
    }
    // Used when there is no level, no subscription name and no credit allowance equal to a listed
    // figure.
    return "GLM Coding Plan";
}

}  // namespace tallywick
