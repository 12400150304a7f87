/*
 * Gathers the local facts a doctor report shows for Claude Code, each added as one finding line:
 * whether it is installed, whether a statusLine snapshot exists, and which of the fallback's token
 * sources are present. Finding any source sets hasSource. The suggested set-up, credential and
 * failure steps are chosen from what was found and from the refresh outcome's error message. A
 * failure to locate a path or to read the keyring becomes a finding rather than an exception.
 */
#include "app/doctor/ClaudeCodeInspection.h"

#include <chrono>
#include <system_error>

#include "model/TallywickError.h"
#include "platform/Paths.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodeInstallation.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"
#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"
#include "providers/cursor/CursorWiring.h"
#include "settings/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace fs = std::filesystem;

namespace {

// A value counts as set only when something is left after trimmedCredential, so a token made only
// of whitespace is treated as absent.
bool isSet(const std::optional<std::string>& value) { return value && !trimmedCredential(*value).empty(); }

}  // namespace

ClaudeCodeInspection::ClaudeCodeInspection(std::shared_ptr<const EnvironmentProviding> environment,
                                           std::shared_ptr<CredentialStoring> credentialStore)
    : environment_(std::move(environment)), credentialStore_(std::move(credentialStore)) {}

LocalFindings ClaudeCodeInspection::inspect(const RefreshOutcome& outcome) const {
    LocalFindings f;
    const auto& environment = *environment_;
    // The filesystem checks take this error code, so an unreadable path reads as absent instead of
    // throwing.
    std::error_code ec;

    fs::path home, configDirectory;
    // Without a home or configuration directory nothing else can be located, so only that finding
    // and a step to set HOME are returned.
    try {
        home = homeDirectory(environment);
        configDirectory = ClaudeCodeStatusLineBridgePaths::configDirectory(environment);
    } catch (const TallywickError& error) {
        f.found.push_back("无法确定 Claude Code 的目录：" + error.description());
        f.setUpStep = "设置 HOME 后重试：tallywick doctor claude-code";
        return f;
    }

    // Installed: its configuration directory or its executable.
    bool installed = false;
    if (fs::is_directory(configDirectory, ec)) {
        f.found.push_back("找到 Claude Code 配置目录 " + displayPath(configDirectory, environment));
        installed = true;
    }
    if (auto executable = ClaudeCodeInstallation::findExecutable(home, environment.value("PATH"))) {
        f.found.push_back("找到 claude 命令 " + displayPath(*executable, environment));
        installed = true;
    }
    if (!installed) {
        f.found.push_back("未找到 Claude Code（没有 " + displayPath(configDirectory, environment) +
                          "，也没有 claude 命令）");
    }
    // The set-up step adds installing only when neither the directory nor the executable was
    // found.
    f.setUpStep = installed ? "运行一次 claude 登录" : "安装 Claude Code 后运行一次 claude 登录";
    f.credentialStep = "运行一次 claude 登录";

    try {
        const auto snapshot = ClaudeCodeStatusLineBridgePaths::snapshotURL(environment);
        // An existing snapshot counts as a source by itself, whatever the token checks below find.
        if (fs::exists(snapshot, ec)) {
            f.found.push_back("找到 statusLine 快照 " + displayPath(snapshot, environment));
            f.hasSource = true;
        } else {
            f.found.push_back("尚无 statusLine 快照");
        }
    } catch (const TallywickError& error) {
        f.found.push_back("无法确定 statusLine 快照的位置：" + error.description());
    }

    // The fallback's token, in the order it takes them.
    if (isSet(environment.value(ClaudeCodeUserSuppliedOAuthTokenProvider::environmentVariableName))) {
        f.found.push_back(std::string("环境变量 ") + ClaudeCodeUserSuppliedOAuthTokenProvider::environmentVariableName);
        f.hasSource = true;
    }
    try {
        if (isSet(credentialStore_->readSecret(ClaudeCodeUserSuppliedOAuthTokenProvider::keychainAccount))) {
            f.found.push_back("已保存 token（密钥环）");
            f.hasSource = true;
        }
    } catch (const std::exception& error) {
        // A keyring that cannot be read becomes a finding, and the checks go on to the credentials
        // file.
        f.found.push_back(keyringUnavailable(error));
    }
    try {
        const auto status =
            ClaudeCodeCredentialsFile::forEnvironment(environment).status(std::chrono::system_clock::now());
        f.found.push_back(status.summary);
        // Any credentials-file state other than absent counts as a source. An expired login only
        // needs claude to be run again to renew it, so the credential step is changed for that
        // state alone.
        if (status.state != ClaudeCodeCredentialsFile::State::absent) f.hasSource = true;
        if (status.state == ClaudeCodeCredentialsFile::State::expired) f.credentialStep = "运行一次 claude 即可续期";
    } catch (const TallywickError& error) {
        f.found.push_back("无法确定 Claude Code 登录文件的位置：" + error.description());
    }

    // A statusLine of another tool is never replaced; merging it is the user's call.
    if (outcome.errorMessage && outcome.errorMessage->find("已配置其它 statusLine") != std::string::npos) {
        f.failureStep = "手动合并 " + displayPath(configDirectory / "settings.json", environment) + " 中的 statusLine";
    }
    return f;
}

}  // namespace tallywick
