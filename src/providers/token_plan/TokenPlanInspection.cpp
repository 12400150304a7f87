/*
 * Reports, for a token-plan product, where its key would be read from, without ever showing the
 * key itself. keyFindings checks the secret store first and then the guide's environment variables
 * in order, stopping at the first source that holds a non-blank key. It also sets the steps that
 * tell the user how to save or fix a key. inspect adds the API host and its source for Zhipu, and
 * the Kimi Code login and host for Kimi. The Kimi part reads hasSource, so it must run after
 * keyFindings has filled it.
 */
#include "providers/token_plan/TokenPlanInspection.h"

#include <chrono>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/FallbackCredentialStore.h"
#include "platform/JsonFilePreferences.h"
#include "presentation/MessageText.h"
#include "providers/kimi/KimiCodeLoginFile.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "settings/KimiHostSettings.h"
#include "settings/ZhipuHostSettings.h"

namespace tallywick {

namespace {

// A value that is absent, or empty after trimmedCredential, counts as no key.
bool isBlank(const std::optional<std::string>& value) { return !value || trimmedCredential(*value).empty(); }

// Kimi: the Kimi Code program's login, which stands in when no key is set, and the host asked.
void addKimiFindings(LocalFindings& f, const EnvironmentProviding& environment) {
    // This is taken before any change to hasSource, so every case below sees whether a stored or
    // environment key was found.
    const bool keySet = f.hasSource;
    auto host = KimiHostSettings::resolve(environment, JsonFilePreferences::defaultPath(environment));
    if (auto location = KimiCodeLoginFile::location(environment)) {
        const auto login = KimiCodeLoginFile::read(location->file);
        const std::string& path = location->displayPath;
        switch (login.state) {
            case KimiCodeLogin::State::absent:
                // A missing login is worth mentioning only when it would have been the fallback.
                if (!keySet) f.found.push_back(formatText(tr("No Kimi Code login ({path})"), {{"path", path}}));
                break;
            case KimiCodeLogin::State::unreadable:
                // An unreadable login is always listed. Without a key it still counts as the
                // source, so the step points at signing in again.
                f.found.push_back(formatText(tr("Kimi Code login {path} cannot be read: {reason}"),
                                             {{"path", path}, {"reason", textOf(login.problem)}}));
                if (!keySet) {
                    f.hasSource = true;
                    f.credentialStep = tr("Run kimi and sign in again");
                }
                break;
            case KimiCodeLogin::State::found:
                // A key always wins, so a valid login is listed only as unused.
                if (keySet) {
                    f.found.push_back(
                        formatText(tr("Kimi Code login {path} (not used: a key is set)"), {{"path", path}}));
                    break;
                }
                f.hasSource = true;
                // An expired token still counts as the source, because kimi renews it on its next
                // run.
                if (login.isExpired(std::chrono::system_clock::now())) {
                    f.found.push_back(formatText(
                        tr("Kimi Code login {path} used; its access token has expired and kimi renews it when you "
                           "next use it"),
                        {{"path", path}}));
                    f.credentialStep = tr("Run kimi once to renew its login");
                } else {
                    f.found.push_back(formatText(tr("Kimi Code login {path} used (no key is set)"), {{"path", path}}));
                    f.credentialStep = tr("Run kimi and sign in again");
                }
                // The login's own region wins over the setting (not over the environment).
                if (login.region && !host.byEnvironment) {
                    // The resolved host is replaced with one taken from the login's region, with
                    // the login named as its source.
                    host = KimiHostChoice{*login.region, "", tr("Kimi Code login"), std::nullopt, false};
                }
                break;
        }
    }
    // The host line is added whether or not a login file was found.
    f.found.push_back(
        formatText(tr("API host {host} ({source})"), {{"host", host.apiHost()}, {"source", host.source}}));
    if (host.problem) {
        f.found.push_back(*host.problem);
        // A host problem sets failureStep, so the user is told to correct or remove the
        // environment variable.
        f.failureStep =
            formatText(tr("Set the environment variable {name} to {standard} or {international}, or remove it"),
                       {{"name", KimiHostSettings::environmentVariable},
                        {"standard", KimiHostSettings::baseURL(KimiHost::standard)},
                        {"international", KimiHostSettings::baseURL(KimiHost::international)}});
    }
}

}  // namespace

TokenPlanInspection::TokenPlanInspection(ProductID product, std::shared_ptr<const EnvironmentProviding> environment,
                                         std::shared_ptr<CredentialStoring> credentialStore)
    : product_(product), environment_(std::move(environment)), credentialStore_(std::move(credentialStore)) {}

// The refresh outcome is not read; every finding comes from local state.
LocalFindings TokenPlanInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f = keyFindings();
    if (product_ == ProductID::kimi) addKimiFindings(f, *environment_);
    // A Zhipu key belongs to one of two services: say which one is asked, and why.
    if (product_ == ProductID::zhipu) {
        const auto host = ZhipuHostSettings::resolve(*environment_, JsonFilePreferences::defaultPath(*environment_));
        f.found.push_back(formatText(tr("API host {host} ({source})"),
                                     {{"host", ZhipuHostSettings::apiHost(host.host)}, {"source", host.source}}));
        if (host.problem) {
            f.found.push_back(*host.problem);
            f.failureStep =
                tr("Set the environment variable ZHIPU_API_HOST to open.bigmodel.cn or api.z.ai, or remove it");
        }
    }
    return f;
}

LocalFindings TokenPlanInspection::keyFindings() const {
    LocalFindings f;
    const std::string id = rawString(product_);
    // By default, both setting up and fixing a credential point at the same command, for example
    // "tallywick credentials set kimi".
    f.setUpStep = "tallywick credentials set " + id;
    f.credentialStep = f.setUpStep;
    const auto guide = TokenPlanCredentialRegistry::guide(product_);
    const auto account = TokenPlanCredentialRegistry::account(product_);
    // A product with no credential description gets only the default steps and no findings.
    if (!guide || !account) return f;

    // Where `credentials set` saves here: without a keyring, the credentials file; where neither
    // can take a key, the environment variable is the step that works.
    auto* secrets = dynamic_cast<FallbackCredentialStore*>(credentialStore_.get());
    const auto place = secrets ? std::optional(secrets->placement()) : std::nullopt;
    const bool inFile = place && place->kind == FallbackCredentialStore::Kind::file;
    if (inFile) {
        f.found.push_back(formatText(tr("Saved credentials are kept in {path} ({reason})"),
                                     {{"path", secrets->file().displayPath()}, {"reason", place->reason}}));
    }
    if (place && place->problem) {
        f.found.push_back(*place->problem);
        // When the store cannot take a key, the first environment variable of the guide becomes
        // the step. With no variables listed, the command stays.
        if (!guide->environmentVariableNames.empty()) {
            f.setUpStep = formatText(tr("Set the environment variable {name}"),
                                     {{"name", guide->environmentVariableNames.front()}});
            f.credentialStep = f.setUpStep;
        }
    }

    // The secret store wins over the environment, as in the refresh.
    try {
        const auto saved =
            secrets ? secrets->find(*account) : FallbackCredentialStore::Found{credentialStore_->readSecret(*account)};
        // The label follows where the store says the secret came from: the file or the keyring.
        if (!isBlank(saved.secret)) {
            f.found.push_back(
                saved.from == FallbackCredentialStore::Kind::file
                    ? formatText(tr("{credential} saved (credentials file)"), {{"credential", guide->credentialLabel}})
                    : formatText(tr("{credential} saved (keyring)"), {{"credential", guide->credentialLabel}}));
            f.hasSource = true;
            // This returns early, so the environment variables are not examined when the store
            // holds a key.
            return f;
        }
    } catch (const std::exception& error) {
        // A store whose problem is already on the list is not named twice; where the file may be
        // the one at fault, the whole message says which.
        const bool fileRead = inFile || (place && place->fileLeftOver);
        // A read failure is listed only when no placement problem was listed already. The search
        // then goes on to the environment variables.
        if (!(place && place->problem)) f.found.push_back(fileRead ? describeError(error) : keyringUnavailable(error));
    }
    // The first variable in the guide's order with a non-blank value is the source, matching the
    // refresh.
    for (const auto& name : guide->environmentVariableNames) {
        if (!isBlank(environment_->value(name))) {
            f.found.push_back(formatText(tr("environment variable {name}"), {{"name", name}}));
            f.hasSource = true;
            return f;
        }
    }
    std::string names;
    // For example, the names A and B are joined as "A / B".
    for (const auto& name : guide->environmentVariableNames) names += (names.empty() ? "" : " / ") + name;
    // The wording names the credentials file when that is where keys are saved, and the keyring
    // otherwise.
    f.found.push_back(formatText(inFile ? tr("{credential} not found (credentials file, environment variable {names})")
                                        : tr("{credential} not found (keyring, environment variable {names})"),
                                 {{"credential", guide->credentialLabel}, {"names", names}}));
    return f;
}

}  // namespace tallywick
