#include "providers/antigravity/AntigravityQuotaSummaryResponse.h"

#include "model/JsonDecoding.h"
#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace jd = jsondecode;
using nlohmann::json;

AntigravityQuotaSummaryResponse AntigravityQuotaSummaryResponse::decode(std::string_view body) {
    const json outer = antigravity::parseObject(body);
    const json* wrapped = outer.contains("groups") ? nullptr : jd::optionalObject(outer, "response");
    const json& root = wrapped ? *wrapped : outer;
    AntigravityQuotaSummaryResponse response;
    const json* groups = jd::optionalArray(root, "groups");
    if (!groups) return response;

    response.groups.emplace();
    for (const json& groupElement : *groups) {
        const json& groupObject = antigravity::elementObject(groupElement, "groups");
        Group group;
        group.displayName = jd::optionalString(groupObject, "displayName");
        if (const json* buckets = jd::optionalArray(groupObject, "buckets")) {
            group.buckets.emplace();
            for (const json& bucketElement : *buckets) {
                const json& bucketObject = antigravity::elementObject(bucketElement, "buckets");
                Bucket bucket;
                bucket.bucketId = jd::optionalString(bucketObject, "bucketId");
                bucket.displayName = jd::optionalString(bucketObject, "displayName");
                bucket.description = jd::optionalString(bucketObject, "description");
                if (const json* remaining = jd::optionalObject(bucketObject, "remaining")) {
                    bucket.remaining = Remaining{jd::optionalDouble(*remaining, "remainingFraction")};
                }
                bucket.window = jd::optionalString(bucketObject, "window");
                bucket.remainingFraction = jd::optionalDouble(bucketObject, "remainingFraction");
                bucket.resetTime = jd::optionalString(bucketObject, "resetTime");
                bucket.disabled = jd::optionalBool(bucketObject, "disabled");
                group.buckets->push_back(std::move(bucket));
            }
        }
        response.groups->push_back(std::move(group));
    }
    return response;
}

std::optional<double> AntigravityQuotaSummaryResponse::Bucket::fraction() const {
    if (remainingFraction) return remainingFraction;
    return remaining ? remaining->remainingFraction : std::nullopt;
}

}  // namespace tallywick
