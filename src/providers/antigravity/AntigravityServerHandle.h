#pragma once

#include <string>
#include <vector>

namespace tallywick {

// How to reach a running Antigravity language server: the token every call must carry and
// the loopback ports to try, in order (never empty, no duplicates). The token is a secret of
// the IDE: it goes into the request header and nowhere else (no message, no log line).
struct AntigravityServerHandle {
    std::string csrfToken;
    std::vector<int> candidatePorts;

    bool operator==(const AntigravityServerHandle&) const = default;
};

}  // namespace tallywick
