#include "providers/claude_code/ClaudeCodeStatusLineBridgeInstaller.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "model/JsonDecoding.h"
#include "providers/claude_code/ClaudeCodeFileAccess.h"

namespace tallywick {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Characters a POSIX shell takes literally in a word; anything else gets quoted.
bool isShellSafe(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@' || c == '%';
        if (!safe) return false;
    }
    return true;
}

// 1-based line and column of a byte offset.
std::pair<std::size_t, std::size_t> lineAndColumn(const std::string& text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;  // count characters, not UTF-8 continuation bytes
        }
    }
    return {line, column};
}

// The settings as a dictionary of top-level keys; an absent or empty file is an empty one.
json loadSettings(const fs::path& settings, const std::optional<std::string>& bytes) {
    if (!bytes || bytes->empty()) return json::object();
    // Serialising is recursive; no real settings file comes anywhere near this.
    if (jsondecode::nestsDeeperThan(*bytes, 256))
        throw ClaudeCodeStatusLineBridgeInstaller::InstallError::nestedTooDeeply(settings);
    json parsed;
    try {
        // Strict: no comments, and the whole text must be one value.
        parsed = json::parse(*bytes, nullptr, true, false);
    } catch (const json::parse_error& error) {
        std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
        auto [line, column] = lineAndColumn(*bytes, offset);
        throw ClaudeCodeStatusLineBridgeInstaller::InstallError::malformedSettings(settings, line, column);
    } catch (const json::out_of_range& error) {
        // A number no double can hold ("1e400"): the file could not be written back unchanged.
        // The error names the number but not its place; the first occurrence is where it stands.
        const std::string what = error.what();
        const auto open = what.find('\''), close = what.rfind('\'');
        std::size_t offset = 0;
        if (open != std::string::npos && close > open + 1) {
            const auto at = bytes->find(what.substr(open + 1, close - open - 1));
            if (at != std::string::npos) offset = at;
        }
        auto [line, column] = lineAndColumn(*bytes, offset);
        throw ClaudeCodeStatusLineBridgeInstaller::InstallError::malformedSettings(settings, line, column);
    }
    if (!parsed.is_object()) throw ClaudeCodeStatusLineBridgeInstaller::InstallError::invalidSettings();
    return parsed;
}

}  // namespace

using InstallError = ClaudeCodeStatusLineBridgeInstaller::InstallError;

InstallError InstallError::existingStatusLine(Message command) {
    return InstallError(Case::existingStatusLine,
                        Message::of("Claude Code already has another statusLine: {command}. So as not to overwrite "
                                    "it, merge the statusLine scripts by hand first.",
                                    {{"command", std::move(command)}}));
}

InstallError InstallError::invalidSettings() {
    return InstallError(Case::invalidSettings, Message::of("Claude Code settings.json is not a JSON object"));
}

InstallError InstallError::malformedSettings(const fs::path& settings, std::size_t line, std::size_t column) {
    return InstallError(Case::malformedSettings,
                        Message::of("Claude Code settings.json is not valid JSON (line {line}, column {column}): "
                                    "{path}. Tallywick left it unchanged; fix it and refresh.",
                                    {{"line", MessageValue::integer(static_cast<std::int64_t>(line))},
                                     {"column", MessageValue::integer(static_cast<std::int64_t>(column))},
                                     {"path", settings.string()}}));
}

InstallError InstallError::nestedTooDeeply(const fs::path& settings) {
    return InstallError(Case::nestedTooDeeply,
                        Message::of("Claude Code settings.json is nested too deeply: {path}. Tallywick left it "
                                    "unchanged.",
                                    {{"path", settings.string()}}));
}

InstallError InstallError::concurrentChange(const fs::path& settings) {
    return InstallError(Case::concurrentChange,
                        Message::of("Another program is changing Claude Code settings.json: {path}. Tallywick wrote "
                                    "nothing; refresh again in a moment.",
                                    {{"path", settings.string()}}));
}

ClaudeCodeStatusLineBridgeInstaller::ClaudeCodeStatusLineBridgeInstaller(fs::path settingsURL, fs::path scriptURL,
                                                                         fs::path snapshotURL,
                                                                         std::int64_t refreshInterval,
                                                                         fs::path executableURL)
    : settingsURL_(std::move(settingsURL)),
      scriptURL_(std::move(scriptURL)),
      snapshotURL_(std::move(snapshotURL)),
      refreshInterval_(refreshInterval),
      executableURL_(std::move(executableURL)) {}

std::string ClaudeCodeStatusLineBridgeInstaller::shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string ClaudeCodeStatusLineBridgeInstaller::statusLineCommand() const {
    // Claude Code hands the command to a shell: a home with a space or a quote in it must
    // not split or end the word. Ordinary paths stay plain, as users expect to read them.
    const std::string path = scriptURL_.string();
    return isShellSafe(path) ? path : shellQuoted(path);
}

std::string ClaudeCodeStatusLineBridgeInstaller::scriptText() const {
    return "#!/bin/bash\n"
           "# Managed by Tallywick. Captures Claude Code statusLine JSON for the menu bar app.\n"
           "# 由 Tallywick 自动托管，捕获 Claude Code 的 statusLine JSON 供状态栏 App 显示。\n"
           "SNAPSHOT_PATH=" +
           shellQuoted(snapshotURL_.string()) +
           "\n"
           "INPUT=\"$(cat)\"\n"
           "\n"
           "mkdir -p \"$(dirname \"$SNAPSHOT_PATH\")\" 2>/dev/null\n"
           "TMP_PATH=\"${SNAPSHOT_PATH}.$$\"\n"
           "if [ -n \"$INPUT\" ]; then\n"
           "  printf '%s' \"$INPUT\" > \"$TMP_PATH\" 2>/dev/null && mv \"$TMP_PATH\" \"$SNAPSHOT_PATH\" 2>/dev/null\n"
           "fi\n"
           "\n"
           "SUMMARY=\"$(printf '%s' \"$INPUT\" | " +
           shellQuoted(executableURL_.string()) +
           " statusline-summary 2>/dev/null)\"\n"
           "\n"
           "if [ -n \"$SUMMARY\" ]; then\n"
           "  echo \"$SUMMARY\"\n"
           "else\n"
           "  echo \"Tallywick\"\n"
           "fi";
}

void ClaudeCodeStatusLineBridgeInstaller::writeScript() const {
    ClaudeCodeFileAccess::createDirectories(scriptURL_.parent_path());
    const std::string text = scriptText();
    if (ClaudeCodeFileAccess::readIfPresent(scriptURL_) != text) {
        ClaudeCodeFileAccess::replaceAtomically(scriptURL_, text, 0755);
    }
    const mode_t mode = ClaudeCodeFileAccess::permissions(scriptURL_);
    if ((mode | 0755) != mode) ClaudeCodeFileAccess::setPermissions(scriptURL_, mode | 0755);
}

ClaudeCodeStatusLineBridgeInstallResult ClaudeCodeStatusLineBridgeInstaller::install() {
    writeScript();

    const std::string command = statusLineCommand();
    const json entry = {{"type", "command"}, {"command", command}, {"refreshInterval", refreshInterval_}};

    // Claude Code (or the user) may rewrite the file while we do: if it changed between our
    // read and our rename, start over from its new content rather than drop their change.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<std::string> before = ClaudeCodeFileAccess::readIfPresent(settingsURL_);
        json settings = loadSettings(settingsURL_, before);

        if (auto existing = settings.find("statusLine"); existing != settings.end() && existing->is_object()) {
            auto found = existing->find("command");
            if (found == existing->end() || !found->is_string())
                throw InstallError::existingStatusLine(Message::of("unknown command"));
            const auto& current = found->get_ref<const std::string&>();
            // The plain path is what earlier versions wrote for a path that needs no quoting.
            if (current != command && current != scriptURL_.string())
                throw InstallError::existingStatusLine(Message::verbatim(current));
        }
        settings["statusLine"] = entry;

        // Keys sorted at every level (the object type is ordered), two-space indentation.
        const std::string bytes = settings.dump(2);
        if (before && *before == bytes) return ClaudeCodeStatusLineBridgeInstallResult::alreadyInstalled;

        ClaudeCodeFileAccess::createDirectories(settingsURL_.parent_path());
        const bool replaced = ClaudeCodeFileAccess::replaceAtomically(
            settingsURL_, bytes, 0600, [&] { return ClaudeCodeFileAccess::readIfPresent(settingsURL_) == before; });
        if (!replaced) continue;

        // Read back: a file that cannot be read now would fail Claude Code as well.
        ClaudeCodeFileAccess::readIfPresent(settingsURL_);
        return ClaudeCodeStatusLineBridgeInstallResult::installed;
    }
    throw InstallError::concurrentChange(settingsURL_);
}

}  // namespace tallywick
