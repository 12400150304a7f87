/*
 * Implements the credentials command. With no further words it prints the credentials settings as
 * the tray's settings model describes them; with set or clear it saves or removes one product's
 * credential through that same model. runCredentials checks the words and dispatches. Set and
 * clear build a store whose telemetry passes through an EventWatcher, so success is judged by
 * whether the store logged credential_saved or credential_cleared, not by the refresh that
 * follows. After a save, the secret store's placement is compared with the one taken before it, to
 * report where the key now lives and whether an old credentials file was moved into the keyring.
 */
#include <algorithm>
#include <mutex>
#include <ostream>

#include "cli/CommandContext.h"
#include "model/Translation.h"
#include "platform/FallbackCredentialStore.h"
#include "providers/ProviderCatalog.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "ui/CredentialsSettingsModel.h"

namespace tallywick::cli {

namespace {

// Watches the store's events to learn whether the save or clear itself went through, as
// opposed to the refresh that follows it.
class EventWatcher final : public TelemetryReporting {
public:
    // Every override forwards to next_, so the wrapped reporter receives exactly what it would
    // without the watcher. next_ is dereferenced without a check, so it must not be null.
    explicit EventWatcher(std::shared_ptr<TelemetryReporting> next) : next_(std::move(next)) {}
    void log(const std::string& message) override { next_->log(message); }
    void record(const ProviderTelemetryError& error, const TelemetryParameters& context) override {
        next_->record(error, context);
    }
    void logEvent(const std::string& name, const TelemetryParameters& parameters) override {
        {
            // The name is appended under the lock because saw may read the list from another
            // thread. The lock is released before forwarding, so next_ is never called while it is
            // held.
            std::lock_guard lock(mutex_);
            events_.push_back(name);
        }
        next_->logEvent(name, parameters);
    }
    void setCollectionEnabled(bool enabled) override { next_->setCollectionEnabled(enabled); }
    // Searches every event name recorded so far in a linear scan. It is true if any logged event
    // had exactly this name, whenever it was logged.
    bool saw(const std::string& name) const {
        std::lock_guard lock(mutex_);
        return std::find(events_.begin(), events_.end(), name) != events_.end();
    }

private:
    std::shared_ptr<TelemetryReporting> next_;
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A stored error takes precedence over any snapshot. Otherwise a snapshot gives its auth state
// name, followed by the remaining percentage when a ratio is known. With neither, the result is
// the not-refreshed text.
std::string productState(const UsageDashboardStore& store, ProductID id) {
    if (auto error = store.error(id)) return formatText(tr("refresh failed: {message}"), {{"message", error->message}});
    if (auto snapshot = store.snapshot(id)) {
        std::string text = snapshot->authState.displayName();
        if (auto ratio = snapshot->summaryRemainingRatio()) {
            // The ratio is rounded to the nearest whole percent by adding 0.5 before truncating:
            // 0.836 gives 84.1, which becomes 84, and 0.831 gives 83.6, which becomes 83.
            text =
                formatText(tr("{state}, {percent} left"),
                           {{"state", text}, {"percent", std::to_string(static_cast<int>(*ratio * 100 + 0.5)) + "%"}});
        }
        return text;
    }
    return tr("not refreshed yet");
}

// The application's secret store where it can tell where saves go (always, outside tests).
std::shared_ptr<FallbackCredentialStore> secretStore() {
    // Yields null when the application store is of another type, so every caller checks the result
    // before using it.
    return std::dynamic_pointer_cast<FallbackCredentialStore>(makeApplicationCredentialStore());
}

// Where the credential just saved is kept, and what became of a credentials file left from a
// time without a keyring (`before` is the placement before the save).
void reportPlacement(CommandContext& context, FallbackCredentialStore& secrets,
                     const FallbackCredentialStore::Placement& before) {
    // The placement is read after the save, so a save that landed in the file is reported with the
    // store's own reason for using it.
    const auto after = secrets.placement();
    const std::string& path = secrets.file().displayPath();
    if (after.kind == FallbackCredentialStore::Kind::file) {
        context.out() << formatText(tr("Kept in {path} ({reason})."), {{"path", path}, {"reason", after.reason}})
                      << "\n";
        return;
    }
    context.out() << tr("Kept in the keyring.") << "\n";
    // A migration is attempted only when the save went to the keyring and a leftover file existed
    // before the save.
    if (!before.fileLeftOver) return;
    // Saving into the keyring moves the file's keys along; a file that could not move says why.
    if (auto problem = secrets.moveFileIntoKeyring()) {
        // A returned problem is printed on standard error, but the command still exits 0 because
        // the new credential itself was saved.
        context.err() << "tallywick: "
                      << formatText(tr("The keys saved earlier in {path} stay there: {problem}"),
                                    {{"path", path}, {"problem", *problem}})
                      << "\n";
    } else {
        context.out() << formatText(tr("Moved the keys saved earlier in {path} into the keyring and removed the file."),
                                    {{"path", path}})
                      << "\n";
    }
}

// The credentials tab, in the same words as the tray application's.
int showCredentials(CommandContext& context) {
    // The store is only read here, for the settings model and the visibility settings. No refresh
    // is run.
    auto store = context.makeLookingStore({});
    const auto& t = context.terminal();
    auto& out = context.out();
    auto m = CredentialsSettingsModel::make(*store);
    std::vector<std::string> names;
    if (m.claudeCode) names.push_back(m.claudeCode->title);
    if (m.tokenPlan) {
        for (const auto& card : m.tokenPlan->cards) names.push_back(card.title);
    }
    for (const auto& row : m.systemLogin.rows) names.push_back(row.displayName);
    // Titles from all three sections are gathered first, so one column width, computed by
    // columnWidth from 22 and these names, aligns the badges and method lines of every section.
    const int nameColumn = columnWidth(22, names);

    // Prints a card's title padded to the shared column, then its tinted badge and caption. An
    // environment line and the console URL follow on their own indented lines when present.
    auto cardLines = [&](const CredentialsSettingsModel::CredentialCard& card,
                         const std::optional<std::string>& environmentLine) {
        out << padRight(card.title, nameColumn) << t.paint(card.badge.text, card.badge.tint) << "  "
            << t.dim(card.caption) << "\n";
        if (environmentLine) out << "  " << t.dim(*environmentLine) << "\n";
        if (card.consoleURL) {
            out << "  "
                << t.dim(formatText(tr("{label}: {url}"),
                                    {{"label", card.openConsole->label}, {"url", *card.consoleURL}}))
                << "\n";
        }
    };
    // A blank line is written only between sections that were actually printed, so a missing
    // Claude Code card leaves no leading gap.
    bool wroteBlock = false;
    if (m.claudeCode) {
        // The variable is read by this program too, which runs inside the user's shell.
        cardLines(*m.claudeCode, formatText(tr("The environment variable also works: {variable}"),
                                            {{"variable", CredentialsSettingsModel::claudeCodeEnvironmentVariable}}));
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
        out << padRight(row.displayName, nameColumn) << t.dim(row.methodsLine) << "\n";
    }

    // Only disabled products that have a credential card here (Claude Code or a token-plan
    // account) are named. Other hidden products are left out.
    std::vector<std::string> hidden;
    auto disabled = store->providerVisibility().disabledProductIDs();
    for (auto id : disabled) {
        if (id == ProductID::claudeCode || TokenPlanCredentialRegistry::account(id)) {
            hidden.push_back(ProviderCatalog::product(id).displayName);
        }
    }
    if (!hidden.empty()) {
        out << "\n"
            << t.dim(formatText(
                   tr("Turned off in the settings: {products} (tallywick settings enable ID turns one on again)"),
                   {{"products", listed(hidden)}}))
            << "\n";
    }
    out << "\n"
        << t.dim(tr("Save: echo … | tallywick credentials set ID (or run it and paste; nothing is echoed)")) << "\n";
    // The file location and its reason are shown only when saves go to the file. A placement
    // problem is shown in either case.
    if (auto secrets = secretStore()) {
        const auto place = secrets->placement();
        if (place.kind == FallbackCredentialStore::Kind::file) {
            out << t.dim(formatText(tr("Saved credentials are kept in {path} ({reason})"),
                                    {{"path", secrets->file().displayPath()}, {"reason", place.reason}}))
                << "\n";
        }
        if (place.problem) out << t.dim(*place.problem) << "\n";
    }
    return 0;
}

int setCredential(CommandContext& context, ProductID id) {
    // The watcher wraps the context's reporter before the store is made, so the store's save event
    // passes through it.
    auto watcher = std::make_shared<EventWatcher>(context.telemetryReporter());
    auto store = context.makeStore(false, {id}, watcher);
    auto secrets = secretStore();
    // The earlier placement is needed only by reportPlacement, which runs only when a secret store
    // exists. Without a secret store, the default placement is never read.
    const auto before = secrets ? secrets->placement() : FallbackCredentialStore::Placement{};
    // The prompt goes to standard error, and only when standard input is a terminal outside demo
    // mode. Piped input and standard output never see it.
    if (!context.arguments().demo && isatty(0))
        context.err() << tr("Paste the credential and press Enter (it is not shown): ") << std::flush;
    // Saved the way the settings card saves: handed over as read, the copy wiped after.
    CredentialEntry entry{readSecretFromStandardInput(), false};
    CredentialsSettingsModel::save(*store, id, entry);
    const auto& product = ProviderCatalog::product(id);
    // Success is judged by the event alone. A save that went through but whose refresh failed
    // still counts as saved, and the refresh's error then appears in the state text. On failure,
    // the store's error message is preferred over the generic one.
    if (!watcher->saw("credential_saved")) {
        std::string message = store->error(id) ? store->error(id)->message
                                               : formatText(tr("The credential of {product} could not be saved"),
                                                            {{"product", product.displayName}});
        context.err() << "tallywick: " << message << "\n";
        return 1;
    }
    context.out() << formatText(tr("Saved the credential of {product}. State now: {state}"),
                                {{"product", product.displayName}, {"state", productState(*store, id)}})
                  << "\n";
    // Placement is reported only when the application store can say where saves go.
    if (secrets) reportPlacement(context, *secrets, before);
    return 0;
}

// Mirrors setCredential with an empty entry and the credential_cleared event. No prompt is shown,
// and no placement is reported.
int clearCredential(CommandContext& context, ProductID id) {
    auto watcher = std::make_shared<EventWatcher>(context.telemetryReporter());
    auto store = context.makeStore(false, {id}, watcher);
    CredentialEntry entry;
    CredentialsSettingsModel::clear(*store, id, entry);
    const auto& product = ProviderCatalog::product(id);
    if (!watcher->saw("credential_cleared")) {
        std::string message = store->error(id) ? store->error(id)->message
                                               : formatText(tr("The credential of {product} could not be cleared"),
                                                            {{"product", product.displayName}});
        context.err() << "tallywick: " << message << "\n";
        return 1;
    }
    context.out() << formatText(tr("Cleared the saved credential of {product}."), {{"product", product.displayName}})
                  << "\n";
    return 0;
}

}  // namespace

int runCredentials(CommandContext& context) {
    const auto& words = context.arguments().positional;
    // The first word is the command itself. One word shows the overview; otherwise word 1 must be
    // set or clear, and word 2 the product id.
    if (words.size() == 1) return showCredentials(context);
    const std::string& action = words[1];
    if (action != "set" && action != "clear")
        throw UsageError(formatText(tr("credentials takes set or clear, not “{action}”"), {{"action", action}}));
    // Any word after the id is refused with a message naming standard input as the only source of
    // the credential, so a secret typed on the command line is never used.
    if (words.size() != 3) {
        const std::string syntax = "tallywick credentials " + action + " ID";
        throw UsageError(formatText(words.size() > 3
                                        ? tr("usage: {syntax} (a credential is read from standard input only, "
                                             "never from the command line)")
                                        : tr("usage: {syntax}"),
                                    {{"syntax", syntax}}));
    }
    // The id is parsed only after the word count is checked, so a wrong count is reported as a
    // usage error before any id error.
    ProductID id = parseProductID(words[2]);
    return action == "set" ? setCredential(context, id) : clearCredential(context, id);
}

}  // namespace tallywick::cli
