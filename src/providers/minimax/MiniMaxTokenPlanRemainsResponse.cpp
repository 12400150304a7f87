/*
 * Decodes MiniMax's remains answer into MiniMaxTokenPlanRemainsResponse leniently: a missing key,
 * a null and a value of the wrong type are all absent, and only a body that is not a JSON object
 * fails. base_resp, the model_remains list, the top-level names, boost_permille, token_plan_credit
 * and cycle_resource_package are each read on their own. resolvedPlanName later picks a display
 * name from the three name fields.
 */
#include "providers/minimax/MiniMaxTokenPlanRemainsResponse.h"

#include <charconv>
#include <cmath>

#include "model/JsonDecoding.h"
#include "providers/token_plan/TokenPlanSupport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

using nlohmann::json;

namespace {

// Lenient reading: a member of another type than expected is absent.
const json* present(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const json* object(const json& object, std::string_view key) {
    const json* value = present(object, key);
    return value && value->is_object() ? value : nullptr;
}

// A number, or a decimal text of one; finite only.
std::optional<double> number(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    if (value->is_number()) {
        double n = value->get<double>();
        return std::isfinite(n) ? std::optional<double>(n) : std::nullopt;
    }
    // The text is taken as it is, with no trimming: "1.5" gives 1.5, but " 1.5" or "1.5%" give
    // nothing.
    if (!value->is_string()) return std::nullopt;
    const std::string& digits = value->get_ref<const std::string&>();
    double n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(n)) {
        return std::nullopt;
    }
    return n;
}

// A whole number within 64 bits: an integer, a number of integral value or a decimal text of
// digits. Anything else (a fraction, a number beyond 64 bits, an object) is absent.
std::optional<std::int64_t> integer(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    // Unsigned values above INT64_MAX are absent rather than wrapped to a negative number.
    if (value->is_number_unsigned()) {
        auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    // "+5" and " 5" fail from_chars, so only bare digits with an optional leading minus are read.
    if (value->is_string()) {
        const std::string& digits = value->get_ref<const std::string&>();
        std::int64_t n = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return n;
    }
    if (value->is_number_float()) {
        double n = value->get<double>();
        // The bounds are exactly the int64 range, with 2^63 excluded and -2^63 included; 7.0 gives
        // 7 and 7.5 gives nothing.
        if (!std::isfinite(n) || n != std::trunc(n) || n >= 9223372036854775808.0 || n < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

// A percentage: a number (or its decimal text) rounded to a whole one; none beyond 64 bits.
std::optional<std::int64_t> percent(const json& object, std::string_view key) {
    // Example: 37.6 or "37.6" gives 38, and 37.5 also gives 38 because std::round rounds halves
    // away from zero. A value at or beyond 2^63 gives nothing.
    auto n = number(object, key);
    if (!n) return std::nullopt;
    const double rounded = std::round(*n);
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

MiniMaxModelRemain decodeRemain(const json& entry) {
    MiniMaxModelRemain remain;
    remain.modelName = text(entry, "model_name");
    remain.currentIntervalTotalCount = integer(entry, "current_interval_total_count");
    remain.currentIntervalUsageCount = integer(entry, "current_interval_usage_count");
    remain.currentIntervalRemainingCount = integer(entry, "current_interval_remaining_count");
    // current_interval_remaining_count and current_interval_remains_count are read into separate
    // fields; nothing here merges them.
    remain.currentIntervalRemainsCount = integer(entry, "current_interval_remains_count");
    remain.currentIntervalRemainingPercent = percent(entry, "current_interval_remaining_percent");
    remain.startTime = integer(entry, "start_time");
    remain.endTime = integer(entry, "end_time");
    remain.remainsTime = integer(entry, "remains_time");
    remain.currentIntervalStatus = integer(entry, "current_interval_status");
    remain.currentWeeklyRemainingPercent = percent(entry, "current_weekly_remaining_percent");
    remain.currentWeeklyStatus = integer(entry, "current_weekly_status");
    remain.weeklyEndTime = integer(entry, "weekly_end_time");
    remain.weeklyRemainsTime = integer(entry, "weekly_remains_time");
    return remain;
}

}  // namespace

std::string MiniMaxTokenPlanRemainsResponse::resolvedPlanName() const {
    // The fields are tried in this order: current_subscribe_title, plan_name, plan. The first that
    // trimmedCredential leaves non-empty wins, so a title that trims to empty is passed over. If
    // all are missing or empty, the fixed "MiniMax Token Plan" is returned.
    for (const auto* candidate : {&currentSubscribeTitle, &planName, &plan}) {
        if (!*candidate) continue;
        std::string trimmed = trimmedCredential(**candidate);
        if (!trimmed.empty()) return trimmed;
    }
    return "MiniMax Token Plan";
}

MiniMaxTokenPlanRemainsResponse MiniMaxTokenPlanRemainsResponse::decode(std::string_view body) {
    const json root = tokenplan::parseObjectBody(body);
    MiniMaxTokenPlanRemainsResponse response;
    // baseResp is set only when base_resp is an object. Its status_code and status_msg stay
    // optional, and the client treats a missing code as success.
    if (const json* base = object(root, "base_resp")) {
        response.baseResp = MiniMaxBaseResponse{integer(*base, "status_code"), text(*base, "status_msg")};
    }
    if (const json* remains = present(root, "model_remains"); remains && remains->is_array()) {
        response.modelRemains.reserve(remains->size());
        for (const json& entry : *remains) {
            // Entries that are not objects are dropped, so modelRemains can be shorter than the
            // array.
            if (entry.is_object()) response.modelRemains.push_back(decodeRemain(entry));
        }
    }
    response.currentSubscribeTitle = text(root, "current_subscribe_title");
    response.planName = text(root, "plan_name");
    response.plan = text(root, "plan");
    response.boostPermille = integer(root, "boost_permille");
    if (const json* credit = object(root, "token_plan_credit")) {
        // Credit amounts are read as doubles, so fractional totals, used and remaining amounts are
        // kept.
        response.tokenPlanCredit =
            MiniMaxTokenPlanCredit{number(*credit, "total"), number(*credit, "used"), number(*credit, "remaining")};
    }
    if (const json* package = object(root, "cycle_resource_package")) {
        // Only the title of cycle_resource_package is kept.
        response.cycleResourcePackageTitle = text(*package, "title");
    }
    return response;
}

}  // namespace tallywick
