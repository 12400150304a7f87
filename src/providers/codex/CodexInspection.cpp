#include "providers/codex/CodexInspection.h"

#include <system_error>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "providers/codex/CodexAuthFile.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"
#include "providers/cursor/CursorWiring.h"

namespace tallywick {

CodexInspection::CodexInspection(std::shared_ptr<const EnvironmentProviding> environment)
    : environment_(std::move(environment)) {}

LocalFindings CodexInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f;
    f.setUpStep = tr("Run codex in a terminal, sign in and finish one conversation");
    f.credentialStep = tr("Run codex in a terminal to sign in again");
    const auto& environment = *environment_;
    std::error_code ec;

    try {
        const auto sessions = FileSystemCodexRateLimitSource::defaultSessionsDirectory(environment);
        const std::string shown = displayPath(sessions, environment);
        if (!std::filesystem::is_directory(sessions, ec)) {
            f.found.push_back(formatText(tr("Codex's sessions directory {path} not found"), {{"path", shown}}));
        } else {
            try {
                const auto count = FileSystemCodexRateLimitSource(sessions).rolloutFiles().size();
                if (count == 0) {
                    f.found.push_back(
                        formatText(tr("No session records in Codex's sessions directory {path}"), {{"path", shown}}));
                } else {
                    f.found.push_back(formatText(
                        trn("Found {path} ({count} session record)", "Found {path} ({count} session records)", count),
                        {{"path", shown}, {"count", std::to_string(count)}}));
                    f.hasSource = true;
                }
            } catch (const std::exception& error) {
                f.found.push_back(formatText(tr("Cannot read Codex's sessions directory {path}: {reason}"),
                                             {{"path", shown}, {"reason", describeError(error)}}));
                f.hasSource = true;
            }
        }

        const auto authFile = CodexAuthFile::defaultPath(environment);
        const std::string authShown = displayPath(authFile, environment);
        if (!std::filesystem::exists(authFile, ec)) {
            f.found.push_back(formatText(tr("{path} not found"), {{"path", authShown}}));
        } else {
            const CodexLogin login = CodexAuthFile::read(authFile);
            f.found.push_back(
                formatText(tr("Found {path} ({state})"), {{"path", authShown}, {"state", login.summary()}}));
            if (login.kind != CodexLogin::Kind::none) f.hasSource = true;
            // An API key carries no plan limits; only a ChatGPT login does.
            if (login.kind == CodexLogin::Kind::apiKey)
                f.credentialStep = tr("Run codex login in a terminal and sign in with a ChatGPT account instead");
        }
    } catch (const TallywickError& error) {
        f.found.push_back(
            formatText(tr("Cannot tell where Codex's directory is: {reason}"), {{"reason", error.description()}}));
    }
    return f;
}

}  // namespace tallywick
