/*
 * Turns a spend-control JSON object into CodexSpendControl, whose "individual_limit" member is
 * decoded into a CodexSpendLimit. Problems with the figures and the limit object go to the
 * caller's Problems; unreadable reset times, flags and limit types are dropped quietly.
 */
#include "providers/codex/CodexSpendControl.h"

#include <nlohmann/json.hpp>

namespace tallywick {

std::optional<CodexSpendLimit> CodexSpendLimit::decode(const nlohmann::json& object, codexjson::Problems& problems) {
    namespace j = codexjson;
    codexjson::Problems ignored;  // members that hold no figure cost nothing worth naming
    CodexSpendLimit limit;
    limit.limit = j::amount(object, "limit", problems);
    limit.used = j::amount(object, "used", problems);
    limit.remaining = j::amount(object, "remaining", problems);
    limit.usedPercent = j::number(object, "used_percent", problems);
    limit.remainingPercent = j::number(object, "remaining_percent", problems);
    limit.resetsAt = j::moment(object, "reset_at", ignored);
    // "reset_at" wins when both are present and readable.
    if (!limit.resetsAt) limit.resetsAt = j::moment(object, "resets_at", ignored);
    limit.resetAfterSeconds = j::number(object, "reset_after_seconds", ignored);
    // A limit counts only with "used" or "remaining" beside it: {"limit": "50"} alone, with no
    // share, yields none and records "used" as missing.
    const bool amounts = limit.limit && (limit.used || limit.remaining);
    if (!amounts && !limit.usedPercent && !limit.remainingPercent) {
        problems.missing("used");
        return std::nullopt;
    }
    return limit;
}

CodexSpendControl CodexSpendControl::decode(const nlohmann::json& object, codexjson::Problems& problems) {
    namespace j = codexjson;
    codexjson::Problems ignored;
    CodexSpendControl control;
    control.reached = j::boolean(object, "reached", ignored);
    control.reachedLimitType = j::string(object, "reached_limit_type", ignored);
    // A limit that decodes to none leaves individualLimit empty, yet the control is still
    // returned.
    if (const auto* individual = j::object(object, "individual_limit", problems)) {
        control.individualLimit = CodexSpendLimit::decode(*individual, problems);
    }
    return control;
}

}  // namespace tallywick
