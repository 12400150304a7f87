#include <algorithm>
#include <mutex>
#include <ostream>

#include "cli/CommandContext.h"
#include "model/ProviderCatalog.h"
#include "settings/TokenPlanCredentialRegistry.h"
#include "ui/CredentialsSettingsModel.h"

namespace tallywick::cli {

namespace {

// Watches the store's events to learn whether the save or clear itself went through, as
// opposed to the refresh that follows it.
class EventWatcher final : public TelemetryReporting {
public:
    explicit EventWatcher(std::shared_ptr<TelemetryReporting> next) : next_(std::move(next)) {}
    void log(const std::string& message) override { next_->log(message); }
    void record(const ProviderTelemetryError& error, const TelemetryParameters& context) override {
        next_->record(error, context);
    }
    void logEvent(const std::string& name, const TelemetryParameters& parameters) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(name);
        }
        next_->logEvent(name, parameters);
    }
    void setCollectionEnabled(bool enabled) override { next_->setCollectionEnabled(enabled); }
    bool saw(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), name) != events_.end();
    }

private:
    std::shared_ptr<TelemetryReporting> next_;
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

// The credentials tab, in the same words as the tray application's.
int showCredentials(CommandContext& context) {
    auto store = context.makeStore(false, {});
    const auto& t = context.terminal();
    auto& out = context.out();
    auto m = CredentialsSettingsModel::make(*store);

    auto cardLines = [&](const CredentialsSettingsModel::CredentialCard& card,
                         const std::optional<std::string>& environmentLine) {
        out << padRight(card.title, 22) << t.paint(card.badge.text, card.badge.tint) << "  " << t.dim(card.caption)
            << "\n";
        if (environmentLine) out << "  " << t.dim(*environmentLine) << "\n";
        if (card.consoleURL) out << "  " << t.dim(card.openConsole->label + "：" + *card.consoleURL) << "\n";
    };
    bool wroteBlock = false;
    if (m.claudeCode) {
        // The variable is read by this program too, which runs inside the user's shell.
        cardLines(*m.claudeCode,
                  std::string("也可用环境变量：") + CredentialsSettingsModel::claudeCodeEnvironmentVariable);
        wroteBlock = true;
    }
    if (m.tokenPlan) {
        if (wroteBlock) out << "\n";
        out << t.bold(m.tokenPlan->header.title) << "  " << t.dim(m.tokenPlan->header.caption) << "\n";
        for (const auto& card : m.tokenPlan->cards) cardLines(card, card.environmentVariableLine);
        wroteBlock = true;
    }
    // Their status comes from a refresh, which this command does not run; `tallywick status`
    // shows it.
    if (wroteBlock) out << "\n";
    out << t.bold(m.systemLogin.header.title) << "  " << t.dim(m.systemLogin.header.caption) << "\n";
    for (const auto& row : m.systemLogin.rows) {
        out << padRight(row.displayName, 22) << t.dim(row.methodsLine) << "\n";
    }

    std::string hidden;
    auto disabled = store->providerVisibility().disabledProductIDs();
    for (auto id : disabled) {
        if (id == ProductID::claudeCode || TokenPlanCredentialRegistry::account(id)) {
            hidden += (hidden.empty() ? "" : "、") + ProviderCatalog::product(id).displayName;
        }
    }
    if (!hidden.empty()) {
        out << "\n" << t.dim("已在设置中关闭：" + hidden + "（tallywick settings enable ID 重新启用）") << "\n";
    }
    out << "\n" << t.dim("保存：echo … | tallywick credentials set ID（或运行后粘贴，不回显）") << "\n";
    return 0;
}

int setCredential(CommandContext& context, ProductID id) {
    auto watcher = std::make_shared<EventWatcher>(context.telemetryReporter());
    auto store = context.makeStore(false, {id}, watcher);
    if (!context.arguments().demo && isatty(0)) context.err() << "请粘贴凭据后按回车（不会显示）：" << std::flush;
    // Saved the way the settings card saves: handed over as read, the copy wiped after.
    CredentialEntry entry{readSecretFromStandardInput(), false};
    CredentialsSettingsModel::save(*store, id, entry);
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
    auto watcher = std::make_shared<EventWatcher>(context.telemetryReporter());
    auto store = context.makeStore(false, {id}, watcher);
    CredentialEntry entry;
    CredentialsSettingsModel::clear(*store, id, entry);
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
