#include "model/Enumerations.h"

namespace tallywick {

std::string_view rawValue(ProductID value) {
    switch (value) {
        case ProductID::claudeCode: return "claude-code";
        case ProductID::codex: return "codex";
        case ProductID::geminiAntigravity: return "gemini-antigravity";
        case ProductID::cursor: return "cursor";
        case ProductID::kimi: return "kimi";
        case ProductID::grok: return "grok";
        case ProductID::zhipu: return "zhipu";
        case ProductID::miniMax: return "minimax";
        case ProductID::xiaomiMimo: return "xiaomi-mimo";
    }
    return "";
}

std::string_view rawValue(AuthMethod value) {
    switch (value) {
        case AuthMethod::systemSession: return "systemSession";
        case AuthMethod::webOAuth: return "webOAuth";
        case AuthMethod::apiKey: return "apiKey";
        case AuthMethod::localCLI: return "localCLI";
    }
    return "";
}

std::string_view displayName(AuthMethod value) {
    switch (value) {
        case AuthMethod::systemSession: return "系统登录态";
        case AuthMethod::webOAuth: return "网页登录";
        case AuthMethod::apiKey: return "API Key";
        case AuthMethod::localCLI: return "本地 CLI";
    }
    return "";
}

std::string_view rawValue(ProviderCapability value) {
    switch (value) {
        case ProviderCapability::rolling5HourQuota: return "rolling5HourQuota";
        case ProviderCapability::dailyQuota: return "dailyQuota";
        case ProviderCapability::weeklyQuota: return "weeklyQuota";
        case ProviderCapability::monthlyQuota: return "monthlyQuota";
        case ProviderCapability::tokenUsage: return "tokenUsage";
        case ProviderCapability::requestUsage: return "requestUsage";
        case ProviderCapability::subscriptionPlan: return "subscriptionPlan";
        case ProviderCapability::manualCredential: return "manualCredential";
        case ProviderCapability::experimentalSessionProbe: return "experimentalSessionProbe";
    }
    return "";
}

std::string_view displayName(ProviderCapability value) {
    switch (value) {
        case ProviderCapability::rolling5HourQuota: return "5 小时额度";
        case ProviderCapability::dailyQuota: return "日额度";
        case ProviderCapability::weeklyQuota: return "周额度";
        case ProviderCapability::monthlyQuota: return "月额度";
        case ProviderCapability::tokenUsage: return "Token 用量";
        case ProviderCapability::requestUsage: return "请求次数";
        case ProviderCapability::subscriptionPlan: return "套餐订阅";
        case ProviderCapability::manualCredential: return "手动凭据";
        case ProviderCapability::experimentalSessionProbe: return "实验性登录态探测";
    }
    return "";
}

std::string_view rawValue(MetricUnit value) {
    switch (value) {
        case MetricUnit::tokens: return "tokens";
        case MetricUnit::requests: return "requests";
        case MetricUnit::messages: return "messages";
        case MetricUnit::computeUnits: return "computeUnits";
        case MetricUnit::credits: return "credits";
        case MetricUnit::percent: return "percent";
    }
    return "";
}

std::string_view displayName(MetricUnit value) {
    switch (value) {
        case MetricUnit::tokens: return "tokens";
        case MetricUnit::requests: return "次请求";
        case MetricUnit::messages: return "条消息";
        case MetricUnit::computeUnits: return "计算单元";
        case MetricUnit::credits: return "点额度";
        case MetricUnit::percent: return "%";
    }
    return "";
}

std::string_view rawValue(QuotaWindowKind value) {
    switch (value) {
        case QuotaWindowKind::rolling5Hours: return "rolling5Hours";
        case QuotaWindowKind::weekly: return "weekly";
        case QuotaWindowKind::monthly: return "monthly";
        case QuotaWindowKind::billingCycle: return "billingCycle";
        case QuotaWindowKind::custom: return "custom";
    }
    return "";
}

std::string_view displayName(QuotaWindowKind value) {
    switch (value) {
        case QuotaWindowKind::rolling5Hours: return "5 小时";
        case QuotaWindowKind::weekly: return "周";
        case QuotaWindowKind::monthly: return "月";
        case QuotaWindowKind::billingCycle: return "账期";
        case QuotaWindowKind::custom: return "自定义";
    }
    return "";
}

std::string_view rawValue(QuotaState value) {
    switch (value) {
        case QuotaState::available: return "available";
        case QuotaState::low: return "low";
        case QuotaState::constrained: return "constrained";
        case QuotaState::depleted: return "depleted";
        case QuotaState::unknown: return "unknown";
    }
    return "";
}

std::string_view displayName(QuotaState value) {
    switch (value) {
        case QuotaState::available: return "可用";
        case QuotaState::low: return "偏低";
        case QuotaState::constrained: return "紧张";
        case QuotaState::depleted: return "耗尽";
        case QuotaState::unknown: return "未知";
    }
    return "";
}

std::string_view rawValue(SubscriptionStatus value) {
    switch (value) {
        case SubscriptionStatus::active: return "active";
        case SubscriptionStatus::trial: return "trial";
        case SubscriptionStatus::expired: return "expired";
        case SubscriptionStatus::unknown: return "unknown";
    }
    return "";
}

std::string_view displayName(SubscriptionStatus value) {
    switch (value) {
        case SubscriptionStatus::active: return "生效中";
        case SubscriptionStatus::trial: return "试用中";
        case SubscriptionStatus::expired: return "已过期";
        case SubscriptionStatus::unknown: return "未知";
    }
    return "";
}

std::string_view rawValue(SnapshotSource value) {
    switch (value) {
        case SnapshotSource::fixture: return "fixture";
        case SnapshotSource::officialAPI: return "officialAPI";
        case SnapshotSource::officialDashboard: return "officialDashboard";
        case SnapshotSource::claudeCodeOAuth: return "claudeCodeOAuth";
        case SnapshotSource::systemSession: return "systemSession";
        case SnapshotSource::localCLI: return "localCLI";
        case SnapshotSource::statusLine: return "statusLine";
        case SnapshotSource::apiKey: return "apiKey";
        case SnapshotSource::manual: return "manual";
        case SnapshotSource::notAvailable: return "notAvailable";
    }
    return "";
}

std::string_view displayName(SnapshotSource value) {
    switch (value) {
        case SnapshotSource::fixture: return "演示数据";
        case SnapshotSource::officialAPI: return "官方 API";
        case SnapshotSource::officialDashboard: return "官方 Dashboard";
        case SnapshotSource::claudeCodeOAuth: return "Claude Code OAuth";
        case SnapshotSource::systemSession: return "系统登录态";
        case SnapshotSource::localCLI: return "本地 CLI";
        case SnapshotSource::statusLine: return "Claude Code statusLine";
        case SnapshotSource::apiKey: return "API Key";
        case SnapshotSource::manual: return "手动配置";
        case SnapshotSource::notAvailable: return "暂未接入";
    }
    return "";
}

}  // namespace tallywick
