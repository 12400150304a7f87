/*
 * Parses text already captured from ps and lsof to find the Antigravity language server; nothing
 * here starts a process. firstMatch walks ps lines, keeps the first one with a numeric pid and a
 * command recognised as Antigravity's server, then reads its CSRF token and extension-server port
 * from command-line flags. listeningPorts pulls ports marked LISTEN out of lsof output, and
 * dedupePreservingOrder drops the repeats that IPv4 and IPv6 sockets produce.
 */
#include "providers/antigravity/AntigravityProcessParser.h"

#include <charconv>
#include <unordered_set>

#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer with an optional sign and nothing else around it.
template <typename Integer>
std::optional<Integer> parseSignedDecimal(std::string_view text) {
    // std::from_chars takes a leading '-' but not '+', so the plus is stripped here. "+-3" is
    // refused so it cannot pass as negative: "+42" gives 42, "+-3" gives nullopt.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    Integer value{};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Trailing text such as "12abc" and values out of range for Integer are both refused.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The value of `flag` written as "flag value" (any run of white space) or "flag=value": the
// first occurrence that is followed by one of the two forms wins.
std::optional<std::string> flagValue(std::string_view flag, std::string_view command) {
    // The next search starts one past the last hit, so every occurrence of the flag is tried in
    // turn.
    for (auto at = command.find(flag); at != std::string_view::npos; at = command.find(flag, at + 1)) {
        std::size_t position = at + flag.size();
        // A flag at the very end of the command has no value.
        if (position >= command.size()) break;
        if (isSpace(command[position])) {
            while (position < command.size() && isSpace(command[position])) ++position;
        } else if (command[position] == '=') {
            ++position;
        } else {
            // A longer flag that starts with this one, such as "--app_data_dir2", lands here and
            // the search moves on.
            continue;
        }
        std::size_t end = position;
        while (end < command.size() && !isSpace(command[end])) ++end;
        // Only "flag=" followed by white space or by the end has an empty value; that occurrence
        // is skipped, not treated as a failure.
        if (end == position) continue;
        std::string value = antigravity::trimmed(command.substr(position, end - position));
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool isAntigravityLanguageServer(std::string_view command) {
    // Only the server-name test is case-insensitive; flagValue searches the original command, so
    // the flags must match exactly.
    const std::string lower = antigravity::asciiLowercased(command);
    const bool server =
        lower.find("language_server") != std::string::npos || lower.find("language-server") != std::string::npos;
    if (!server) return false;
    // Other IDEs of the same family run a server of the same name; the data directory it is
    // started for tells them apart ("--app_data_dir antigravity"). Servers started without the
    // flag are recognised by the path, as before.
    if (auto dataDirectory = flagValue("--app_data_dir", command)) {
        // Only the last path component is compared: "/home/u/.antigravity/" loses its trailing
        // slash, then the path before ".antigravity", then the leading dot, and matches.
        // "--app_data_dir=cursor" fails even when "antigravity" appears elsewhere.
        std::string_view name = *dataDirectory;
        while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
        if (auto slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
        while (name.starts_with('.')) name.remove_prefix(1);
        return antigravity::asciiLowercased(name) == "antigravity";
    }
    // Without the flag, "antigravity" anywhere in the lowercased command is enough.
    return lower.find("antigravity") != std::string::npos;
}

}  // namespace

std::optional<AntigravityProcessMatch> AntigravityProcessParser::firstMatch(std::string_view psOutput) {
    std::size_t start = 0;
    while (start < psOutput.size()) {
        std::size_t newline = psOutput.find('\n', start);
        // When there is no final newline, the last line runs to the end of the output.
        std::string_view line = psOutput.substr(start, newline == std::string_view::npos ? newline : newline - start);
        start = newline == std::string_view::npos ? psOutput.size() : newline + 1;

        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // ps pads the pid with leading spaces, which the trimming above removes; only a space, not
        // a tab, separates the pid from the command here.
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const auto pid = parseSignedDecimal<std::int32_t>(line.substr(0, space));
        if (!pid) continue;
        const std::string_view command = line.substr(space + 1);
        if (!isAntigravityLanguageServer(command)) continue;

        AntigravityProcessMatch match;
        match.pid = *pid;
        match.csrfToken = flagValue("--csrf_token", command);
        // The extension-server token is the fallback when "--csrf_token" is missing.
        if (!match.csrfToken) match.csrfToken = flagValue("--extension_server_csrf_token", command);
        if (auto port = flagValue("--extension_server_port", command)) {
            // A port that does not parse leaves the port empty but still returns the match.
            match.extensionServerPort = parseSignedDecimal<int>(*port);
        }
        return match;
    }
    return std::nullopt;
}

std::vector<int> AntigravityProcessParser::listeningPorts(std::string_view lsofOutput) {
    constexpr std::string_view listenMarker = " (LISTEN)";
    std::vector<int> ports;
    // Every colon is tried, so in "TCP [::1]:42100 (LISTEN)" the colons inside the brackets fail
    // the digit test and ":42100" yields 42100.
    for (auto colon = lsofOutput.find(':'); colon != std::string_view::npos; colon = lsofOutput.find(':', colon + 1)) {
        std::size_t end = colon + 1;
        while (end < lsofOutput.size() && isDigit(lsofOutput[end])) ++end;
        if (end == colon + 1 || lsofOutput.substr(end, listenMarker.size()) != listenMarker) continue;
        int port = 0;
        auto [stop, error] = std::from_chars(lsofOutput.data() + colon + 1, lsofOutput.data() + end, port);
        // A digit run too large for int makes from_chars report out of range, and that port is
        // dropped.
        if (error == std::errc() && stop == lsofOutput.data() + end) ports.push_back(port);
    }
    return ports;
}

std::vector<int> AntigravityProcessParser::dedupePreservingOrder(const std::vector<int>& values) {
    std::vector<int> result;
    std::unordered_set<int> seen;
    for (int value : values) {
        // insert reports true only the first time a value is seen, so later repeats are left out.
        if (seen.insert(value).second) result.push_back(value);
    }
    return result;
}

}  // namespace tallywick
