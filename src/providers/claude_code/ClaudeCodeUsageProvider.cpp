#include "providers/claude_code/ClaudeCodeUsageProvider.h"

#include "providers/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeDetailValue.h"
#include "providers/claude_code/ClaudeCodeNumberText.h"

namespace tallywick {

namespace {

// The session and the all-models week are the product's own windows (no key); the week of
// one model is keyed by the model's name in lower case, as the OAuth adapter keys it.
QuotaWindow window(const ClaudeCodeQuotaUsage& usage) {
    QuotaWindowKind kind = QuotaWindowKind::weekly;
    Message title;
    std::string key;
    switch (usage.scope) {
        case ClaudeCodeQuotaScope::currentSession:
            kind = QuotaWindowKind::rolling5Hours;
            title = Message::of("Current session");
            break;
        case ClaudeCodeQuotaScope::currentWeekAllModels:
            title = Message::of("All models this week");
            break;
        case ClaudeCodeQuotaScope::currentWeekSonnetOnly:
            title = Message::of("Weekly {model}", {{"model", "Sonnet"}});
            key = "sonnet";
            break;
    }
    QuotaWindow window{
        kind, std::move(title), 100, usage.usedPercent, 100 - usage.usedPercent, MetricUnit::percent, usage.resetDate};
    window.key = std::move(key);
    return window;
}

// One model's line in the CLI panel's own English terms, the same in every language: the
// pattern is no catalogue text, so it is kept out of extraction. The cost is a fact drawn by
// the viewer; the compact counts are drawn when the reading is made, as no message value draws
// a count without its unit.
constexpr const char* modelLinePattern =
    "{input} in, {output} out, {cacheRead} cache read, {cacheWrite} cache write, {cost}";

Message modelLine(const ClaudeCodeModelUsage& m) {
    return Message::of(modelLinePattern, {{"input", ClaudeCodeNumberText::compact(m.inputTokens)},
                                          {"output", ClaudeCodeNumberText::compact(m.outputTokens)},
                                          {"cacheRead", ClaudeCodeNumberText::compact(m.cacheReadTokens)},
                                          {"cacheWrite", ClaudeCodeNumberText::compact(m.cacheWriteTokens)},
                                          {"cost", ClaudeCodeDetailValue::money(m.costUSD)}});
}

}  // namespace

ClaudeCodeUsageProvider::ClaudeCodeUsageProvider(std::shared_ptr<ClaudeCodeUsageTextSource> source,
                                                 std::shared_ptr<const AppClock> clock)
    : product_(ProviderCatalog::product(ProductID::claudeCode)), source_(std::move(source)), clock_(std::move(clock)) {}

UsageSnapshot ClaudeCodeUsageProvider::fetchUsage() {
    const std::string text = source_->loadUsageText();
    const TimePoint now = clock_->now();
    return snapshot(parser_.parse(text, now), now);
}

UsageSnapshot ClaudeCodeUsageProvider::snapshot(const ClaudeCodeUsageReport& report, TimePoint now) const {
    UsageSnapshot s;
    s.product = product_;
    s.planName = Message::verbatim("Claude Code CLI");
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    for (const auto& usage : report.quotaWindows) s.windows.push_back(window(usage));
    s.lastUpdated = now;
    s.source = SnapshotSource::localCLI;
    s.notes = {
        Message::of("Read from the text of Claude Code CLI's usage panel; should Anthropic offer a JSON API later, "
                    "only the provider's inside needs replacing.")};
    // The group and item names are the CLI panel's own terms, kept in English in every language.
    using Value = ClaudeCodeDetailValue;
    const auto term = [](const char* name) { return Message::verbatim(name); };
    s.detailGroups.push_back({term("Session"),
                              {{term("Total cost"), Value::money(report.totalCostUSD)},
                               {term("Duration API"), Value::duration(report.apiDurationSeconds)},
                               {term("Duration wall"), Value::duration(report.wallDurationSeconds)},
                               {term("Lines added"), Value::grouped(report.codeChangesAdded)},
                               {term("Lines removed"), Value::grouped(report.codeChangesRemoved)}}});
    if (!report.modelUsages.empty()) {
        UsageDetailGroup models{term("Usage by model"), {}};
        for (const auto& m : report.modelUsages) models.items.push_back({Message::verbatim(m.modelName), modelLine(m)});
        s.detailGroups.push_back(std::move(models));
    }
    return s;
}

}  // namespace tallywick
