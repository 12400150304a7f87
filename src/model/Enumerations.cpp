/*
 * Maps each case of the model's enumerations to two strings: a fixed raw spelling and a label for
 * the user. rawValue returns string literals as string_view, so its result stays valid for the
 * whole run. displayName returns an owned std::string, mostly built by tr or by trc from an
 * English phrase, where trc also takes a context such as "unit" or "quota state". The raw strings
 * are the ones fromRawValue in the header compares against, so the two directions agree only while
 * each switch here covers every case that EnumCases lists.
 */
#include "model/Enumerations.h"

#include "model/Translation.h"

namespace tallywick {

// ProductID is the one enumeration whose raw values are lowercase words joined by hyphens rather
// than the case name, so fromRawValue<ProductID> accepts only these hyphenated forms, not the
// identifiers.
std::string_view rawValue(ProductID value) {
    switch (value) {
        case ProductID::claudeCode:
            return "claude-code";
        case ProductID::codex:
            return "codex";
        case ProductID::geminiAntigravity:
            return "gemini-antigravity";
        case ProductID::cursor:
            return "cursor";
        case ProductID::kimi:
            return "kimi";
        case ProductID::grok:
            return "grok";
        case ProductID::zhipu:
            return "zhipu";
        case ProductID::miniMax:
            return "minimax";
        case ProductID::xiaomiMimo:
            return "xiaomi-mimo";
    }
    // Reached only for a value outside the declared cases, such as one cast from an out-of-range
    // integer; every switch below ends the same way, and no case has this result as its raw value,
    // so fromRawValue never maps it back to a case.
    return "";
}

// Each literal here is the case name spelled exactly, letter case included; changing one would
// make text written with the old spelling fail fromRawValue.
std::string_view rawValue(AuthMethod value) {
    switch (value) {
        case AuthMethod::systemSession:
            return "systemSession";
        case AuthMethod::webOAuth:
            return "webOAuth";
        case AuthMethod::apiKey:
            return "apiKey";
        case AuthMethod::localCLI:
            return "localCLI";
    }
    return "";
}

// The phrases for systemSession and localCLI are the same English text that
// displayName(SnapshotSource) passes to tr for its cases of the same names.
std::string displayName(AuthMethod value) {
    switch (value) {
        case AuthMethod::systemSession:
            return tr("System login");
        case AuthMethod::webOAuth:
            return tr("Web login");
        case AuthMethod::apiKey:
            // Returned as a literal rather than through tr, like the "API Key" label for
            // SnapshotSource::apiKey below.
            return "API Key";
        case AuthMethod::localCLI:
            return tr("Local CLI");
    }
    return "";
}

// Nine cases, in the order of the enum and of EnumCases<ProviderCapability>; the header's array,
// not this switch, decides what allCases yields.
std::string_view rawValue(ProviderCapability value) {
    switch (value) {
        case ProviderCapability::rolling5HourQuota:
            return "rolling5HourQuota";
        case ProviderCapability::dailyQuota:
            return "dailyQuota";
        case ProviderCapability::weeklyQuota:
            return "weeklyQuota";
        case ProviderCapability::monthlyQuota:
            return "monthlyQuota";
        case ProviderCapability::tokenUsage:
            return "tokenUsage";
        case ProviderCapability::requestUsage:
            return "requestUsage";
        case ProviderCapability::subscriptionPlan:
            return "subscriptionPlan";
        case ProviderCapability::manualCredential:
            return "manualCredential";
        case ProviderCapability::experimentalSessionProbe:
            return "experimentalSessionProbe";
    }
    return "";
}

// A label can differ in wording from its raw name: requestUsage shows as "Request count" and
// experimentalSessionProbe as "Experimental login probe".
std::string displayName(ProviderCapability value) {
    switch (value) {
        case ProviderCapability::rolling5HourQuota:
            return tr("5-hour quota");
        case ProviderCapability::dailyQuota:
            return tr("Daily quota");
        case ProviderCapability::weeklyQuota:
            return tr("Weekly quota");
        case ProviderCapability::monthlyQuota:
            return tr("Monthly quota");
        case ProviderCapability::tokenUsage:
            return tr("Token usage");
        case ProviderCapability::requestUsage:
            return tr("Request count");
        case ProviderCapability::subscriptionPlan:
            return tr("Subscription plan");
        case ProviderCapability::manualCredential:
            return tr("Manual credentials");
        case ProviderCapability::experimentalSessionProbe:
            return tr("Experimental login probe");
    }
    return "";
}

std::string_view rawValue(MetricUnit value) {
    switch (value) {
        case MetricUnit::tokens:
            return "tokens";
        case MetricUnit::requests:
            return "requests";
        case MetricUnit::messages:
            return "messages";
        case MetricUnit::computeUnits:
            return "computeUnits";
        case MetricUnit::credits:
            return "credits";
        case MetricUnit::percent:
            return "percent";
    }
    return "";
}

// The other units go through trc with the context "unit"; tokens comes back as plain English and
// percent as the bare sign "%", neither passed to tr.
std::string displayName(MetricUnit value) {
    switch (value) {
        case MetricUnit::tokens:
            return "tokens";
        case MetricUnit::requests:
            return trc("unit", "requests");
        case MetricUnit::messages:
            return trc("unit", "messages");
        case MetricUnit::computeUnits:
            return trc("unit", "compute units");
        case MetricUnit::credits:
            return trc("unit", "credits");
        case MetricUnit::percent:
            return "%";
    }
    return "";
}

std::string_view rawValue(QuotaWindowKind value) {
    switch (value) {
        case QuotaWindowKind::rolling5Hours:
            return "rolling5Hours";
        case QuotaWindowKind::weekly:
            return "weekly";
        case QuotaWindowKind::monthly:
            return "monthly";
        case QuotaWindowKind::billingCycle:
            return "billingCycle";
        case QuotaWindowKind::custom:
            return "custom";
    }
    return "";
}

// Labels carry the context "quota window" and are adjective-like ("5-hour", "Weekly") rather than
// copies of the raw names.
std::string displayName(QuotaWindowKind value) {
    switch (value) {
        case QuotaWindowKind::rolling5Hours:
            return trc("quota window", "5-hour");
        case QuotaWindowKind::weekly:
            return trc("quota window", "Weekly");
        case QuotaWindowKind::monthly:
            return trc("quota window", "Monthly");
        case QuotaWindowKind::billingCycle:
            return trc("quota window", "Billing cycle");
        case QuotaWindowKind::custom:
            return trc("quota window", "Custom");
    }
    return "";
}

std::string_view rawValue(QuotaState value) {
    switch (value) {
        case QuotaState::available:
            return "available";
        case QuotaState::low:
            return "low";
        case QuotaState::constrained:
            return "constrained";
        case QuotaState::depleted:
            return "depleted";
        case QuotaState::unknown:
            return "unknown";
    }
    return "";
}

// Raw names and labels diverge here: constrained shows as "Tight" and depleted as "Used up", so a
// displayed label cannot be turned back into a state with fromRawValue; only the raw names parse.
std::string displayName(QuotaState value) {
    switch (value) {
        case QuotaState::available:
            return trc("quota state", "Available");
        case QuotaState::low:
            return trc("quota state", "Low");
        case QuotaState::constrained:
            return trc("quota state", "Tight");
        case QuotaState::depleted:
            return trc("quota state", "Used up");
        case QuotaState::unknown:
            return trc("quota state", "Unknown");
    }
    return "";
}

// SubscriptionStatus::unknown has the same raw text "unknown" as QuotaState::unknown; they are
// separate overloads, so fromRawValue<E> resolves by its type parameter, not by the string.
std::string_view rawValue(SubscriptionStatus value) {
    switch (value) {
        case SubscriptionStatus::active:
            return "active";
        case SubscriptionStatus::trial:
            return "trial";
        case SubscriptionStatus::expired:
            return "expired";
        case SubscriptionStatus::unknown:
            return "unknown";
    }
    return "";
}

std::string displayName(SubscriptionStatus value) {
    switch (value) {
        case SubscriptionStatus::active:
            return trc("subscription", "Active");
        case SubscriptionStatus::trial:
            return trc("subscription", "Trial");
        case SubscriptionStatus::expired:
            return trc("subscription", "Expired");
        case SubscriptionStatus::unknown:
            return trc("subscription", "Unknown");
    }
    return "";
}

// Ten sources; their labels below show fixture as demo data and notAvailable as no connection yet.
std::string_view rawValue(SnapshotSource value) {
    switch (value) {
        case SnapshotSource::fixture:
            return "fixture";
        case SnapshotSource::officialAPI:
            return "officialAPI";
        case SnapshotSource::officialDashboard:
            return "officialDashboard";
        case SnapshotSource::claudeCodeOAuth:
            return "claudeCodeOAuth";
        case SnapshotSource::systemSession:
            return "systemSession";
        case SnapshotSource::localCLI:
            return "localCLI";
        case SnapshotSource::statusLine:
            return "statusLine";
        case SnapshotSource::apiKey:
            return "apiKey";
        case SnapshotSource::manual:
            return "manual";
        case SnapshotSource::notAvailable:
            return "notAvailable";
    }
    return "";
}

// Two sources return fixed English labels naming a product, and apiKey returns "API Key", all
// outside tr; every other case goes through tr without a context.
std::string displayName(SnapshotSource value) {
    switch (value) {
        case SnapshotSource::fixture:
            return tr("Demo data");
        case SnapshotSource::officialAPI:
            return tr("Official API");
        case SnapshotSource::officialDashboard:
            return tr("Official dashboard");
        case SnapshotSource::claudeCodeOAuth:
            return "Claude Code OAuth";
        case SnapshotSource::systemSession:
            return tr("System login");
        case SnapshotSource::localCLI:
            return tr("Local CLI");
        case SnapshotSource::statusLine:
            return "Claude Code statusLine";
        case SnapshotSource::apiKey:
            return "API Key";
        case SnapshotSource::manual:
            return tr("Manual setup");
        case SnapshotSource::notAvailable:
            return tr("Not connected yet");
    }
    return "";
}

}  // namespace tallywick
