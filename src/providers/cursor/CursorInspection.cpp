#include "providers/cursor/CursorInspection.h"

#include <system_error>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "providers/cursor/CursorWiring.h"
#include "providers/cursor/FileSystemCursorCredentialProvider.h"

namespace tallywick {

CursorInspection::CursorInspection(std::shared_ptr<const EnvironmentProviding> environment)
    : environment_(std::move(environment)) {}

LocalFindings CursorInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f;
    f.setUpStep = tr("Sign in to Cursor");
    f.credentialStep = tr("Sign in to Cursor again");
    std::filesystem::path database;
    try {
        database = FileSystemCursorCredentialProvider::defaultDatabasePath(*environment_);
    } catch (const TallywickError& error) {
        f.found.push_back(formatText(tr("Cannot tell where Cursor's local database is: {reason}"),
                                     {{"reason", error.description()}}));
        return f;
    }
    const std::string shown = displayPath(database, *environment_);
    std::error_code ec;
    if (!std::filesystem::exists(database, ec)) {
        f.found.push_back(formatText(tr("Cursor's local database {path} not found"), {{"path", shown}}));
        return f;
    }
    try {
        FileSystemCursorCredentialProvider provider(
            database, FileSystemCursorCredentialProvider::defaultSentryDirectory(*environment_));
        auto credentials = provider.loadCredentials();
        if (!credentials) {
            f.found.push_back(
                formatText(tr("Found Cursor's local database {path}, with no login in it"), {{"path", shown}}));
            return f;
        }
        if (credentials->membershipType && !credentials->membershipType->empty()) {
            f.found.push_back(formatText(tr("Found Cursor's local database {path} (logged in, {membership})"),
                                         {{"path", shown}, {"membership", *credentials->membershipType}}));
        } else {
            f.found.push_back(formatText(tr("Found Cursor's local database {path} (logged in)"), {{"path", shown}}));
        }
    } catch (const std::exception& error) {
        f.found.push_back(formatText(tr("Found Cursor's local database {path}, but cannot read it: {reason}"),
                                     {{"path", shown}, {"reason", describeError(error)}}));
    }
    f.hasSource = true;
    return f;
}

}  // namespace tallywick
