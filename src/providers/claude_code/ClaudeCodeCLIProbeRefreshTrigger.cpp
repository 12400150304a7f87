#include "providers/claude_code/ClaudeCodeCLIProbeRefreshTrigger.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "platform/Paths.h"
#include "platform/Subprocess.h"
#include "providers/claude_code/ClaudeCodeInstallation.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

extern char** environ;

namespace tallywick {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isValidUTF8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

// A whole number of milliseconds for the time-out; a time-out that is not a positive
// number ends the probe at once rather than never.
std::chrono::milliseconds timeoutDuration(double seconds) {
    if (!(seconds > 0)) return std::chrono::milliseconds(0);
    constexpr double longest = 7 * 24 * 3600.0;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::min(seconds, longest) * 1000.0)));
}

}  // namespace

using ProbeError = ClaudeCodeCLIProbeRefreshTrigger::ProbeError;

ProbeError ProbeError::failed(int status, Message message) {
    return ProbeError(Case::failed, status,
                      Message::of("Claude Code probe failed ({status}): {message}",
                                  {{"status", MessageValue::integer(status)}, {"message", std::move(message)}}));
}

ProbeError ProbeError::timedOut() { return ProbeError(Case::timedOut, 0, Message::of("Claude Code probe timed out")); }

ClaudeCodeCLIProbeRefreshTrigger::ClaudeCodeCLIProbeRefreshTrigger(fs::path executableURL, double timeoutSeconds,
                                                                   std::string prompt)
    : ClaudeCodeCLIProbeRefreshTrigger(std::move(executableURL), timeoutSeconds, std::move(prompt), Options()) {}

ClaudeCodeCLIProbeRefreshTrigger::ClaudeCodeCLIProbeRefreshTrigger(fs::path executableURL, double timeoutSeconds,
                                                                   std::string prompt, Options options)
    : executableURL_(std::move(executableURL)),
      timeoutSeconds_(timeoutSeconds),
      prompt_(std::move(prompt)),
      options_(std::move(options)) {}

fs::path ClaudeCodeCLIProbeRefreshTrigger::defaultExecutableURL(const fs::path& homeDirectory) {
    for (const auto& candidate : ClaudeCodeInstallation::executableCandidates(homeDirectory)) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return envExecutable;
}

std::vector<std::string> ClaudeCodeCLIProbeRefreshTrigger::arguments() const {
    std::vector<std::string> arguments;
    if (executableURL_ == envExecutable) arguments.push_back("claude");
    for (const char* argument :
         {"-p", "--output-format", "json", "--no-session-persistence", "--max-budget-usd", "0.05"}) {
        arguments.push_back(argument);
    }
    arguments.push_back(prompt_);
    return arguments;
}

std::map<std::string, std::string> ClaudeCodeCLIProbeRefreshTrigger::baseEnvironment() const {
    if (options_.environment) return *options_.environment;
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

fs::path ClaudeCodeCLIProbeRefreshTrigger::home(const std::map<std::string, std::string>& environment) const {
    if (!options_.homeDirectory.empty()) return options_.homeDirectory;
    return homeDirectory(MapEnvironment(environment));
}

std::optional<std::string> ClaudeCodeCLIProbeRefreshTrigger::loginShellPath(
    const std::map<std::string, std::string>& environment) const {
    fs::path shell = options_.loginShell;
    if (shell.empty()) {
        auto configured = environment.find("SHELL");
        shell = configured != environment.end() && !configured->second.empty() ? fs::path(configured->second)
                                                                               : fs::path("/bin/bash");
    }
    Subprocess::Options run;
    run.arguments = {"-lic", "echo $PATH"};
    run.environment = environment;
    run.timeout = options_.loginShellTimeout;
    Subprocess::Result result;
    try {
        result = Subprocess::run(shell, run);
    } catch (const CancelledError&) {
        throw;
    } catch (const TallywickError& error) {
        if (options_.warningSink) {
            options_.warningSink(
                formatText(tr("warning: reading the terminal's PATH through {shell} -lic failed: {reason}"),
                           {{"shell", shell.filename().string()}, {"reason", error.description()}}));
        }
        return std::nullopt;
    }
    if (result.timedOut || !result.succeeded()) return std::nullopt;
    // Start-up files may print banners before our line: the search path is the last line.
    std::string last;
    for (const auto& line : split(result.standardOutput, '\n')) {
        auto trimmed = trimmedCredential(line);
        if (!trimmed.empty()) last = trimmed;
    }
    if (last.empty()) return std::nullopt;
    return last;
}

std::map<std::string, std::string> ClaudeCodeCLIProbeRefreshTrigger::probeEnvironment() const {
    auto environment = baseEnvironment();
    const fs::path homeDirectory = home(environment);

    std::vector<std::string> candidates = {(homeDirectory / ".local/bin").string(),
                                           (homeDirectory / ".claude/local").string(), "/usr/local/bin", "/usr/bin",
                                           "/bin"};
    if (auto shellPath = loginShellPath(environment)) {
        for (auto& entry : split(*shellPath, ':')) candidates.push_back(std::move(entry));
    }
    std::vector<std::string> directories;
    std::set<std::string> seen;
    for (const auto& candidate : candidates) {
        auto trimmed = trimmedCredential(candidate);
        if (!trimmed.empty() && seen.insert(trimmed).second) directories.push_back(trimmed);
    }
    std::string path;
    for (const auto& directory : directories) path += (path.empty() ? "" : ":") + directory;
    // An empty previous value would add an empty entry, which the shell reads as the
    // current directory.
    if (auto previous = environment.find("PATH"); previous != environment.end() && !previous->second.empty()) {
        path += ":" + previous->second;
    }
    environment["PATH"] = path;
    return environment;
}

void ClaudeCodeCLIProbeRefreshTrigger::refreshStatusLine() {
    Subprocess::Options run;
    run.arguments = arguments();
    run.environment = probeEnvironment();
    run.timeout = timeoutDuration(timeoutSeconds_);
    const Subprocess::Result result = Subprocess::run(executableURL_, run);
    if (result.timedOut) throw ProbeError::timedOut();
    if (result.succeeded()) return;

    const int status = result.exitStatus ? *result.exitStatus : result.terminatingSignal.value_or(-1);
    const std::string message = trimmedCredential(result.standardError);
    if (message.empty() || !isValidUTF8(message)) throw ProbeError::failed(status, Message::of("no error output"));
    throw ProbeError::failed(status, Message::verbatim(message));
}

}  // namespace tallywick
