/*
 * Sets up one offscreen QApplication for the whole test program through a GoogleTest global
 * environment, and implements the helpers the GUI tests share. RecordingCredentialStore forwards
 * every call to the application's own token-plan credential store while keeping a copy of each
 * saved value under a mutex. GuiStore::make assembles a real UsageDashboardStore from the
 * fixture's in-memory preferences, credential store and telemetry reporter, and wires history
 * recording and quota alerts in only when the fixture has a history. The remaining functions build
 * providers, application options and label queries for the tests.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/StoreFactory.h"
#include "gui/Labels.h"
#include "gui/Symbols.h"
#include "model/AppClock.h"
#include "providers/FixtureUsageProvider.h"
#include "settings/QuotaAlertSettings.h"
#include "settings/UsageHistorySettings.h"
#include "store/QuotaAlertMonitor.h"
#include "store/UsageHistoryRecorder.h"

namespace tallywick::test {

namespace {

// One application object for the whole program, on Qt's offscreen platform.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Qt reads the platform variable when the application object is constructed, so it has to
        // be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and the argv pointer for its whole life, so both
        // are static and outlive it.
        static int argc = 1;
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // Without this, closing the last test window would end the application's event loop, and
        // later tests wait on that loop.
        QApplication::setQuitOnLastWindowClosed(false);
        // The tests never depend on the machine's icon theme.
        gui::Symbols::setUsesThemeIcons(false);
    }
    // The application is destroyed after the last test has run.
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

// Registered during static initialisation; GoogleTest owns the environment and calls SetUp before
// the first test, so every test already has a QApplication.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

RecordingCredentialStore::RecordingCredentialStore()
    : real_(std::make_shared<UserSuppliedTokenPlanCredentialStore>(makeApplicationCredentialStore())) {}

void RecordingCredentialStore::saveCredential(const std::string& value, ProductID id) {
    {
        std::lock_guard lock(mutex_);
        saved_.push_back(value);
    }
    real_->saveCredential(value, id);
}

std::vector<std::string> RecordingCredentialStore::savedValues() const {
    // Returns a copy, so callers read the list without holding the lock.
    std::lock_guard lock(mutex_);
    return saved_;
}

std::unique_ptr<UsageDashboardStore> GuiStore::make(std::vector<ProviderPointer> providers, bool startsAutoRefresh) {
    UsageDashboardStore::Configuration c;
    c.providers = std::move(providers);
    c.clock = std::make_shared<SystemClock>();
    c.tokenPlanCredentialStore = credentials;
    c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
    c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    c.telemetry = telemetry;
    c.startsAutoRefresh = startsAutoRefresh;
    // Stays empty without a history, so no recorder is attached and the store runs without quota
    // alerts.
    std::shared_ptr<UsageHistoryRecorder> recorder;
    if (history) {
        c.usageHistory = history;
        c.quotaAlerts = std::make_shared<QuotaAlertMonitor>(history, std::make_shared<QuotaAlertSettings>(defaults));
        // The recorder shares the history, the alert monitor and the clock with the configuration,
        // so alerts are judged against the same readings that get recorded.
        recorder = std::make_shared<UsageHistoryRecorder>(history, std::make_shared<UsageHistorySettings>(defaults),
                                                          c.quotaAlerts, c.clock);
    }
    auto store = std::make_unique<UsageDashboardStore>(std::move(c));
    // Attaching needs the finished store, so it comes after construction.
    if (recorder) UsageHistoryRecorder::attach(*store, recorder);
    return store;
}

std::vector<ProviderPointer> fixtureProviders() {
    return FixtureProviderFactory::makeProviders(std::chrono::system_clock::now());
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    return QTest::qWaitFor(condition, milliseconds);
}

std::vector<QString> labelTexts(const QWidget* root) {
    std::vector<QString> texts;
    for (auto* label : root->findChildren<QLabel*>()) texts.push_back(label->text());
    for (auto* label : root->findChildren<gui::ElidedLabel*>()) texts.push_back(label->text());
    return texts;
}

bool hasLabel(const QWidget* root, const QString& text) {
    for (const auto& t : labelTexts(root))
        if (t == text) return true;
    return false;
}

gui::TrayApplication::Options withoutTray() {
    gui::TrayApplication::Options options;
    options.useTray = false;
    return options;
}

std::shared_ptr<ScriptedProvider> succeeding(ProductID id, int percent) {
    // Each call builds a fresh snapshot with the fixed plan name.
    return std::make_shared<ScriptedProvider>(id, [=] { return makeSnapshot(id, percent, "计划"); });
}

}  // namespace tallywick::test
