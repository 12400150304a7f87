#include <algorithm>
#include <mutex>
#include <ostream>

#include "cli/CommandContext.h"
#include "model/ProviderCatalog.h"
#include "settings/TokenPlanCredentialRegistry.h"

namespace tallywick::cli {

namespace {

const char* claudeCodeEnvironmentVariable = "CLAUDE_CODE_OAUTH_TOKEN";

// Watches the store's events to learn whether the save or clear itself went through, as
// opposed to the refresh that follows it.
class EventWatcher final : public TelemetryReporting {
public:
    void log(const std::string&) override {}
    void record(const ProviderTelemetryError&, const TelemetryParameters&) override {}
    void logEvent(const std::string& name, const TelemetryParameters&) override {
        std::lock_guard lock(mutex_);
        events_.push_back(name);
    }
    void setCollectionEnabled(bool) override {}
    bool saw(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), name) != events_.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

std::string productState(const UsageDashboardStore& store, ProductID id) {
    if (auto error = store.error(id)) return "刷新失败：" + error->message;
    if (auto snapshot = store.snapshot(id)) {
        std::string text = snapshot->authState.displayName();
        if (auto ratio = snapshot->summaryRemainingRatio()) {
            text += "，剩余 " + std::to_string(static_cast<int>(*ratio * 100 + 0.5)) + "%";
        }
        return text;
    }
    return "尚未刷新";
}

int showCredentials(CommandContext& context) {
    auto store = context.makeStore(false, {});
    const auto& t = context.terminal();
    auto line = [&](ProductID id, bool configured, const std::vector<std::string>& variables) {
        const auto& product = ProviderCatalog::product(id);
        context.out() << padRight(product.displayName, 22)
                      << (configured ? t.paint("已配置", Tint(LabelColor::primary)) : t.dim("未配置"));
        std::string names;
        for (const auto& v : variables) names += (names.empty() ? "" : "、") + v;
        context.out() << "  " << t.dim("环境变量：" + names) << "\n";
    };
    line(ProductID::claudeCode, store->hasClaudeCodeOAuthToken(), {claudeCodeEnvironmentVariable});
    for (auto id : TokenPlanCredentialRegistry::supportedProductIDs()) {
        line(id, store->hasTokenPlanCredential(id), TokenPlanCredentialRegistry::guide(id)->environmentVariableNames);
    }
    context.out() << "\n" << t.dim("保存：echo … | tallywick credentials set ID（或运行后粘贴，不回显）") << "\n";
    return 0;
}

int setCredential(CommandContext& context, ProductID id) {
    auto watcher = std::make_shared<EventWatcher>();
    auto store = context.makeStore(false, {id}, watcher);
    if (!context.arguments().demo && isatty(0)) context.err() << "请粘贴凭据后按回车（不会显示）：" << std::flush;
    std::string secret = readSecretFromStandardInput();
    if (id == ProductID::claudeCode) {
        store->saveClaudeCodeOAuthToken(secret);
    } else {
        store->saveTokenPlanCredential(secret, id);
    }
    std::fill(secret.begin(), secret.end(), '\0');
    const auto& product = ProviderCatalog::product(id);
    if (!watcher->saw("credential_saved")) {
        std::string message = store->error(id) ? store->error(id)->message : product.displayName + " 的凭据未能保存";
        context.err() << "tallywick: " << message << "\n";
        return 1;
    }
    context.out() << "已保存 " << product.displayName << " 的凭据。当前状态：" << productState(*store, id) << "\n";
    return 0;
}

int clearCredential(CommandContext& context, ProductID id) {
    auto watcher = std::make_shared<EventWatcher>();
    auto store = context.makeStore(false, {id}, watcher);
    if (id == ProductID::claudeCode) {
        store->clearClaudeCodeOAuthToken();
    } else {
        store->clearTokenPlanCredential(id);
    }
    const auto& product = ProviderCatalog::product(id);
    if (!watcher->saw("credential_cleared")) {
        std::string message = store->error(id) ? store->error(id)->message : product.displayName + " 的凭据未能清除";
        context.err() << "tallywick: " << message << "\n";
        return 1;
    }
    context.out() << "已清除 " << product.displayName << " 保存的凭据。\n";
    return 0;
}

}  // namespace

int runCredentials(CommandContext& context) {
    const auto& words = context.arguments().positional;
    if (words.size() == 1) return showCredentials(context);
    const std::string& action = words[1];
    if (action != "set" && action != "clear") throw UsageError("credentials 只支持 set 和 clear，而不是“" + action + "”");
    if (words.size() != 3) {
        throw UsageError("用法：tallywick credentials " + action + " ID" +
                         (words.size() > 3 ? "（凭据只从标准输入读取，不接受命令行参数）" : ""));
    }
    ProductID id = parseProductID(words[2]);
    return action == "set" ? setCredential(context, id) : clearCredential(context, id);
}

}  // namespace tallywick::cli
