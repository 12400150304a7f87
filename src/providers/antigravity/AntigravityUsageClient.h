#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/Time.h"
#include "platform/HttpTransport.h"
#include "providers/antigravity/AntigravityServerHandle.h"
#include "providers/antigravity/AntigravityUsageReport.h"

namespace tallywick {

// Asks the language server on 127.0.0.1 for the quota summary and the user status over
// Connect-RPC (JSON). The transport must accept the server's self-signed certificate for the
// loopback host (CurlHttpTransport with trustSelfSignedLoopback). Requests only ever go to
// 127.0.0.1, so the CSRF token never leaves this machine.
class AntigravityUsageClient {
public:
    explicit AntigravityUsageClient(std::shared_ptr<HttpTransport> transport);

    // Tries the candidate ports one after another: the first port whose summary has buckets
    // gives the report (with the user status of that port when it answers); otherwise the
    // first user status found on any port. Failures of single calls only move on to the next
    // step; when nothing is found, ProviderError::authenticationRequired. A cancellation of
    // the calling thread passes through. `now` is not used by any step.
    AntigravityUsageReport fetchReport(const AntigravityServerHandle& handle, TimePoint now) const;

private:
    // The decoded answer; none for a status outside 200–299. Transport failures pass through;
    // an undecodable answer is ProviderError::parsingFailed.
    template <typename Response>
    std::optional<Response> call(std::string_view method, const std::string& body, int port,
                                 const AntigravityServerHandle& handle) const;

    std::shared_ptr<HttpTransport> transport_;
};

}  // namespace tallywick
