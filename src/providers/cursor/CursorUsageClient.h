#pragma once

#include <memory>
#include <string>

#include "model/Time.h"
#include "model/VendorHosts.h"
#include "platform/HttpTransport.h"
#include "providers/cursor/CursorUsageReport.h"

namespace tallywick {

// Collects what Cursor's dashboard endpoints tell about an account: two Connect-RPC methods
// on the API host that take the access token as a bearer token, and three JSON endpoints on
// the web host that take it inside Cursor's web session cookie. An editor's access token that
// expires within a minute is first exchanged for a fresh one (kept for this fetch only); the
// agent's login is never refreshed here.
//
// The five requests run at once, each on a thread that carries the caller's cancellation;
// the first failure cancels the requests still running.
class CursorUsageClient {
public:
    // Cursor Desktop's OAuth client identifier, sent with every token refresh.
    static constexpr const char* defaultOAuthClientID = "Qm7TxLp2Wd9RfH4sNv8YbK3cJz6GaE1u";

    struct Hosts {
        std::string apiHost = vendor::cursor::apiHost;
        std::string webHost = vendor::cursor::webHost;
    };

    CursorUsageClient(std::shared_ptr<HttpTransport> transport, std::string oauthClientID);
    CursorUsageClient(std::shared_ptr<HttpTransport> transport, std::string oauthClientID, Hosts hosts);

    const std::string& oauthClientID() const { return oauthClientID_; }
    const Hosts& hosts() const { return hosts_; }

    // Throws ProviderError: authenticationRequired when the refresh is refused, parsingFailed
    // for an answer that does not decode, transportFailed for an unexpected HTTP status
    // (rateLimited for 429, vendorError otherwise) and for a transfer that failed (timeout, or
    // network). A cancelled transfer's HttpTransportError passes unchanged. Endpoints
    // answering 401 or 403 leave their part of the report absent.
    CursorUsageReport fetchUsageReport(const CursorCredentials& credentials, TimePoint now) const;

    // The value of the "Cookie" header for the web endpoints.
    static std::string sessionCookie(const std::string& userID, const std::string& accessToken);

private:
    std::string refreshAccessToken(const std::string& refreshToken) const;
    HttpRequest dashboardRequest(const std::string& method, const std::string& token) const;

public:
    // A request to the web host with the session cookie; one that is not a GET also names
    // the web host as its Origin, without which the host refuses it (403).
    HttpRequest webRequest(const std::string& pathAndQuery, const CursorCredentials& credentials,
                           const std::string& token, const std::string& method = "GET") const;

private:
    HttpResponse send(const HttpRequest& request) const;

    std::shared_ptr<HttpTransport> transport_;
    std::string oauthClientID_;
    Hosts hosts_;
};

}  // namespace tallywick
