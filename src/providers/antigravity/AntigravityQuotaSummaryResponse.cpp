/*
 * Decodes the quota summary loosely. It finds the object holding "groups" (at the top, under
 * "response", or under "quotaSummary"), then reads each group's name and buckets, skipping array
 * elements that are not objects. A bucket's share left may arrive flat or nested; decodeBucket
 * keeps both and marks a share that was sent but could not be read, and fraction() chooses between
 * them.
 */
#include "providers/antigravity/AntigravityQuotaSummaryResponse.h"

#include "model/JsonDecoding.h"
#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace ag = antigravity;
using nlohmann::json;

namespace {

// The object that holds "groups": the answer itself, or a wrapper of it.
const json* groupsHolder(const json& outer) {
    // The top object is tried before "response", and within each, a direct "groups" before
    // "quotaSummary". {"response":{"quotaSummary":{"groups":[]}}} yields the inner summary.
    for (const json* candidate : {&outer, ag::objectMember(outer, "response")}) {
        if (!candidate) continue;
        if (ag::arrayMember(*candidate, "groups")) return candidate;
        if (const json* summary = ag::objectMember(*candidate, "quotaSummary")) {
            if (ag::arrayMember(*summary, "groups")) return summary;
        }
    }
    // With no holder, groups stays nullopt, which differs from an empty groups array.
    return nullptr;
}

// A share left that was sent but is not a number.
bool unreadable(const json& object, std::string_view key) {
    // True when the key is there but numberMember does not read a number from it.
    return ag::presentMember(object, key) && !ag::numberMember(object, key);
}

AntigravityQuotaSummaryResponse::Bucket decodeBucket(const json& object) {
    AntigravityQuotaSummaryResponse::Bucket bucket;
    bucket.bucketId = ag::stringMember(object, "bucketId");
    bucket.displayName = ag::stringMember(object, "displayName");
    bucket.description = ag::stringMember(object, "description");
    if (const json* remaining = ag::objectMember(object, "remaining")) {
        bucket.remaining =
            AntigravityQuotaSummaryResponse::Remaining{ag::numberMember(*remaining, "remainingFraction")};
        bucket.unreadableFraction = unreadable(*remaining, "remainingFraction");
    } else if (ag::presentMember(object, "remaining")) {
        // A "remaining" that is not an object, such as a string, marks the share unreadable and
        // leaves remaining empty.
        bucket.unreadableFraction = true;
    }
    bucket.window = ag::stringMember(object, "window");
    bucket.remainingFraction = ag::numberMember(object, "remainingFraction");
    // The flat key can set the flag but never clear one set by the nested form.
    if (unreadable(object, "remainingFraction")) bucket.unreadableFraction = true;
    bucket.resetTime = ag::stringMember(object, "resetTime");
    bucket.disabled = ag::boolMember(object, "disabled");
    return bucket;
}

}  // namespace

AntigravityQuotaSummaryResponse AntigravityQuotaSummaryResponse::decode(std::string_view body) {
    const json outer = ag::parseObject(body);
    AntigravityQuotaSummaryResponse response;
    const json* root = groupsHolder(outer);
    if (!root) return response;

    response.groups.emplace();
    // The dereference holds because groupsHolder only returns an object whose "groups" array
    // arrayMember found.
    for (const json& groupObject : *ag::arrayMember(*root, "groups")) {
        if (!groupObject.is_object()) continue;
        Group group;
        group.displayName = ag::stringMember(groupObject, "displayName");
        // A blank or all-space displayName falls back to "name"; when there is no name, the blank
        // one stays.
        if (!group.displayName || ag::trimmed(*group.displayName).empty()) {
            if (auto name = ag::stringMember(groupObject, "name")) group.displayName = std::move(name);
        }
        // Without a "buckets" array, buckets stays nullopt rather than empty.
        if (const json* buckets = ag::arrayMember(groupObject, "buckets")) {
            group.buckets.emplace();
            for (const json& bucketObject : *buckets) {
                if (bucketObject.is_object()) group.buckets->push_back(decodeBucket(bucketObject));
            }
        }
        response.groups->push_back(std::move(group));
    }
    return response;
}

std::optional<double> AntigravityQuotaSummaryResponse::Bucket::fraction() const {
    // The flat value wins whenever it is present: flat 0.3 and nested 0.8 give 0.3.
    if (remainingFraction) return remainingFraction;
    return remaining ? remaining->remainingFraction : std::nullopt;
}

}  // namespace tallywick
