#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "gui/TrayApplication.h"
#include "platform/InMemoryUserDefaults.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "store/UsageHistory.h"
#include "support/StoreTestDoubles.h"

namespace tallywick::test {

// The token-plan credential store of the application (the private session's keyring),
// recording exactly what it was handed.
class RecordingCredentialStore final : public TokenPlanCredentialManaging {
public:
    RecordingCredentialStore();
    bool hasCredential(ProductID id) override { return real_->hasCredential(id); }
    std::optional<std::string> loadCredential(ProductID id) override { return real_->loadCredential(id); }
    void saveCredential(const std::string& value, ProductID id) override;
    void clearCredential(ProductID id) override { real_->clearCredential(id); }
    std::vector<std::string> savedValues() const;

private:
    std::shared_ptr<TokenPlanCredentialManaging> real_;
    mutable std::mutex mutex_;
    std::vector<std::string> saved_;
};

// A real store over the given providers, temporary preferences and the private keyring.
struct GuiStore {
    std::shared_ptr<InMemoryUserDefaults> defaults = std::make_shared<InMemoryUserDefaults>();
    std::shared_ptr<RecordingCredentialStore> credentials = std::make_shared<RecordingCredentialStore>();
    std::shared_ptr<RecordingTelemetryReporter> telemetry = std::make_shared<RecordingTelemetryReporter>();
    // When set, the store records its readings here (and the windows' pace and the
    // dashboard's chart read them back), and evaluates the quota alerts against it.
    std::shared_ptr<UsageHistory> history;

    std::unique_ptr<UsageDashboardStore> make(std::vector<ProviderPointer> providers, bool startsAutoRefresh = false);
};

// Application options for tests: the panel opens as a window instead of a tray popup.
gui::TrayApplication::Options withoutTray();

// A provider that always returns a one-window snapshot with `percent` left.
std::shared_ptr<ScriptedProvider> succeeding(ProductID id, int percent);

// The demonstration providers of every product.
std::vector<ProviderPointer> fixtureProviders();

// Waits, processing events, until `condition` holds; false after `milliseconds`.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000);

// The visible text of every label below `root`, in no particular order.
std::vector<QString> labelTexts(const QWidget* root);
bool hasLabel(const QWidget* root, const QString& text);

}  // namespace tallywick::test
