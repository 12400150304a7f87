#include "providers/zhipu/ZhipuCodingQuotaReport.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace jd = jsondecode;
using nlohmann::json;

namespace {

std::string uppercased(const std::string& text) {
    // Locale-independent full case mapping, so a level written in any script reads the same.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace

ZhipuQuotaLimitResponse ZhipuQuotaLimitResponse::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    ZhipuQuotaLimitResponse response;
    response.code = jd::optionalInt64(root, "code");
    response.success = jd::optionalBool(root, "success");
    if (const json* data = jd::optionalObject(root, "data")) {
        ZhipuQuotaData decoded;
        if (const json* limits = jd::optionalArray(*data, "limits")) {
            std::vector<ZhipuQuotaLimit> entries;
            entries.reserve(limits->size());
            for (const json& element : *limits) {
                const json& limit = tokenplan::requireElementObject(element, "limits");
                entries.push_back({jd::optionalString(limit, "type"), jd::optionalInt64(limit, "unit"),
                                   jd::optionalInt64(limit, "number"), jd::optionalInt64(limit, "usage"),
                                   jd::optionalInt64(limit, "currentValue"), jd::optionalInt64(limit, "remaining"),
                                   jd::optionalInt64(limit, "percentage"), jd::optionalInt64(limit, "nextResetTime")});
            }
            decoded.limits = std::move(entries);
        }
        decoded.level = jd::optionalString(*data, "level");
        response.data = std::move(decoded);
    }
    return response;
}

ZhipuSubscriptionListResponse ZhipuSubscriptionListResponse::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    ZhipuSubscriptionListResponse response;
    if (const json* data = jd::optionalArray(root, "data")) {
        std::vector<ZhipuSubscription> subscriptions;
        subscriptions.reserve(data->size());
        for (const json& element : *data) {
            const json& subscription = tokenplan::requireElementObject(element, "data");
            subscriptions.push_back(
                {jd::optionalString(subscription, "productName"), jd::optionalString(subscription, "status")});
        }
        response.data = std::move(subscriptions);
    }
    return response;
}

std::string ZhipuCodingQuotaReport::resolvedPlanName() const {
    // The level of the answer whose windows are shown names the plan for certain; the first
    // subscription may be an older or another product.
    if (quota.data && quota.data->level) {
        const std::string level = trimmedCredential(*quota.data->level);
        for (auto [code, name] : {std::pair{"lite", "GLM Coding Lite"}, std::pair{"pro", "GLM Coding Pro"},
                                  std::pair{"max", "GLM Coding Max"}}) {
            if (uppercased(level) == uppercased(code)) return name;
        }
    }
    if (!subscriptions.empty()) {
        const auto& name = subscriptions.front().productName;
        if (name && !trimmedCredential(*name).empty()) return *name;
    }
    if (quota.data && quota.data->level && !quota.data->level->empty()) {
        return "GLM Coding Plan · " + uppercased(*quota.data->level);
    }
    return "GLM Coding Plan";
}

}  // namespace tallywick
