#include "providers/claude_code/ClaudeCodeUsageProvider.h"

#include "model/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeNumberText.h"
#include "ui/presentation/UsageFormatters.h"

namespace tallywick {

namespace {

QuotaWindow window(const ClaudeCodeQuotaUsage& usage) {
    QuotaWindowKind kind = QuotaWindowKind::weekly;
    std::string title;
    switch (usage.scope) {
    case ClaudeCodeQuotaScope::currentSession:
        kind = QuotaWindowKind::rolling5Hours;
        title = "当前会话";
        break;
    case ClaudeCodeQuotaScope::currentWeekAllModels: title = "本周全部模型"; break;
    case ClaudeCodeQuotaScope::currentWeekSonnetOnly: title = "本周 Sonnet"; break;
    }
    return QuotaWindow{kind,           title, 100, usage.usedPercent, 100 - usage.usedPercent, MetricUnit::percent,
                       usage.resetDate};
}

std::string linesText(std::optional<std::int64_t> value) {
    return value ? ClaudeCodeNumberText::grouped(*value) : "未知";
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
        "来自 Claude Code CLI usage 面板文本解析；如果 Anthropic 后续提供 JSON API，可只替换 provider 内部实现。"};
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
