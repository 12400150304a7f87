#include "providers/codex/CodexUsageProvider.h"

#include <cmath>

#include "model/ProviderError.h"
#include "ui/presentation/UsageFormatters.h"

namespace tallywick {

namespace {

// Rounded half away from zero and clamped to 0…100; values beyond any integer clamp too.
std::int64_t usedPercent(double percent) {
    if (std::isnan(percent) || percent <= 0) return 0;
    if (percent >= 100) return 100;
    return static_cast<std::int64_t>(std::round(percent));
}

// The clock counts nanoseconds and ends in 2262: a reset beyond that is no date here.
std::optional<TimePoint> resetDate(double resetsAt) {
    if (std::isnan(resetsAt) || std::fabs(resetsAt) > 9e9) return std::nullopt;
    return timePointFromUnixSeconds(resetsAt);
}

QuotaWindow percentWindow(const CodexRateLimitWindow& window, QuotaWindowKind kind, std::string title) {
    QuotaWindow quota;
    quota.kind = kind;
    quota.title = std::move(title);
    std::int64_t used = usedPercent(window.usedPercent);
    quota.limit = 100;
    quota.used = used;
    quota.remaining = 100 - used;
    quota.unit = MetricUnit::percent;
    if (window.resetsAt) quota.resetDate = resetDate(*window.resetsAt);
    return quota;
}

// A reset time beyond the clock's range reads as unknown.
std::string resetText(double resetsAt) {
    auto date = resetDate(resetsAt);
    return date ? UsageFormatters::lastUpdated(*date) : std::string(UsageFormatters::unknownText);
}

}  // namespace

CodexUsageProvider::CodexUsageProvider(ProductDescriptor product, std::shared_ptr<CodexRateLimitSource> source)
    : product_(std::move(product)), source_(std::move(source)) {}

UsageSnapshot CodexUsageProvider::fetchUsage() { return makeSnapshot(product_, source_->loadLatestReading()); }

UsageSnapshot CodexUsageProvider::makeSnapshot(const ProductDescriptor& product, const CodexRateLimitReading& reading) {
    const auto& limits = reading.snapshot;
    std::vector<QuotaWindow> windows;
    if (limits.primary) windows.push_back(percentWindow(*limits.primary, QuotaWindowKind::rolling5Hours, "5 小时额度"));
    if (limits.secondary) windows.push_back(percentWindow(*limits.secondary, QuotaWindowKind::weekly, "周额度"));
    if (windows.empty()) throw ProviderError::parsingFailed(ProductID::codex, "rate_limits 没有可展示的额度窗口");

    const bool hasPlan = limits.planType && !limits.planType->empty();
    const std::string captured = UsageFormatters::lastUpdated(reading.capturedAt);

    UsageSnapshot snapshot;
    snapshot.product = product;
    snapshot.planName = hasPlan ? "ChatGPT Codex · " + *limits.planType : "ChatGPT Codex";
    snapshot.subscriptionStatus = SubscriptionStatus::active;
    snapshot.authState = AuthState::authenticated(AuthMethod::localCLI);
    snapshot.windows = std::move(windows);
    snapshot.lastUpdated = reading.capturedAt;
    snapshot.source = SnapshotSource::localCLI;
    snapshot.notes = {"数据来自本机 Codex rollout 快照，捕获于 " + captured + "。",
                      "仅在你本机运行 Codex CLI 时更新；长时间未使用会偏旧，请以「捕获时间」为准。"};

    UsageDetailGroup details{"本地额度快照", {}};
    // An empty plan code is still a plan code here; only its absence reads as unknown.
    details.items.push_back({"套餐", limits.planType ? *limits.planType : "未知"});
    details.items.push_back({"捕获时间", captured});
    if (limits.primary && limits.primary->resetsAt) {
        details.items.push_back({"5 小时刷新", resetText(*limits.primary->resetsAt)});
    }
    if (limits.secondary && limits.secondary->resetsAt) {
        details.items.push_back({"周额度刷新", resetText(*limits.secondary->resetsAt)});
    }
    snapshot.detailGroups = {std::move(details)};
    return snapshot;
}

}  // namespace tallywick
