#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tallywick {

// How one product's source is to be asked.
struct SourcePolicy {
    // Hosts whose exchanges during a fetch mean that the fetch asked the vendor's endpoint
    // (and so is spaced, and may be told to back off). A fetch that asks none of them read a
    // local source, which may be read at any time.
    std::vector<std::string> remoteHosts;
    // The least time between two requests to the remote endpoint.
    std::chrono::seconds spacing{60};
    // The endpoint as messages name it: "Claude usage API", translated.
    std::string endpointName;
    // A fingerprint of the credential the source uses now (never the credential itself);
    // when it changes, an authorization stop or back-off of the old one no longer applies.
    // unknownCredential when it cannot be told now (the secret store did not answer): that
    // counts as unchanged.
    std::function<std::string()> credentialFingerprint;
    static constexpr const char* unknownCredential = "?";
};

}  // namespace tallywick
