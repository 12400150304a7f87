/*
 * Locates the current user's running Antigravity language server: ps lists processes,
 * AntigravityProcessParser picks the server and its CSRF token, then lsof or the proc reader
 * supplies its listening ports, to which the extension-server port is added. Each system tool is
 * tried through runFirst over its candidate paths, so a missing binary falls through to the next.
 * defaultRunner is the production CommandRunner, bounding each command with a time-out and
 * repairing its output into valid UTF-8.
 */
#include "providers/antigravity/ProcessAntigravityLanguageServerLocator.h"

#include <unistd.h>

#include <chrono>
#include <string_view>

#include "model/TallywickError.h"
#include "platform/Subprocess.h"
#include "providers/antigravity/AntigravityProcessParser.h"
#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace {

// ps and lsof answer within milliseconds; this only bounds a hung file system.
constexpr auto commandTimeout = std::chrono::seconds(10);

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Each maximal invalid subsequence becomes one U+FFFD.
std::string utf8WithReplacement(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        // A byte of 80–C1 or F5–FF starts no sequence, so it alone becomes one replacement.
        if (length == 0) {
            text.append(replacementCharacter);
            ++i;
            continue;
        }
        std::size_t valid = 1;
        for (; valid < length && i + valid < bytes.size(); ++valid) {
            const auto next = static_cast<unsigned char>(bytes[i + valid]);
            unsigned char low = 0x80, high = 0xBF;
            if (valid == 1) {  // no overlong forms, no surrogates, nothing above U+10FFFF
                if (lead == 0xE0) low = 0xA0;
                if (lead == 0xED) high = 0x9F;
                if (lead == 0xF0) low = 0x90;
                if (lead == 0xF4) high = 0x8F;
            }
            if (next < low || next > high) break;
        }
        if (valid == length) {
            text.append(bytes.substr(i, length));
        } else {
            text.append(replacementCharacter);
        }
        // Advancing by valid, not length, lets the byte that broke the sequence be examined again
        // as a possible lead.
        i += valid;
    }
    return text;
}

bool isTcpPort(int port) { return port >= 1 && port <= 65535; }

}  // namespace

std::string ProcessAntigravityLanguageServerLocator::defaultRunner(const std::string& executable,
                                                                   const std::vector<std::string>& arguments) {
    Subprocess::Options options;
    options.arguments = arguments;
    options.timeout = commandTimeout;
    Subprocess::Result result = Subprocess::run(executable, options);
    // A timed-out run throws, so runFirst moves to the next candidate; a nonzero exit still
    // returns the output.
    if (result.timedOut) {
        throw TallywickError(
            Message::of("the program “{program}” did not finish within {seconds} s and was stopped",
                        {{"program", executable}, {"seconds", MessageValue::integer(commandTimeout.count())}}));
    }
    return utf8WithReplacement(result.standardOutput);
}

ProcessAntigravityLanguageServerLocator::ProcessAntigravityLanguageServerLocator(
    CommandRunner runCommand, AntigravitySystemCommands commands,
    std::shared_ptr<const ListeningPortReading> fallbackPorts)
    : runCommand_(std::move(runCommand)), commands_(std::move(commands)), fallbackPorts_(std::move(fallbackPorts)) {}

std::optional<std::string> ProcessAntigravityLanguageServerLocator::runFirst(
    const std::vector<std::string>& candidates, const std::vector<std::string>& arguments) const {
    for (const auto& executable : candidates) {
        try {
            // The first candidate whose runner returns wins, even with empty output; later
            // candidates are not tried.
            return runCommand_(executable, arguments);
        } catch (const std::exception& error) {
            // Every other failure is swallowed so the next path can be tried; a cancellation must
            // reach the caller.
            if (antigravity::isCancellation(error)) throw;
        }
    }
    return std::nullopt;
}

std::vector<int> ProcessAntigravityLanguageServerLocator::listeningPorts(std::int32_t pid) const {
    if (pid <= 0) return {};
    // Numeric addresses and ports, TCP sockets in the listening state, of that process only.
    if (auto output = runFirst(commands_.lsof, {"-nP", "-iTCP", "-sTCP:LISTEN", "-a", "-p", std::to_string(pid)})) {
        return AntigravityProcessParser::listeningPorts(*output);
    }
    return fallbackPorts_ ? fallbackPorts_->listeningPorts(pid) : std::vector<int>{};
}

std::optional<AntigravityServerHandle> ProcessAntigravityLanguageServerLocator::locate() const {
    // Only this user's processes: another user's language server holds another account's
    // quota, and a process of another user must not be able to pose as ours.
    const std::vector<std::string> psArguments{"-u", std::to_string(::geteuid()), "-o", "pid=,command="};
    // No runnable ps leaves an empty listing, which goes to the parser like any other output.
    const std::string psOutput = runFirst(commands_.ps, psArguments).value_or(std::string());

    const auto match = AntigravityProcessParser::firstMatch(psOutput);
    if (!match || !match->csrfToken) return std::nullopt;

    std::vector<int> ports = listeningPorts(match->pid);
    // Ports [0, 42100] with an extension port of 70000 become [42100]: out-of-range numbers are
    // erased before deduplication.
    if (match->extensionServerPort) ports.push_back(*match->extensionServerPort);
    // A number outside the TCP range cannot be connected to; it would only turn "not running"
    // into a failed login.
    std::erase_if(ports, [](int port) { return !isTcpPort(port); });
    ports = AntigravityProcessParser::dedupePreservingOrder(ports);
    // A server with a token but no usable port is reported as not found.
    if (ports.empty()) return std::nullopt;
    return AntigravityServerHandle{*match->csrfToken, std::move(ports)};
}

}  // namespace tallywick
