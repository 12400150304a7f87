/*
 * Decodes the Kimi Code usage body into a KimiCodingUsageReport: the "usage" bucket, the window
 * and detail bucket of each "limits" entry, and the user's membership level. Counts go through
 * FlexibleIntString, so their JSON type never fails the decode. displayPlanName turns the level
 * into a plan title.
 */
#include "providers/token_plan/KimiCodingUsageReport.h"

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

namespace {

using nlohmann::json;
namespace jd = jsondecode;

// An absent key gives an empty FlexibleIntString; a present value of any type goes to
// FlexibleIntString::decode.
FlexibleIntString flexibleMember(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return {};
    return FlexibleIntString::decode(*it);
}

// None when the member is absent; limit and remaining are read leniently, and resetTime is read as
// an optional string.
std::optional<KimiCodingUsageBucket> bucket(const json& object, std::string_view key) {
    const json* value = jd::optionalObject(object, key);
    if (!value) return std::nullopt;
    return KimiCodingUsageBucket{flexibleMember(*value, "limit"), flexibleMember(*value, "remaining"),
                                 jd::optionalString(*value, "resetTime")};
}

}  // namespace

std::optional<std::string> KimiCodingMembership::displayPlanName() const {
    if (!level || level->empty()) return std::nullopt;
    if (*level == "LEVEL_BASIC") return "Kimi Code · Basic";
    if (*level == "LEVEL_INTERMEDIATE") return "Kimi Code · 标准";
    if (*level == "LEVEL_ADVANCED") return "Kimi Code · 高级";
    // An unknown level is shown as sent: "LEVEL_PRO" gives "Kimi Code · LEVEL_PRO".
    return "Kimi Code · " + *level;
}

KimiCodingUsageReport KimiCodingUsageReport::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    KimiCodingUsageReport report;
    report.usage = bucket(root, "usage");
    if (const json* limits = jd::optionalArray(root, "limits")) {
        std::vector<KimiCodingLimitEntry> entries;
        entries.reserve(limits->size());
        for (const json& element : *limits) {
            // Each element of "limits" must be an object; one that is not fails the whole decode
            // rather than being skipped.
            const json& entry = tokenplan::requireElementObject(element, "limits");
            KimiCodingLimitEntry decoded;
            if (const json* window = jd::optionalObject(entry, "window")) {
                decoded.window = KimiCodingLimitWindow{jd::optionalInt64(*window, "duration"),
                                                       jd::optionalString(*window, "timeUnit")};
            }
            decoded.detail = bucket(entry, "detail");
            entries.push_back(std::move(decoded));
        }
        report.limits = std::move(entries);
    }
    if (const json* user = jd::optionalObject(root, "user")) {
        // A "user" without "membership" still yields a user, with an empty membership, so no plan
        // name comes from it.
        KimiCodingUser decoded;
        if (const json* membership = jd::optionalObject(*user, "membership")) {
            decoded.membership = KimiCodingMembership{jd::optionalString(*membership, "level")};
        }
        report.user = std::move(decoded);
    }
    return report;
}

}  // namespace tallywick
