#include "providers/cursor/CursorInspection.h"

#include <system_error>

#include "model/AppClock.h"
#include "model/TallywickError.h"
#include "model/Translation.h"
#include "platform/Paths.h"
#include "presentation/MessageText.h"
#include "providers/cursor/CursorAgentLogin.h"
#include "providers/cursor/CursorJWT.h"
#include "providers/cursor/CursorWiring.h"
#include "providers/cursor/FileSystemCursorCredentialProvider.h"

namespace tallywick {

namespace {

enum class EditorLogin { unknown, absent, none, loggedIn, unreadable };

// The editor's state database: what it holds, as one line.
EditorLogin inspectEditor(const EnvironmentProviding& environment, std::vector<std::string>& found) {
    std::filesystem::path database;
    try {
        database = FileSystemCursorCredentialProvider::defaultDatabasePath(environment);
    } catch (const TallywickError& error) {
        found.push_back(formatText(tr("Cannot tell where Cursor's local database is: {reason}"),
                                   {{"reason", error.description()}}));
        return EditorLogin::unknown;
    }
    const std::string shown = displayPath(database, environment);
    std::error_code ec;
    if (!std::filesystem::exists(database, ec)) {
        found.push_back(formatText(tr("Cursor's local database {path} not found"), {{"path", shown}}));
        return EditorLogin::absent;
    }
    try {
        FileSystemCursorCredentialProvider provider(
            database, FileSystemCursorCredentialProvider::defaultSentryDirectory(environment));
        auto credentials = provider.loadCredentials();
        if (!credentials) {
            found.push_back(
                formatText(tr("Found Cursor's local database {path}, with no login in it"), {{"path", shown}}));
            return EditorLogin::none;
        }
        if (credentials->membershipType && !credentials->membershipType->empty()) {
            found.push_back(formatText(tr("Found Cursor's local database {path} (logged in, {membership})"),
                                       {{"path", shown}, {"membership", *credentials->membershipType}}));
        } else {
            found.push_back(formatText(tr("Found Cursor's local database {path} (logged in)"), {{"path", shown}}));
        }
        return EditorLogin::loggedIn;
    } catch (const std::exception& error) {
        found.push_back(formatText(tr("Found Cursor's local database {path}, but cannot read it: {reason}"),
                                   {{"path", shown}, {"reason", describeError(error)}}));
        return EditorLogin::unreadable;
    }
}

}  // namespace

CursorInspection::CursorInspection(std::shared_ptr<const EnvironmentProviding> environment)
    : environment_(std::move(environment)) {}

LocalFindings CursorInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f;
    f.setUpStep = tr("Sign in to Cursor");
    f.credentialStep = tr("Sign in to Cursor again");
    const EditorLogin editor = inspectEditor(*environment_, f.found);
    if (editor == EditorLogin::unknown) return f;

    // The agent's own login, read as the provider reads it (never a token shown).
    CursorAgentLogin agent;
    try {
        agent = CursorAgentLoginFile::read(CursorAgentLoginFile::candidatePaths(*environment_));
    } catch (const TallywickError&) {
    }
    const std::string agentFile = agent.file.empty() ? std::string() : displayPath(agent.file, *environment_);
    switch (agent.kind) {
        case CursorAgentLogin::Kind::loggedIn:
            if (CursorJWT::isExpired(agent.accessToken, SystemClock().now(), 0)) {
                f.found.push_back(formatText(tr("Found the Cursor agent login {path}, with an expired token: the "
                                                "Cursor agent login refreshes when you next use cursor-agent"),
                                             {{"path", agentFile}}));
            } else {
                f.found.push_back(formatText(tr("Found the Cursor agent login {path}"), {{"path", agentFile}}));
            }
            break;
        case CursorAgentLogin::Kind::unreadable:
            f.found.push_back(formatText(tr("Found the Cursor agent login {path}, but cannot read it: {reason}"),
                                         {{"path", agentFile}, {"reason", textOf(agent.problem)}}));
            break;
        case CursorAgentLogin::Kind::none:
            // Worth saying only where it would be the login used.
            if (editor != EditorLogin::loggedIn && !agentFile.empty()) {
                f.found.push_back(formatText(tr("No Cursor agent login ({path})"), {{"path", agentFile}}));
            }
            break;
    }

    // The login a refresh reads: the editor's wins; the agent's where the editor has none.
    if (editor == EditorLogin::loggedIn) {
        f.found.push_back(tr("Cursor Desktop's login is the one read"));
    } else if (agent.kind == CursorAgentLogin::Kind::loggedIn) {
        f.found.push_back(tr("The Cursor agent login is the one read"));
        f.credentialStep = tr("Use cursor-agent once so that it renews its login, or run cursor-agent login");
    }
    f.hasSource = editor == EditorLogin::loggedIn || editor == EditorLogin::unreadable ||
                  agent.kind != CursorAgentLogin::Kind::none;
    return f;
}

}  // namespace tallywick
