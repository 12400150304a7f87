#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The language-server process as the process list shows it.
struct AntigravityProcessMatch {
    std::int32_t pid = 0;
    std::optional<std::string> csrfToken;
    std::optional<int> extensionServerPort;

    bool operator==(const AntigravityProcessMatch&) const = default;
};

// Pure readers of `ps` and `lsof` output.
class AntigravityProcessParser {
public:
    // The first line of `ps -o pid=,command=` output whose command is an Antigravity language
    // server: "language_server" or "language-server" (any letter case) started with
    // "--app_data_dir antigravity", or, without that flag, with "antigravity" anywhere in it.
    // A server of another IDE (another data directory) is skipped. Lines whose first field is not a 32-bit pid are skipped; the search ends at the
    // first language-server line even when it carries no token.
    static std::optional<AntigravityProcessMatch> firstMatch(std::string_view psOutput);

    // Every ":<port> (LISTEN)" of `lsof -nP -iTCP -sTCP:LISTEN` output, in order of appearance,
    // repeats included (one line per IPv4 and IPv6 socket). Numbers too large are skipped.
    static std::vector<int> listeningPorts(std::string_view lsofOutput);

    // The first occurrence of every value, in input order.
    static std::vector<int> dedupePreservingOrder(const std::vector<int>& values);
};

}  // namespace tallywick
