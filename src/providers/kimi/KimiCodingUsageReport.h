#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Message.h"
#include "providers/token_plan/FlexibleIntString.h"

namespace tallywick {

// The answer of the Kimi Code usage endpoint. Every member is optional; a member of the wrong
// JSON type fails the whole answer (FlexibleIntString and the wallet excepted, which never fail).
//
// Three shapes are read: buckets with "remaining" or with "used"; a "usages" map of ratios
// beside "limits", its keys in snake case ("limit_5h", "used_ratio", "reset_time") or in camel
// case ("limit5h", "usedRatio", "resetAt"); and the same members wrapped in an envelope
// {"code": 0, "data": {"quota": {…}}}.

struct KimiCodingUsageBucket {
    FlexibleIntString limit;      // the window's size in requests
    FlexibleIntString remaining;  // requests left
    FlexibleIntString used;       // requests spent; newer answers send this in place of "remaining"
    std::optional<std::string> resetTime;

    bool operator==(const KimiCodingUsageBucket&) const = default;
};

struct KimiCodingLimitWindow {
    std::optional<std::int64_t> duration;
    std::optional<std::string> timeUnit;  // "TIME_UNIT_MINUTE", …

    bool operator==(const KimiCodingLimitWindow&) const = default;
};

struct KimiCodingLimitEntry {
    std::optional<KimiCodingLimitWindow> window;
    std::optional<KimiCodingUsageBucket> detail;

    bool operator==(const KimiCodingLimitEntry&) const = default;
};

struct KimiCodingMembership {
    std::optional<std::string> level;

    // "Kimi Code · …" for a known or unknown level (the names of the two higher levels are
    // ours, in the catalogue; another level is shown as the vendor sent it); none when the
    // level is empty or absent.
    std::optional<Message> displayPlanName() const;

    bool operator==(const KimiCodingMembership&) const = default;
};

struct KimiCodingUser {
    std::optional<KimiCodingMembership> membership;

    bool operator==(const KimiCodingUser&) const = default;
};

// An amount of money as the wallet states it: whole cents of a currency.
struct KimiCodingPrice {
    std::optional<std::int64_t> cents;    // "priceInCents"
    std::optional<std::string> currency;  // "USD", …

    bool operator==(const KimiCodingPrice&) const = default;
};

// The extra-usage wallet ("boosterWallet"), bought on top of the plan:
//   {"balance":{"type":"BOOSTER","amount":"25000000","amountLeft":"8000000"},
//    "monthlyChargeLimitEnabled":true,"monthlyChargeLimit":{"priceInCents":"2000","currency":"USD"},
//    "monthlyUsed":{"priceInCents":"450","currency":"USD"}}
// The balance's amounts are fixed point: ÷ 1 000 000 gives cents. A disabled wallet says
// STATUS_DISABLED and has no amounts. Members the answer leaves out are zero, as protocol-buffer
// JSON leaves out zeros; a member of an unexpected type is left out, never the whole answer.
struct KimiCodingBoosterWallet {
    std::optional<std::string> status;       // "STATUS_DISABLED", …
    std::optional<std::int64_t> amount;      // the wallet's size, fixed point
    std::optional<std::int64_t> amountLeft;  // what is left of it, fixed point
    std::optional<std::string> balanceCurrency;
    std::optional<bool> monthlyChargeLimitEnabled;
    std::optional<KimiCodingPrice> monthlyChargeLimit;
    std::optional<KimiCodingPrice> monthlyUsed;

    bool isDisabled() const;
    // Fixed-point amounts in whole cents, rounded to the nearest.
    static std::optional<std::int64_t> cents(std::optional<std::int64_t> fixedPoint);

    bool operator==(const KimiCodingBoosterWallet&) const = default;
};

// One entry of the "usages" map: the share of a window used so far.
struct KimiCodingUsageRatio {
    std::string name;                      // the map's key as sent: "limit_5h", "limit7d", …
    std::optional<double> usedRatio;       // 0–1; anything else fails the answer
    std::optional<std::string> resetTime;  // ISO 8601 internet date-time

    bool operator==(const KimiCodingUsageRatio&) const = default;
};

struct KimiCodingUsageReport {
    // The envelope's status: absent for an answer without one, 0 for success.
    std::optional<std::int64_t> code;
    std::optional<std::string> message;  // the envelope's "message" or "msg", as sent

    std::optional<KimiCodingUsageBucket> usage;  // the weekly quota
    std::optional<std::vector<KimiCodingLimitEntry>> limits;
    std::vector<KimiCodingUsageRatio> usages;  // in the map's key order
    std::optional<KimiCodingUser> user;
    // "boosterWallet", beside the limits or inside "extraUsage".
    std::optional<KimiCodingBoosterWallet> boosterWallet;

    // Throws JsonDecodingError.
    static KimiCodingUsageReport decode(std::string_view body);

    bool operator==(const KimiCodingUsageReport&) const = default;
};

}  // namespace tallywick
