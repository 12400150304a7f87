/*
 * Builds the local findings for Claude Code: each check adds a line to found, and setUpStep,
 * credentialStep and failureStep say what the user should do next. Home and the configuration
 * directory are located first and the inspection stops there if either fails. Installation, the
 * statusLine snapshot, then each token source in the fallback's order follow. hasSource is set by
 * a snapshot or any token source. A failure in a later check becomes a line of its own and the
 * remaining checks still run.
 */
#include "providers/claude_code/ClaudeCodeInspection.h"

#include <chrono>
#include <system_error>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/FallbackCredentialStore.h"
#include "platform/Paths.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodeInstallation.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgeInstaller.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"
#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"
#include "providers/cursor/CursorWiring.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

// Whether `message` holds the fixed words of `sentence` (a text with {placeholders}) in order.
bool fitsSentence(const std::string& message, std::string_view sentence) {
    // Example: sentence "A {x} B" against message "A foo B": piece "A " is found at 0, so from
    // becomes 2; position moves past "}"; piece " B" is found at 5; no brace remains, so the
    // result is true.
    std::size_t from = 0;
    std::size_t position = 0;
    while (position <= sentence.size()) {
        const std::size_t open = sentence.find('{', position);
        // A '{' with no closing '}' leaves close at npos, so the rest of the sentence, brace
        // included, counts as fixed text.
        const std::size_t close = open == std::string_view::npos ? open : sentence.find('}', open);
        const std::string_view piece =
            sentence.substr(position, (close == std::string_view::npos ? sentence.size() : open) - position);
        if (!piece.empty()) {
            // Each piece is searched from the end of the previous match, so the pieces must appear
            // in order, with any text between them.
            const std::size_t found = message.find(piece, from);
            if (found == std::string::npos) return false;
            from = found + piece.size();
        }
        if (close == std::string_view::npos) break;
        position = close + 1;
    }
    return true;
}

}  // namespace

namespace fs = std::filesystem;

namespace {

// A value that is empty after trimmedCredential counts as not set.
bool isSet(const std::optional<std::string>& value) { return value && !trimmedCredential(*value).empty(); }

}  // namespace

ClaudeCodeInspection::ClaudeCodeInspection(std::shared_ptr<const EnvironmentProviding> environment,
                                           std::shared_ptr<CredentialStoring> credentialStore)
    : environment_(std::move(environment)), credentialStore_(std::move(credentialStore)) {}

LocalFindings ClaudeCodeInspection::inspect(const RefreshOutcome& outcome) const {
    LocalFindings f;
    const auto& environment = *environment_;
    std::error_code ec;

    fs::path home, configDirectory;
    // Every later path depends on these two, so when either throws, for example with HOME unset,
    // the remaining checks are skipped.
    try {
        home = homeDirectory(environment);
        configDirectory = ClaudeCodeStatusLineBridgePaths::configDirectory(environment);
    } catch (const TallywickError& error) {
        f.found.push_back(formatText(tr("Cannot tell where Claude Code's directory is: {reason}"),
                                     {{"reason", error.description()}}));
        f.setUpStep = tr("Set HOME, then try again: tallywick doctor claude-code");
        return f;
    }

    // Installed: its configuration directory or its executable.
    bool installed = false;
    // The error_code overload does not throw; an error counts as no directory.
    if (fs::is_directory(configDirectory, ec)) {
        f.found.push_back(formatText(tr("Found the Claude Code configuration directory {path}"),
                                     {{"path", displayPath(configDirectory, environment)}}));
        installed = true;
    }
    if (auto executable = ClaudeCodeInstallation::findExecutable(home, environment.value("PATH"))) {
        f.found.push_back(
            formatText(tr("Found the claude command {path}"), {{"path", displayPath(*executable, environment)}}));
        installed = true;
    }
    if (!installed) {
        f.found.push_back(formatText(tr("Claude Code not found (no {path} and no claude command)"),
                                     {{"path", displayPath(configDirectory, environment)}}));
    }
    // credentialStep may be replaced later when the login file turns out to be expired.
    f.setUpStep =
        installed ? tr("Run claude once to sign in") : tr("Install Claude Code, then run claude once to sign in");
    f.credentialStep = tr("Run claude once to sign in");

    try {
        const auto snapshot = ClaudeCodeStatusLineBridgePaths::snapshotURL(environment);
        // The snapshot counts as a source as soon as the file exists; its content is not read
        // here.
        if (fs::exists(snapshot, ec)) {
            f.found.push_back(
                formatText(tr("Found the statusLine snapshot {path}"), {{"path", displayPath(snapshot, environment)}}));
            f.hasSource = true;
        } else {
            f.found.push_back(tr("No statusLine snapshot yet"));
        }
    } catch (const TallywickError& error) {
        f.found.push_back(formatText(tr("Cannot tell where the statusLine snapshot is: {reason}"),
                                     {{"reason", error.description()}}));
    }

    // The fallback's token, in the order it takes them.
    if (isSet(environment.value(ClaudeCodeUserSuppliedOAuthTokenProvider::environmentVariableName))) {
        f.found.push_back(formatText(tr("environment variable {name}"),
                                     {{"name", ClaudeCodeUserSuppliedOAuthTokenProvider::environmentVariableName}}));
        f.hasSource = true;
    }
    try {
        // Without a keyring a pasted token is kept in the credentials file.
        const std::string account = ClaudeCodeUserSuppliedOAuthTokenProvider::keychainAccount;
        // Only a FallbackCredentialStore can tell whether the secret came from the credentials
        // file or the keyring; any other store is read directly through readSecret.
        auto* secrets = dynamic_cast<FallbackCredentialStore*>(credentialStore_.get());
        const auto saved =
            secrets ? secrets->find(account) : FallbackCredentialStore::Found{credentialStore_->readSecret(account)};
        if (isSet(saved.secret)) {
            f.found.push_back(saved.from == FallbackCredentialStore::Kind::file ? tr("Token saved (credentials file)")
                                                                                : tr("Token saved (keyring)"));
            f.hasSource = true;
        }
    } catch (const std::exception& error) {
        // Any exception from the store becomes a keyringUnavailable line instead of ending the
        // inspection.
        f.found.push_back(keyringUnavailable(error));
    }
    try {
        // The login file's state is judged against the current wall-clock time. Any state other
        // than absent counts as a source, and an expired one turns credentialStep into renewing
        // the login.
        const auto status =
            ClaudeCodeCredentialsFile::forEnvironment(environment).status(std::chrono::system_clock::now());
        f.found.push_back(status.summary);
        if (status.state != ClaudeCodeCredentialsFile::State::absent) f.hasSource = true;
        if (status.state == ClaudeCodeCredentialsFile::State::expired)
            f.credentialStep = tr("Run claude once to renew it");
    } catch (const TallywickError& error) {
        f.found.push_back(formatText(tr("Cannot tell where Claude Code's login file is: {reason}"),
                                     {{"reason", error.description()}}));
    }

    // A statusLine of another tool is never replaced; merging it is the user's call.
    if (outcome.errorMessage &&
        fitsSentence(
            *outcome.errorMessage,
            ClaudeCodeStatusLineBridgeInstaller::InstallError::existingStatusLine("{command}").description())) {
        // The last refresh's error is matched against the installer's existing-statusLine text
        // built with "{command}" as its argument. Whatever command the real message names, only
        // the words around that placeholder are compared.
        f.failureStep = formatText(tr("Merge the statusLine in {path} by hand"),
                                   {{"path", displayPath(configDirectory / "settings.json", environment)}});
    }
    return f;
}

}  // namespace tallywick
