/*
 * Gathers findings about Cursor's local database for the doctor report. Each early return leaves
 * hasSource false: the path cannot be determined, the file is missing, or it holds no login.
 * Reaching the end sets hasSource, and that includes the case where the database exists but
 * reading it threw.
 */
#include "app/doctor/CursorInspection.h"

#include <system_error>

#include "model/TallywickError.h"
#include "providers/cursor/CursorWiring.h"
#include "providers/cursor/FileSystemCursorCredentialProvider.h"

namespace tallywick {

CursorInspection::CursorInspection(std::shared_ptr<const EnvironmentProviding> environment)
    : environment_(std::move(environment)) {}

LocalFindings CursorInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f;
    f.setUpStep = "在 Cursor 中登录";
    f.credentialStep = "在 Cursor 中重新登录";
    std::filesystem::path database;
    try {
        database = FileSystemCursorCredentialProvider::defaultDatabasePath(*environment_);
    } catch (const TallywickError& error) {
        f.found.push_back("无法确定 Cursor 本机数据库的位置：" + error.description());
        return f;
    }
    const std::string shown = displayPath(database, *environment_);
    std::error_code ec;
    if (!std::filesystem::exists(database, ec)) {
        f.found.push_back("未找到 Cursor 本机数据库 " + shown);
        return f;
    }
    try {
        FileSystemCursorCredentialProvider provider(
            database, FileSystemCursorCredentialProvider::defaultSentryDirectory(*environment_));
        auto credentials = provider.loadCredentials();
        if (!credentials) {
            f.found.push_back("找到 Cursor 本机数据库 " + shown + "，其中没有登录信息");
            return f;
        }
        std::string login = "已登录";
        // The membership type is appended only when it is present and non-empty.
        if (credentials->membershipType && !credentials->membershipType->empty()) {
            login += "，" + *credentials->membershipType;
        }
        f.found.push_back("找到 Cursor 本机数据库 " + shown + "（" + login + "）");
    } catch (const std::exception& error) {
        f.found.push_back("找到 Cursor 本机数据库 " + shown + "，但无法读取：" + describeError(error));
    }
    // This line is reached both after a successful read and after a read error, so an unreadable
    // database still counts as a source.
    f.hasSource = true;
    return f;
}

}  // namespace tallywick
