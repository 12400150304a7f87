#include "providers/cursor/CursorUsageProvider.h"

#include <algorithm>
#include <cmath>

#include "model/ProviderError.h"
#include "model/VendorHosts.h"
#include "providers/cursor/CursorTimestampParser.h"
#include "ui/presentation/UsageFormatters.h"

namespace tallywick {

namespace {

constexpr const char* credentialSourceText = "Cursor Desktop 本地登录态";

// Amounts come from a server; arithmetic on them must not overflow whatever they are.
std::int64_t minus(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    if (__builtin_sub_overflow(a, b, &result)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return result;
}

template <typename T>
std::optional<T> firstOf(std::initializer_list<std::optional<T>> values) {
    for (const auto& value : values) {
        if (value) return value;
    }
    return std::nullopt;
}

// Rounded half away from zero and clamped to 0…100, whatever the magnitude.
std::int64_t clampedPercent(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 100) return 100;
    return static_cast<std::int64_t>(std::round(value));
}

std::string percentText(double value) { return std::to_string(clampedPercent(value)) + "%"; }

std::string dollarText(double cents) { return UsageFormatters::moneyUSD(cents / 100.0); }

std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// "pro" → "Pro", "PRO PLUS" → "Pro Plus": first letter of each word upper case, the rest lower.
std::string capitalised(const std::string& text) {
    std::string result = asciiLowercased(text);
    bool wordStart = true;
    for (char& c : result) {
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        wordStart = space;
    }
    return result;
}

const CursorPlanUsagePayload* planUsageOf(const CursorUsageReport& report) {
    return report.currentPeriod && report.currentPeriod->planUsage ? &*report.currentPeriod->planUsage : nullptr;
}

const CursorSummaryPlanUsage* summaryPlanOf(const CursorUsageReport& report) {
    if (!report.usageSummary || !report.usageSummary->individualUsage) return nullptr;
    const auto& plan = report.usageSummary->individualUsage->plan;
    return plan ? &*plan : nullptr;
}

std::optional<TimePoint> resolveBillingCycleEnd(const CursorUsageReport& report) {
    std::vector<std::optional<std::string>> candidates;
    if (report.currentPeriod) candidates.push_back(report.currentPeriod->billingCycleEnd);
    if (report.usageSummary) candidates.push_back(report.usageSummary->billingCycleEnd);
    if (report.planInfo && report.planInfo->planInfo) candidates.push_back(report.planInfo->planInfo->billingCycleEnd);
    for (const auto& text : candidates) {
        if (auto date = CursorTimestampParser::date(text)) return date;
    }
    return std::nullopt;
}

QuotaWindow window(QuotaWindowKind kind, std::string title, std::int64_t limit, std::int64_t used,
                   std::int64_t remaining, MetricUnit unit, std::optional<TimePoint> reset) {
    return QuotaWindow{kind, std::move(title), limit, used, remaining, unit, reset};
}

std::optional<QuotaWindow> makeIncludedCreditWindow(const CursorUsageReport& report, std::optional<TimePoint> reset) {
    const auto* planUsage = planUsageOf(report);
    const auto* summaryPlan = summaryPlanOf(report);
    auto limit =
        firstOf({planUsage ? planUsage->limit : std::nullopt, summaryPlan ? summaryPlan->limit : std::nullopt});
    if (limit && *limit >= 1) {
        auto remaining = firstOf(
            {planUsage ? planUsage->remaining : std::nullopt, summaryPlan ? summaryPlan->remaining : std::nullopt});
        if (remaining) {
            return window(QuotaWindowKind::billingCycle, "包含额度", *limit,
                          std::min(*limit, std::max<std::int64_t>(0, minus(*limit, *remaining))),
                          std::max<std::int64_t>(0, *remaining), MetricUnit::credits, reset);
        }
        auto spent = firstOf({summaryPlan ? summaryPlan->used : std::nullopt,
                              planUsage ? planUsage->includedSpend : std::nullopt,
                              planUsage ? planUsage->totalSpend : std::nullopt, limit})
                         .value();
        return window(QuotaWindowKind::billingCycle, "包含额度", *limit, std::min(*limit, spent),
                      std::max<std::int64_t>(0, minus(*limit, spent)), MetricUnit::credits, reset);
    }
    // No usable amount: the share used, from the first source that reports a finite one.
    std::optional<double> percent;
    for (auto candidate :
         {planUsage ? planUsage->totalPercentUsed : std::nullopt, planUsage ? planUsage->apiPercentUsed : std::nullopt,
          summaryPlan ? summaryPlan->totalPercentUsed : std::nullopt,
          summaryPlan ? summaryPlan->apiPercentUsed : std::nullopt}) {
        if (candidate && std::isfinite(*candidate)) {
            percent = candidate;
            break;
        }
    }
    if (!percent) return std::nullopt;
    std::int64_t used = clampedPercent(*percent);
    return window(QuotaWindowKind::billingCycle, "包含额度", 100, used, 100 - used, MetricUnit::percent, reset);
}

std::optional<QuotaWindow> makeOnDemandWindow(const CursorUsageReport& report, std::optional<TimePoint> reset) {
    if (report.currentPeriod && report.currentPeriod->spendLimitUsage) {
        const auto& spend = *report.currentPeriod->spendLimitUsage;
        auto limit = firstOf({spend.individualLimit, spend.pooledLimit});
        if (limit && *limit > 0) {
            std::int64_t used = firstOf({spend.individualUsed, spend.pooledUsed}).value_or(0);
            std::int64_t remaining = firstOf({spend.individualRemaining, spend.pooledRemaining})
                                         .value_or(std::max<std::int64_t>(0, minus(*limit, used)));
            return window(QuotaWindowKind::custom, "按需预算", *limit, used, remaining, MetricUnit::credits, reset);
        }
    }
    if (report.usageSummary && report.usageSummary->individualUsage && report.usageSummary->individualUsage->onDemand) {
        const auto& onDemand = *report.usageSummary->individualUsage->onDemand;
        if (onDemand.enabled.value_or(false) && onDemand.used && onDemand.limit && *onDemand.limit > 0) {
            std::int64_t remaining =
                onDemand.remaining.value_or(std::max<std::int64_t>(0, minus(*onDemand.limit, *onDemand.used)));
            return window(QuotaWindowKind::custom, "按需用量", *onDemand.limit, *onDemand.used, remaining,
                          MetricUnit::credits, reset);
        }
    }
    return std::nullopt;
}

std::vector<QuotaWindow> makeQuotaWindows(const CursorUsageReport& report, std::optional<TimePoint> reset) {
    // Request-count plans have only this one window.
    if (report.legacyUsage && report.legacyUsage->gpt4) {
        const auto& legacy = *report.legacyUsage->gpt4;
        if (legacy.maxRequestUsage && *legacy.maxRequestUsage > 0) {
            std::int64_t limit = *legacy.maxRequestUsage;
            std::int64_t used = firstOf({legacy.numRequestsTotal, legacy.numRequests}).value_or(0);
            return {window(QuotaWindowKind::monthly, "快速请求", limit, used,
                           std::max<std::int64_t>(0, minus(limit, used)), MetricUnit::requests, reset)};
        }
    }
    std::vector<QuotaWindow> windows;
    if (auto included = makeIncludedCreditWindow(report, reset)) windows.push_back(std::move(*included));
    if (auto onDemand = makeOnDemandWindow(report, reset)) windows.push_back(std::move(*onDemand));
    return windows;
}

std::string makePlanName(const CursorUsageReport& report) {
    if (report.planInfo && report.planInfo->planInfo) {
        const auto& info = *report.planInfo->planInfo;
        if (info.planName && !info.planName->empty()) {
            if (info.price && !info.price->empty()) return *info.planName + " · " + *info.price;
            return *info.planName;
        }
    }
    // The first source that names a membership decides, even when its name is empty.
    auto membership = firstOf({report.stripeProfile ? report.stripeProfile->membershipType : std::nullopt,
                               report.usageSummary ? report.usageSummary->membershipType : std::nullopt,
                               report.credentials.membershipType});
    if (!membership || membership->empty()) return "Cursor";
    return capitalised(*membership);
}

SubscriptionStatus makeSubscriptionStatus(const CursorUsageReport& report) {
    auto text = asciiLowercased(firstOf({report.stripeProfile ? report.stripeProfile->subscriptionStatus : std::nullopt,
                                         report.credentials.subscriptionStatus})
                                    .value_or(""));
    if (text == "active") return SubscriptionStatus::active;
    if (text == "trialing") return SubscriptionStatus::trial;
    if (text == "canceled" || text == "cancelled" || text == "past_due" || text == "unpaid" ||
        text == "incomplete_expired") {
        return SubscriptionStatus::expired;
    }
    return SubscriptionStatus::unknown;
}

std::vector<std::string> makeNotes(const CursorUsageReport& report) {
    std::string second;
    if (report.currentPeriod && report.currentPeriod->displayMessage) {
        second = *report.currentPeriod->displayMessage;
    } else if (report.usageSummary && report.usageSummary->membershipType) {
        second = "当前套餐：" + *report.usageSummary->membershipType;
    } else {
        second = "请在 Cursor Dashboard 核对账单细节。";
    }
    return {"来自 Cursor 本机登录态与非官方 Dashboard API；接口可能随版本变化。", std::move(second)};
}

UsageDetailGroup sourceGroup(bool withEndpoints) {
    UsageDetailGroup group{"获取方式", {{"凭据来源", credentialSourceText}}};
    if (withEndpoints) {
        group.items.push_back(
            {"用量接口", std::string(vendor::cursor::apiHost) + " + " + vendor::cursor::webHost + "/api"});
    }
    group.items.push_back({"官方 Dashboard", vendor::cursor::dashboardURL});
    return group;
}

std::vector<UsageDetailGroup> makeDetailGroups(const CursorUsageReport& report, std::optional<TimePoint> cycleEnd) {
    UsageDetailGroup account{"账号", {}};
    if (report.credentials.cachedEmail) account.items.push_back({"账号", *report.credentials.cachedEmail});
    account.items.push_back({"用户 ID", report.credentials.userID});
    if (cycleEnd) account.items.push_back({"账期结束", UsageFormatters::lastUpdated(*cycleEnd)});

    UsageDetailGroup usage{"用量", {}};
    if (const auto* plan = planUsageOf(report)) {
        if (plan->totalPercentUsed) usage.items.push_back({"总用量", percentText(*plan->totalPercentUsed)});
        if (plan->autoPercentUsed) usage.items.push_back({"Auto + Composer", percentText(*plan->autoPercentUsed)});
        if (plan->apiPercentUsed) usage.items.push_back({"API 用量", percentText(*plan->apiPercentUsed)});
        if (plan->limit) usage.items.push_back({"包含额度", dollarText(static_cast<double>(*plan->limit))});
        if (plan->remaining) usage.items.push_back({"剩余额度", dollarText(static_cast<double>(*plan->remaining))});
    }
    if (usage.items.empty()) {
        if (const auto* plan = summaryPlanOf(report)) {
            if (plan->totalPercentUsed) usage.items.push_back({"总用量", percentText(*plan->totalPercentUsed)});
            if (plan->used && plan->limit) {
                usage.items.push_back(
                    {"已用 / 上限", std::to_string(*plan->used) + " / " + std::to_string(*plan->limit)});
            }
        }
    }
    if (report.stripeProfile && report.stripeProfile->customerBalance && *report.stripeProfile->customerBalance != 0) {
        // Stripe counts credit as negative; the amount is what matters here.
        usage.items.push_back(
            {"预付余额", dollarText(std::fabs(static_cast<double>(*report.stripeProfile->customerBalance)))});
    }
    if (usage.items.empty()) usage.items.push_back({"状态", "已连接，但当前响应缺少可展示字段"});

    return {std::move(account), std::move(usage), sourceGroup(true)};
}

}  // namespace

CursorUsageProvider::CursorUsageProvider(ProductDescriptor product,
                                         std::shared_ptr<CursorCredentialProviding> credentialProvider,
                                         std::shared_ptr<const CursorUsageClient> client,
                                         std::shared_ptr<const AppClock> clock, std::string databaseDisplayPath)
    : product_(std::move(product)),
      credentialProvider_(std::move(credentialProvider)),
      client_(std::move(client)),
      clock_(std::move(clock)),
      databaseDisplayPath_(std::move(databaseDisplayPath)) {}

UsageSnapshot CursorUsageProvider::fetchUsage() {
    auto credentials = credentialProvider_->loadCredentials();
    if (!credentials) return notLoggedInSnapshot();
    auto report = client_->fetchUsageReport(*credentials, clock_->now());
    const bool toldAboutPlan =
        planUsageOf(report) || summaryPlanOf(report) ||
        (report.legacyUsage && report.legacyUsage->gpt4 && report.legacyUsage->gpt4->maxRequestUsage);
    // Usually every endpoint refused the token.
    if (!toldAboutPlan) throw ProviderError::authenticationRequired(ProductID::cursor);
    return makeSnapshot(report, clock_->now());
}

UsageSnapshot CursorUsageProvider::notLoggedInSnapshot() const {
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = "Cursor";
    snapshot.subscriptionStatus = SubscriptionStatus::unknown;
    snapshot.authState = AuthState::needsLogin(AuthMethod::systemSession);
    snapshot.lastUpdated = clock_->now();
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = {"未在本机 Cursor 数据目录找到登录态。请先在 Cursor Desktop 完成登录。",
                      "读取路径：" + databaseDisplayPath_};
    snapshot.detailGroups = {sourceGroup(false)};
    return snapshot;
}

UsageSnapshot CursorUsageProvider::makeSnapshot(const CursorUsageReport& report, TimePoint now) const {
    const auto cycleEnd = resolveBillingCycleEnd(report);
    UsageSnapshot snapshot;
    snapshot.product = product_;
    snapshot.planName = makePlanName(report);
    snapshot.subscriptionStatus = makeSubscriptionStatus(report);
    snapshot.authState = AuthState::authenticated(AuthMethod::systemSession);
    snapshot.windows = makeQuotaWindows(report, cycleEnd);
    snapshot.lastUpdated = now;
    snapshot.source = SnapshotSource::systemSession;
    snapshot.notes = makeNotes(report);
    snapshot.detailGroups = makeDetailGroups(report, cycleEnd);
    return snapshot;
}

}  // namespace tallywick
