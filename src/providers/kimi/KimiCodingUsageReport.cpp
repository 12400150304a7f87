#include "providers/kimi/KimiCodingUsageReport.h"

#include <cmath>

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

namespace {

using nlohmann::json;
namespace jd = jsondecode;

FlexibleIntString flexibleMember(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return {};
    return FlexibleIntString::decode(*it);
}

std::optional<KimiCodingUsageBucket> bucket(const json& object, std::string_view key) {
    const json* value = jd::optionalObject(object, key);
    if (!value) return std::nullopt;
    return KimiCodingUsageBucket{flexibleMember(*value, "limit"), flexibleMember(*value, "remaining"),
                                 flexibleMember(*value, "used"), jd::optionalString(*value, "resetTime")};
}

// The first of two spellings of a member that is present and not null.
std::string_view spelling(const json& object, std::string_view snakeCase, std::string_view camelCase) {
    auto it = object.find(snakeCase);
    return it != object.end() && !it->is_null() ? snakeCase : camelCase;
}

// A share of a window used, 0–1. A percent (12 for 12 %), a text ("0.12", "12%") or anything
// beyond the range is not guessed at: the answer fails with a message that names the field.
std::optional<double> usedRatio(const json& entry) {
    const std::string_view key = spelling(entry, "used_ratio", "usedRatio");
    auto it = entry.find(key);
    if (it == entry.end() || it->is_null()) return std::nullopt;
    if (it->is_number()) {
        double ratio = it->get<double>();
        if (std::isfinite(ratio) && ratio >= 0.0 && ratio <= 1.0) return ratio;
    }
    throw JsonDecodingError(Message::of("field \"{field}\" should be a number from 0 to 1", {{"field", key}}));
}

std::vector<KimiCodingUsageRatio> usageRatios(const json& object) {
    std::vector<KimiCodingUsageRatio> ratios;
    const json* usages = jd::optionalObject(object, "usages");
    if (!usages) return ratios;
    for (auto it = usages->begin(); it != usages->end(); ++it) {
        if (it->is_null()) continue;
        const json& entry = jd::requireObject(*it, it.key());
        ratios.push_back(
            {it.key(), usedRatio(entry), jd::optionalString(entry, spelling(entry, "reset_time", "resetAt"))});
    }
    return ratios;
}

// A text member, or none when it is missing or of another type.
std::optional<std::string> lenientString(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

const json* lenientObject(const json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<KimiCodingPrice> price(const json& object, std::string_view key) {
    const json* value = lenientObject(object, key);
    if (!value) return std::nullopt;
    // A price without "priceInCents" is zero (protocol-buffer JSON leaves zeros out); one of
    // another type is unknown.
    KimiCodingPrice decoded{0, lenientString(*value, "currency")};
    if (value->contains("priceInCents")) decoded.cents = flexibleMember(*value, "priceInCents").intValue;
    return decoded;
}

std::optional<KimiCodingBoosterWallet> decodeBoosterWallet(const json& root) {
    const json* wallet = lenientObject(root, "boosterWallet");
    if (!wallet) {
        if (const json* extra = lenientObject(root, "extraUsage")) {
            wallet = lenientObject(*extra, "boosterWallet");
            if (!wallet && (extra->contains("balance") || extra->contains("monthlyChargeLimit"))) wallet = extra;
        }
    }
    if (!wallet) return std::nullopt;
    KimiCodingBoosterWallet decoded;
    decoded.status = lenientString(*wallet, "status");
    if (const json* balance = lenientObject(*wallet, "balance")) {
        if (!decoded.status) decoded.status = lenientString(*balance, "status");
        decoded.amount = flexibleMember(*balance, "amount").intValue;
        decoded.amountLeft = flexibleMember(*balance, "amountLeft").intValue;
        decoded.balanceCurrency = lenientString(*balance, "currency");
        if (!balance->contains("amountLeft") && decoded.amount) decoded.amountLeft = 0;
    }
    if (auto it = wallet->find("monthlyChargeLimitEnabled"); it != wallet->end() && it->is_boolean()) {
        decoded.monthlyChargeLimitEnabled = it->get<bool>();
    }
    decoded.monthlyChargeLimit = price(*wallet, "monthlyChargeLimit");
    decoded.monthlyUsed = price(*wallet, "monthlyUsed");
    return decoded;
}

// The envelope's message: a text, or nothing when it is missing or of another type (the
// status code alone still says what went wrong).
std::optional<std::string> envelopeMessage(const json& root) {
    for (const char* key : {"message", "msg"}) {
        auto it = root.find(key);
        if (it != root.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            return it->get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace

bool KimiCodingBoosterWallet::isDisabled() const { return status && *status == "STATUS_DISABLED"; }

std::optional<std::int64_t> KimiCodingBoosterWallet::cents(std::optional<std::int64_t> fixedPoint) {
    if (!fixedPoint) return std::nullopt;
    constexpr std::int64_t scale = 1'000'000;
    const std::int64_t whole = *fixedPoint / scale;
    const std::int64_t rest = *fixedPoint % scale;
    if (rest >= scale / 2) return whole + 1;
    if (rest <= -scale / 2) return whole - 1;
    return whole;
}

std::optional<Message> KimiCodingMembership::displayPlanName() const {
    if (!level || level->empty()) return std::nullopt;
    if (*level == "LEVEL_BASIC") return Message::verbatim("Kimi Code · Basic");
    if (*level == "LEVEL_INTERMEDIATE") return Message::of("Kimi Code · Standard");
    if (*level == "LEVEL_ADVANCED") return Message::of("Kimi Code · Advanced");
    return Message::verbatim("Kimi Code · " + *level);
}

KimiCodingUsageReport KimiCodingUsageReport::decode(std::string_view body) {
    const json document = tokenplan::parseObjectBody(body);
    KimiCodingUsageReport report;

    // The envelope: {"code": …, "message": …, "data": {"quota": {…}}}. The members sit in
    // "quota", else in "data"; an answer without an envelope (or one without "data") holds
    // them itself.
    const json* members = &document;
    report.code = jd::optionalInt64(document, "code");
    if (report.code) {
        report.message = envelopeMessage(document);
        if (*report.code != 0) return report;
        if (const json* data = jd::optionalObject(document, "data")) {
            const json* quota = jd::optionalObject(*data, "quota");
            members = quota ? quota : data;
        }
    }
    const json& root = *members;

    report.usage = bucket(root, "usage");
    if (const json* limits = jd::optionalArray(root, "limits")) {
        std::vector<KimiCodingLimitEntry> entries;
        entries.reserve(limits->size());
        for (const json& element : *limits) {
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
    report.usages = usageRatios(root);
    if (const json* user = jd::optionalObject(root, "user")) {
        KimiCodingUser decoded;
        if (const json* membership = jd::optionalObject(*user, "membership")) {
            decoded.membership = KimiCodingMembership{jd::optionalString(*membership, "level")};
        }
        report.user = std::move(decoded);
    }
    report.boosterWallet = decodeBoosterWallet(root);
    return report;
}

}  // namespace tallywick
