#include "providers/grok/GrokBillingResponse.h"

#include "model/JsonDecoding.h"
#include "providers/grok/GrokJson.h"

namespace tallywick {

namespace gj = grokjson;
using nlohmann::json;

namespace {

json parseObject(std::string_view body) {
    json root = jsondecode::parse(body);
    if (!root.is_object()) throw JsonDecodingError(Message::of("the answer should be a JSON object"));
    return root;
}

std::optional<GrokBillingConfig::Period> period(const json& config) {
    const json* value = gj::object(config, "currentPeriod");
    if (!value) return std::nullopt;
    return GrokBillingConfig::Period{gj::string(*value, "type"), gj::moment(*value, "start"),
                                     gj::moment(*value, "end")};
}

std::optional<bool> flag(const json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

bool blank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

GrokBillingResponse GrokBillingResponse::decode(std::string_view body) {
    const json root = parseObject(body);
    auto found = root.find("config");
    if (found == root.end())
        throw JsonDecodingError(Message::of("field \"{field}\" is missing", {{"field", "config"}}));
    GrokBillingResponse response;
    if (found->is_null()) return response;
    if (!found->is_object()) {
        throw JsonDecodingError(
            Message::of("field \"{field}\" should be {type}",
                        {{"field", "config"}, {"type", Message::inContext("JSON type", "an object")}}));
    }
    const json& config = *found;
    GrokBillingConfig c;
    c.creditUsagePercent = gj::number(config, "creditUsagePercent");
    c.currentPeriod = period(config);
    c.onDemandCap = gj::cents(config, "onDemandCap");
    c.onDemandUsed = gj::cents(config, "onDemandUsed");
    c.prepaidBalance = gj::cents(config, "prepaidBalance");
    c.isUnifiedBillingUser = flag(config, "isUnifiedBillingUser");
    if (const json* products = gj::array(config, "productUsage")) {
        for (const json& entry : *products) {
            auto name = gj::string(entry, "product");
            if (blank(name)) continue;  // nothing to show it under
            c.productUsage.push_back({*name, gj::number(entry, "usagePercent")});
        }
    }
    c.monthlyLimit = gj::cents(config, "monthlyLimit");
    c.used = gj::cents(config, "used");
    c.billingPeriodStart = gj::moment(config, "billingPeriodStart");
    c.billingPeriodEnd = gj::moment(config, "billingPeriodEnd");
    response.config = std::move(c);
    return response;
}

std::optional<std::string> GrokSettingsResponse::planName() const {
    if (!blank(subscriptionTierDisplay)) return subscriptionTierDisplay;
    if (blank(subscriptionTier)) return std::nullopt;
    // The names the vendor gives its tiers where it shows them.
    if (*subscriptionTier == "free") return "Grok Free";
    if (*subscriptionTier == "premium") return "Premium";
    if (*subscriptionTier == "supergrok") return "SuperGrok";
    if (*subscriptionTier == "supergrok_heavy") return "SuperGrok Heavy";
    return subscriptionTier;
}

GrokSettingsResponse GrokSettingsResponse::decode(std::string_view body) {
    const json root = parseObject(body);
    return {gj::string(root, "subscription_tier"), gj::string(root, "subscription_tier_display")};
}

std::optional<std::string> grokErrorText(std::string_view body) {
    json root;
    try {
        root = jsondecode::parse(body);
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
    auto text = gj::string(root, "error");
    if (!text) {
        if (const json* error = gj::object(root, "error")) text = gj::string(*error, "message");
    }
    if (blank(text)) return std::nullopt;
    return text;
}

}  // namespace tallywick
