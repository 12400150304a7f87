/*
 * Declares the usage model's enumerations, the rawValue and displayName overloads defined in
 * Enumerations.cpp, and a per-type list of cases that the generic helpers walk. EnumCases<E> is
 * specialised for each enum with an array of all its cases; allCases returns that array, and
 * fromRawValue scans it and compares each case's rawValue with the input. Adding a case therefore
 * needs edits kept in step: the enum itself, its EnumCases array, the rawValue switch and, where
 * one exists, the displayName switch.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tallywick {

// The small enumerations of the usage model. Each has a text raw value (the case name,
// except ProductID) used wherever it is stored, logged or sent, and a Chinese display name.

enum class ProductID { claudeCode, codex, geminiAntigravity, cursor, kimi, grok, zhipu, miniMax, xiaomiMimo };
enum class AuthMethod { systemSession, webOAuth, apiKey, localCLI };
enum class ProviderCapability {
    rolling5HourQuota,
    dailyQuota,
    weeklyQuota,
    monthlyQuota,
    tokenUsage,
    requestUsage,
    subscriptionPlan,
    manualCredential,
    experimentalSessionProbe
};
enum class MetricUnit { tokens, requests, messages, computeUnits, credits, percent };
enum class QuotaWindowKind { rolling5Hours, weekly, monthly, billingCycle, custom };
enum class QuotaState { available, low, constrained, depleted, unknown };
enum class SubscriptionStatus { active, trial, expired, unknown };
enum class SnapshotSource {
    fixture,
    officialAPI,
    officialDashboard,
    claudeCodeOAuth,
    systemSession,
    localCLI,
    statusLine,
    apiKey,
    manual,
    notAvailable
};

// Each returns a view of a string literal, so the result never dangles; rawString below copies it
// when an owned string is needed.
std::string_view rawValue(ProductID value);
std::string_view rawValue(AuthMethod value);
std::string_view rawValue(ProviderCapability value);
std::string_view rawValue(MetricUnit value);
std::string_view rawValue(QuotaWindowKind value);
std::string_view rawValue(QuotaState value);
std::string_view rawValue(SubscriptionStatus value);
std::string_view rawValue(SnapshotSource value);

// There is no displayName overload for ProductID.
std::string displayName(AuthMethod value);
std::string displayName(ProviderCapability value);
std::string displayName(MetricUnit value);
std::string displayName(QuotaWindowKind value);
std::string displayName(QuotaState value);
std::string displayName(SubscriptionStatus value);
std::string displayName(SnapshotSource value);

// Declared but never defined: calling allCases or fromRawValue with a type that has no
// specialisation below fails to compile rather than yielding an empty list.
template <typename E>
struct EnumCases;
template <>
struct EnumCases<ProductID> {
    // The array's size is deduced from its initialiser, so a case left out here compiles silently,
    // is missing from allCases and can never be produced by fromRawValue.
    static constexpr std::array values{ProductID::claudeCode, ProductID::codex,   ProductID::geminiAntigravity,
                                       ProductID::cursor,     ProductID::kimi,    ProductID::grok,
                                       ProductID::zhipu,      ProductID::miniMax, ProductID::xiaomiMimo};
};
template <>
struct EnumCases<AuthMethod> {
    static constexpr std::array values{AuthMethod::systemSession, AuthMethod::webOAuth, AuthMethod::apiKey,
                                       AuthMethod::localCLI};
};
template <>
struct EnumCases<ProviderCapability> {
    static constexpr std::array values{ProviderCapability::rolling5HourQuota,
                                       ProviderCapability::dailyQuota,
                                       ProviderCapability::weeklyQuota,
                                       ProviderCapability::monthlyQuota,
                                       ProviderCapability::tokenUsage,
                                       ProviderCapability::requestUsage,
                                       ProviderCapability::subscriptionPlan,
                                       ProviderCapability::manualCredential,
                                       ProviderCapability::experimentalSessionProbe};
};
template <>
struct EnumCases<MetricUnit> {
    static constexpr std::array values{MetricUnit::tokens,       MetricUnit::requests, MetricUnit::messages,
                                       MetricUnit::computeUnits, MetricUnit::credits,  MetricUnit::percent};
};
template <>
struct EnumCases<QuotaWindowKind> {
    static constexpr std::array values{QuotaWindowKind::rolling5Hours, QuotaWindowKind::weekly,
                                       QuotaWindowKind::monthly, QuotaWindowKind::billingCycle,
                                       QuotaWindowKind::custom};
};
template <>
struct EnumCases<QuotaState> {
    static constexpr std::array values{QuotaState::available, QuotaState::low, QuotaState::constrained,
                                       QuotaState::depleted, QuotaState::unknown};
};
template <>
struct EnumCases<SubscriptionStatus> {
    static constexpr std::array values{SubscriptionStatus::active, SubscriptionStatus::trial,
                                       SubscriptionStatus::expired, SubscriptionStatus::unknown};
};
template <>
struct EnumCases<SnapshotSource> {
    static constexpr std::array values{
        SnapshotSource::fixture,         SnapshotSource::officialAPI,   SnapshotSource::officialDashboard,
        SnapshotSource::claudeCodeOAuth, SnapshotSource::systemSession, SnapshotSource::localCLI,
        SnapshotSource::statusLine,      SnapshotSource::apiKey,        SnapshotSource::manual,
        SnapshotSource::notAvailable};
};

// Every case in declaration order.
template <typename E>
constexpr const auto& allCases() {
    return EnumCases<E>::values;
}

// The case whose raw value is exactly `raw` (letter case matters), or none.
template <typename E>
std::optional<E> fromRawValue(std::string_view raw) {
    // Linear scan in array order, returning the first match; for example
    // fromRawValue<QuotaState>("low") gives QuotaState::low, while " low" with a leading space
    // gives nullopt because nothing is trimmed.
    for (E value : EnumCases<E>::values) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

// An owned copy of the hyphenated raw value, for callers that need a std::string rather than a
// view.
inline std::string rawString(ProductID id) { return std::string(rawValue(id)); }

}  // namespace tallywick
