/*
 * Decodes the GetUserStatus body into AntigravityUserStatusResponse, reading each member through
 * the antigravity helpers so a member of the wrong type stays empty, and decides from the decoded
 * tiers and plan name whether the account is on the free tier. onFreeTier reads only what decode
 * stored.
 */
#include "providers/antigravity/AntigravityUserStatusResponse.h"

#include "model/JsonDecoding.h"
#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace ag = antigravity;
using nlohmann::json;

namespace {

// Gives a Tier only when the key holds an object; its id and name may still both be empty.
std::optional<AntigravityUserStatusResponse::Tier> decodeTier(const json& status, std::string_view key) {
    const json* value = ag::objectMember(status, key);
    if (!value) return std::nullopt;
    return AntigravityUserStatusResponse::Tier{ag::stringMember(*value, "id"), ag::stringMember(*value, "name")};
}

bool hasText(const std::optional<std::string>& text) { return text && !ag::trimmed(*text).empty(); }

// A tier counts as named only when its id or name has non-blank text, so an id of only spaces
// names nothing.
bool names(const std::optional<AntigravityUserStatusResponse::Tier>& tier) {
    return tier && (hasText(tier->id) || hasText(tier->name));
}

// "free" as a word of the text: "free-tier", "Free", "Antigravity Free"; not "freedom".
bool saysFree(const std::optional<std::string>& text) {
    if (!text) return false;
    const std::string lower = ag::asciiLowercased(*text);
    // Every occurrence is checked, not only the first: in "freedom free" the first ends inside a
    // word and the one at index 8 matches. Digits count as word characters, so "free2" does not
    // match.
    for (std::size_t at = lower.find("free"); at != std::string::npos; at = lower.find("free", at + 1)) {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
        const bool startsWord = at == 0 || !letter(lower[at - 1]);
        const bool endsWord = at + 4 == lower.size() || !letter(lower[at + 4]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

}  // namespace

bool AntigravityUserStatusResponse::UserStatus::onFreeTier() const {
    // A named paid tier wins over everything; a named user tier then decides alone, and the plan
    // name is consulted only when no tier is named.
    if (names(paidTier)) return false;
    if (names(userTier)) return saysFree(userTier->id) || saysFree(userTier->name);
    return saysFree(planName);
}

AntigravityUserStatusResponse AntigravityUserStatusResponse::decode(std::string_view body) {
    const json root = ag::parseObject(body);
    AntigravityUserStatusResponse response;
    const json* status = ag::objectMember(root, "userStatus");
    if (!status) return response;

    UserStatus userStatus;
    userStatus.accountEmail = ag::stringMember(*status, "accountEmail");
    userStatus.planName = ag::stringMember(*status, "planName");
    userStatus.userTier = decodeTier(*status, "userTier");
    // currentTier is read only when userTier is absent or names nothing.
    if (!names(userStatus.userTier)) userStatus.userTier = decodeTier(*status, "currentTier");
    userStatus.paidTier = decodeTier(*status, "paidTier");
    if (const json* configData = ag::objectMember(*status, "cascadeModelConfigData")) {
        CascadeModelConfigData data;
        if (const json* configs = ag::arrayMember(*configData, "clientModelConfigs")) {
            // Emplaced before the loop so an empty array stays distinct from a missing one.
            data.clientModelConfigs.emplace();
            for (const json& configObject : *configs) {
                if (!configObject.is_object()) continue;
                ClientModelConfig config;
                config.label = ag::stringMember(configObject, "label");
                if (const json* quota = ag::objectMember(configObject, "quotaInfo")) {
                    // unreadableFraction is set only when the key is present but yields no number;
                    // an omitted key leaves it false.
                    config.quotaInfo =
                        QuotaInfo{ag::numberMember(*quota, "remainingFraction"), ag::stringMember(*quota, "resetTime"),
                                  ag::presentMember(*quota, "remainingFraction") &&
                                      !ag::numberMember(*quota, "remainingFraction")};
                } else if (ag::presentMember(configObject, "quotaInfo")) {
                    // A quota of a shape no one can read: metered, its figures unknown.
                    config.quotaInfo = QuotaInfo{std::nullopt, std::nullopt, true};
                }
                data.clientModelConfigs->push_back(std::move(config));
            }
        }
        userStatus.cascadeModelConfigData = std::move(data);
    }
    response.userStatus = std::move(userStatus);
    return response;
}

}  // namespace tallywick
