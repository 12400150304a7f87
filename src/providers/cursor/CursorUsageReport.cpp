/*
 * Decodes the JSON answers of Cursor's dashboard endpoints into the report structs. Each decode()
 * first demands a JSON object, then reads every member through lenient readers that turn a
 * JsonDecodingError into absence, so one wrongly typed member is dropped alone. Nested objects go
 * through nested<T>, which calls T's own decode, so a response decodes top-down from its outer
 * type to the leaf payloads.
 */
#include "providers/cursor/CursorUsageReport.h"

#include "model/JsonDecoding.h"
#include "model/Translation.h"

namespace tallywick {

namespace {

// This is the only failure that escapes a decode(): a value that is not an object throws
// JsonDecodingError, labelled with the translated field name "answer".
const nlohmann::json& object(const nlohmann::json& value) {
    return jsondecode::requireObject(value, trc("JSON field", "answer"));
}

// A member of an unexpected type costs that member, never the whole answer: it reads as absent.
template <typename Read>
auto lenient(Read read, const nlohmann::json& object, std::string_view key) -> decltype(read(object, key)) {
    // The return type is read's own optional, so std::nullopt converts to it; exceptions other
    // than JsonDecodingError still propagate.
    try {
        return read(object, key);
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
}

// Each wrapper pins the reader to one jsondecode function, so the decoders below read each member
// with a plain call.
std::optional<std::string> optionalString(const nlohmann::json& o, std::string_view key) {
    return lenient(jsondecode::optionalString, o, key);
}
std::optional<std::int64_t> optionalInt64(const nlohmann::json& o, std::string_view key) {
    return lenient(jsondecode::optionalInt64, o, key);
}
std::optional<double> optionalDouble(const nlohmann::json& o, std::string_view key) {
    return lenient(jsondecode::optionalDouble, o, key);
}
std::optional<bool> optionalBool(const nlohmann::json& o, std::string_view key) {
    return lenient(jsondecode::optionalBool, o, key);
}

// A missing member, a null or any non-object (such as a string or array) gives absent without an
// error.
template <typename T>
std::optional<T> nested(const nlohmann::json& parent, std::string_view key) {
    auto value = parent.find(std::string(key));
    if (value == parent.end() || !value->is_object()) return std::nullopt;
    // The is_object check above means object() inside T::decode cannot throw from here, so a bad
    // nested member costs only that member.
    return T::decode(*value);
}

}  // namespace

// Aggregate initialization is positional: the order of these reads must match the struct's
// declaration order, which is why "used" comes after the three percentages.
CursorPlanUsagePayload CursorPlanUsagePayload::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalInt64(o, "totalSpend"),
            optionalInt64(o, "includedSpend"),
            optionalInt64(o, "bonusSpend"),
            optionalInt64(o, "remaining"),
            optionalInt64(o, "limit"),
            optionalDouble(o, "autoPercentUsed"),
            optionalDouble(o, "apiPercentUsed"),
            optionalDouble(o, "totalPercentUsed"),
            optionalInt64(o, "used")};
}

CursorSpendLimitUsagePayload CursorSpendLimitUsagePayload::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalInt64(o, "totalSpend"),          optionalInt64(o, "pooledLimit"),
            optionalInt64(o, "pooledUsed"),          optionalInt64(o, "pooledRemaining"),
            optionalInt64(o, "individualLimit"),     optionalInt64(o, "individualUsed"),
            optionalInt64(o, "individualRemaining"), optionalString(o, "limitType")};
}

CursorCurrentPeriodUsageResponse CursorCurrentPeriodUsageResponse::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalString(o, "billingCycleStart"), optionalString(o, "billingCycleEnd"),
            nested<CursorPlanUsagePayload>(o, "planUsage"), nested<CursorSpendLimitUsagePayload>(o, "spendLimitUsage"),
            optionalString(o, "displayMessage")};
}

CursorSummaryPlanBreakdown CursorSummaryPlanBreakdown::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalInt64(o, "included"), optionalInt64(o, "bonus"), optionalInt64(o, "total")};
}

CursorSummaryPlanUsage CursorSummaryPlanUsage::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalBool(o, "enabled"),
            optionalInt64(o, "used"),
            optionalInt64(o, "limit"),
            optionalInt64(o, "remaining"),
            optionalDouble(o, "autoPercentUsed"),
            optionalDouble(o, "apiPercentUsed"),
            optionalDouble(o, "totalPercentUsed"),
            nested<CursorSummaryPlanBreakdown>(o, "breakdown")};
}

CursorSummaryOnDemandUsage CursorSummaryOnDemandUsage::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalBool(o, "enabled"), optionalInt64(o, "used"), optionalInt64(o, "limit"),
            optionalInt64(o, "remaining")};
}

CursorSummaryOverallUsage CursorSummaryOverallUsage::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    // limitIsNull is true only when the key exists and holds null. With {"limit": null}, limit is
    // absent and limitIsNull is true; with {}, limit is absent and the flag is false; with
    // {"limit": 500}, limit is 500 and the flag is false. A string limit reads as absent with the
    // flag false.
    auto limit = o.find("limit");
    return {optionalBool(o, "enabled"), optionalInt64(o, "used"), optionalInt64(o, "limit"),
            optionalInt64(o, "remaining"), limit != o.end() && limit->is_null()};
}

CursorIndividualUsagePayload CursorIndividualUsagePayload::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    // An answer can carry plan, onDemand and overall together or any subset of them; each one is
    // decoded independently.
    return {nested<CursorSummaryPlanUsage>(o, "plan"), nested<CursorSummaryOnDemandUsage>(o, "onDemand"),
            nested<CursorSummaryOverallUsage>(o, "overall")};
}

CursorUsageSummaryResponse CursorUsageSummaryResponse::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalString(o, "billingCycleStart"), optionalString(o, "billingCycleEnd"),
            optionalString(o, "membershipType"), optionalBool(o, "isUnlimited"),
            nested<CursorIndividualUsagePayload>(o, "individualUsage")};
}

CursorLegacyModelUsage CursorLegacyModelUsage::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalInt64(o, "numRequests"), optionalInt64(o, "numRequestsTotal"), optionalInt64(o, "maxRequestUsage")};
}

CursorLegacyUsageResponse CursorLegacyUsageResponse::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    // Only the "gpt-4" entry is kept, in member gpt4; entries for other model keys are ignored.
    return {nested<CursorLegacyModelUsage>(o, "gpt-4"), optionalString(o, "startOfMonth")};
}

CursorStripeProfileResponse CursorStripeProfileResponse::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalString(o, "membershipType"), optionalString(o, "subscriptionStatus"),
            optionalInt64(o, "customerBalance")};
}

CursorPlanInfoPayload CursorPlanInfoPayload::decode(const nlohmann::json& value) {
    const auto& o = object(value);
    return {optionalString(o, "planName"), optionalInt64(o, "includedAmountCents"), optionalString(o, "price"),
            optionalString(o, "billingCycleEnd")};
}

CursorPlanInfoResponse CursorPlanInfoResponse::decode(const nlohmann::json& value) {
    // An object without a usable "planInfo" member decodes to an empty response rather than
    // failing.
    return {nested<CursorPlanInfoPayload>(object(value), "planInfo")};
}

}  // namespace tallywick
