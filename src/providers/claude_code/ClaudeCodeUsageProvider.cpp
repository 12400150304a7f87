#include "providers/claude_code/ClaudeCodeUsageProvider.h"

#include "model/ProviderCatalog.h"
#include "model/Translation.h"
#include "presentation/UsageFormatters.h"
#include "providers/claude_code/ClaudeCodeNumberText.h"

namespace tallywick {

namespace {

QuotaWindow window(const ClaudeCodeQuotaUsage& usage) {
    QuotaWindowKind kind = QuotaWindowKind::weekly;
    std::string title;
    switch (usage.scope) {
        case ClaudeCodeQuotaScope::currentSession:
            kind = QuotaWindowKind::rolling5Hours;
            title = tr("Current session");
            break;
        case ClaudeCodeQuotaScope::currentWeekAllModels:
            title = tr("All models this week");
            break;
        case ClaudeCodeQuotaScope::currentWeekSonnetOnly:
            title = formatText(tr("Weekly {model}"), {{"model", "Sonnet"}});
            break;
    }
    return QuotaWindow{kind,           title, 100, usage.usedPercent, 100 - usage.usedPercent, MetricUnit::percent,
                       usage.resetDate};
}

std::string linesText(std::optional<std::int64_t> value) {
    return value ? ClaudeCodeNumberText::grouped(*value) : tr("Unknown");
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
    s.planName = "Claude Code CLI";
    s.subscriptionStatus = SubscriptionStatus::active;
    s.authState = AuthState::authenticated(AuthMethod::localCLI);
    for (const auto& usage : report.quotaWindows) s.windows.push_back(window(usage));
    s.lastUpdated = now;
    s.source = SnapshotSource::localCLI;
    s.notes = {
        tr("Read from the text of Claude Code CLI's usage panel; should Anthropic offer a JSON API later, only the "
           "provider's inside needs replacing.")};
    s.detailGroups.push_back({"Session",
                              {{"Total cost", UsageFormatters::moneyUSD(report.totalCostUSD)},
                               {"Duration API", UsageFormatters::duration(report.apiDurationSeconds)},
                               {"Duration wall", UsageFormatters::duration(report.wallDurationSeconds)},
                               {"Lines added", linesText(report.codeChangesAdded)},
                               {"Lines removed", linesText(report.codeChangesRemoved)}}});
    if (!report.modelUsages.empty()) {
        UsageDetailGroup models{"Usage by model", {}};
        for (const auto& m : report.modelUsages) {
            models.items.push_back({m.modelName, ClaudeCodeNumberText::compact(m.inputTokens) + " in, " +
                                                     ClaudeCodeNumberText::compact(m.outputTokens) + " out, " +
                                                     ClaudeCodeNumberText::compact(m.cacheReadTokens) +
                                                     " cache read, " +
                                                     ClaudeCodeNumberText::compact(m.cacheWriteTokens) +
                                                     " cache write, " + UsageFormatters::moneyUSD(m.costUSD)});
        }
        s.detailGroups.push_back(std::move(models));
    }
    return s;
}

}  // namespace tallywick
