/*
 * Gathers local findings about Codex for the doctor report: the sessions directory with its count
 * of rollout files, and the login recorded in the auth file. The default set-up and credential
 * steps are set first. Only an API-key login replaces the credential step.
 */
#include "app/doctor/CodexInspection.h"

#include <system_error>

#include "model/TallywickError.h"
#include "providers/codex/CodexAuthFile.h"
#include "providers/codex/FileSystemCodexRateLimitSource.h"
#include "providers/cursor/CursorWiring.h"

namespace tallywick {

CodexInspection::CodexInspection(std::shared_ptr<const EnvironmentProviding> environment)
    : environment_(std::move(environment)) {}

LocalFindings CodexInspection::inspect(const RefreshOutcome&) const {
    LocalFindings f;
    f.setUpStep = "在终端运行 codex 登录并完成一次对话";
    f.credentialStep = "在终端运行 codex 重新登录";
    const auto& environment = *environment_;
    std::error_code ec;

    try {
        const auto sessions = FileSystemCodexRateLimitSource::defaultSessionsDirectory(environment);
        const std::string shown = displayPath(sessions, environment);
        // A missing directory is only reported. An empty one is reported too, but without a
        // source.
        if (!std::filesystem::is_directory(sessions, ec)) {
            f.found.push_back("未找到 Codex 会话目录 " + shown);
        } else {
            try {
                const auto count = FileSystemCodexRateLimitSource(sessions).rolloutFiles().size();
                if (count == 0) {
                    f.found.push_back("Codex 会话目录 " + shown + " 中没有会话记录");
                } else {
                    f.found.push_back("找到 " + shown + "（" + std::to_string(count) + " 个会话记录）");
                    f.hasSource = true;
                }
            } catch (const std::exception& error) {
                // A directory that exists but cannot be listed still sets hasSource.
                f.found.push_back("无法读取 Codex 会话目录 " + shown + "：" + describeError(error));
                f.hasSource = true;
            }
        }

        const auto authFile = CodexAuthFile::defaultPath(environment);
        const std::string authShown = displayPath(authFile, environment);
        if (!std::filesystem::exists(authFile, ec)) {
            f.found.push_back("未找到 " + authShown);
        } else {
            const CodexLogin login = CodexAuthFile::read(authFile);
            f.found.push_back("找到 " + authShown + "（" + login.summary() + "）");
            // A login of kind none is reported but does not count as a source.
            if (login.kind != CodexLogin::Kind::none) f.hasSource = true;
            // An API key carries no plan limits; only a ChatGPT login does.
            if (login.kind == CodexLogin::Kind::apiKey) f.credentialStep = "在终端运行 codex login，改用 ChatGPT 账号登录";
        }
    } catch (const TallywickError& error) {
        // A TallywickError from either default path ends both checks, so a sessions path that
        // cannot be determined also skips the auth file.
        f.found.push_back("无法确定 Codex 的目录：" + error.description());
    }
    return f;
}

}  // namespace tallywick
