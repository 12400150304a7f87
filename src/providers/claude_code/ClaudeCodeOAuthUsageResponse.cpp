/*
 * Turns the OAuth usage body into a ClaudeCodeOAuthUsageResponse. The body is parsed once and must
 * be an object. Each member is then read through the claudecodejson helpers, and every helper
 * yields an optional, so one member's absence leaves the others alone. The spend object comes in
 * two shapes, and decodeSpend picks one by whether it has a "used" key.
 */
#include "providers/claude_code/ClaudeCodeOAuthUsageResponse.h"

#include "model/JsonDecoding.h"
#include "providers/claude_code/ClaudeCodeLenientJson.h"

namespace tallywick {

namespace {

namespace cj = claudecodejson;
using nlohmann::json;
using Response = ClaudeCodeOAuthUsageResponse;

// A window exists whenever its key holds an object, even if both of its fields are missing or
// unreadable.
std::optional<Response::UsageWindow> window(const json& root, const char* key) {
    const json* object = cj::object(root, key);
    if (!object) return std::nullopt;
    return Response::UsageWindow{cj::number(*object, "utilization"), cj::text(*object, "resets_at")};
}

// {"amount_minor": 35, "currency": "EUR", "exponent": 2}; none without a readable amount.
std::optional<Response::Amount> amount(const json* object) {
    if (!object) return std::nullopt;
    auto minor = cj::number(*object, "amount_minor");
    if (!minor) return std::nullopt;
    return Response::Amount{*minor, cj::text(*object, "currency"), cj::integer(*object, "exponent")};
}

Response::Spend decodeSpend(const json& object) {
    Response::Spend spend;
    spend.enabled = cj::boolean(object, "enabled");
    // The presence of "used" alone selects the nested form, even when its value gives no amount.
    // "cap" is only a fallback for a "limit" that yields none.
    if (object.contains("used")) {
        spend.used = amount(cj::object(object, "used"));
        spend.limit = amount(cj::object(object, "limit"));
        if (!spend.limit) spend.limit = amount(cj::object(object, "cap"));
        // {"limit": null, "cap": null} gives limitNull, while {"limit": null, "cap": {...}} does
        // not, because the cap stands in as the limit.
        spend.limitNull = cj::isNull(object, "limit") && (!object.contains("cap") || cj::isNull(object, "cap"));
        return spend;
    }
    // The flat form: the amount spent at the top, the limit beside it in the same currency.
    spend.used = amount(&object);
    // The flat limit borrows currency and exponent from the spent amount. So {"amount_minor": 35,
    // "currency": "EUR", "exponent": 2, "limit_minor": 500} gives a limit of 500 EUR with exponent
    // 2, and there is no limit without a readable amount_minor.
    if (auto limit = cj::number(object, "limit_minor"); limit && spend.used) {
        spend.limit = Response::Amount{*limit, spend.used->currency, spend.used->exponent};
    }
    spend.limitNull = cj::isNull(object, "limit_minor");
    return spend;
}

}  // namespace

ClaudeCodeOAuthUsageResponse ClaudeCodeOAuthUsageResponse::decode(std::string_view body) {
    const json root = jsondecode::parse(body);
    // Throws before any member is read.
    jsondecode::requireObject(root, "OAuth usage");
    ClaudeCodeOAuthUsageResponse response;
    if (const json* extra = cj::object(root, "extra_usage")) {
        ExtraUsage usage;
        usage.utilization = cj::number(*extra, "utilization");
        usage.monthlyLimit = cj::number(*extra, "monthly_limit");
        usage.monthlyLimitNull = cj::isNull(*extra, "monthly_limit");
        usage.usedCredits = cj::number(*extra, "used_credits");
        usage.currency = cj::text(*extra, "currency");
        usage.decimalPlaces = cj::integer(*extra, "decimal_places");
        usage.disabledReason = cj::text(*extra, "disabled_reason");
        usage.isEnabled = cj::boolean(*extra, "is_enabled");
        response.extraUsage = usage;
    }
    if (const json* object = cj::object(root, "spend")) response.spend = decodeSpend(*object);
    response.fiveHour = window(root, "five_hour");
    response.sevenDay = window(root, "seven_day");
    response.sevenDaySonnet = window(root, "seven_day_sonnet");
    response.sevenDayOpus = window(root, "seven_day_opus");
    response.sevenDayOAuthApps = window(root, "seven_day_oauth_apps");
    if (const json* limits = cj::array(root, "limits")) {
        // An empty vector is set as soon as the array exists. A "limits": [] list, or one with no
        // object entries, stays distinct from an absent list.
        response.limits.emplace();
        for (const json& entry : *limits) {
            if (!entry.is_object()) continue;
            // The model display name starts empty and is filled only from scope.model.
            Limit limit{cj::text(entry, "kind"), cj::number(entry, "percent"), cj::text(entry, "resets_at"),
                        std::nullopt, cj::boolean(entry, "is_active")};
            if (const json* scope = cj::object(entry, "scope")) {
                if (const json* model = cj::object(*scope, "model")) {
                    limit.modelDisplayName = cj::text(*model, "display_name");
                }
            }
            response.limits->push_back(std::move(limit));
        }
    }
    return response;
}

}  // namespace tallywick
