#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "providers/codex/CodexJson.h"

namespace tallywick {

// One spend limit of a usage-based workspace: amounts in credits (sent as decimal texts), the
// share used and when it starts afresh.
struct CodexSpendLimit {
    std::optional<double> limit;              // "limit"
    std::optional<double> used;               // "used"
    std::optional<double> remaining;          // "remaining"
    std::optional<double> usedPercent;        // "used_percent"
    std::optional<double> remainingPercent;   // "remaining_percent"
    std::optional<double> resetsAt;           // "reset_at" (live) or "resets_at" (rollouts), seconds since 1970
    std::optional<double> resetAfterSeconds;  // "reset_after_seconds", from the answer's time

    bool operator==(const CodexSpendLimit&) const = default;

    // None when the object carries neither amounts nor a share.
    static std::optional<CodexSpendLimit> decode(const nlohmann::json& object, codexjson::Problems& problems);
};

// A usage-based workspace's spend control: the user's own limit, and which limit stopped the
// user when one did.
struct CodexSpendControl {
    std::optional<bool> reached;                     // "reached"
    std::optional<std::string> reachedLimitType;     // "reached_limit_type": "individual", "workspace_shared", ...
    std::optional<CodexSpendLimit> individualLimit;  // "individual_limit"

    bool operator==(const CodexSpendControl&) const = default;

    // The live answer's "spend_control" object.
    static CodexSpendControl decode(const nlohmann::json& object, codexjson::Problems& problems);
};

}  // namespace tallywick
