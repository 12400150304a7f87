#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.h"
#include "platform/HttpTransport.h"

namespace tallywick {

// HttpTransport over libcurl: one easy handle per exchange, so instances keep no per-call
// state and may be shared between threads. Certificates are always verified (the loopback
// policy below is the one exception), redirects are never followed (a 3xx is the answer:
// following it would carry credentials to another host), only http and https are spoken.
// A transfer ends promptly when Cancellation::current() of the calling thread is stopped.
//
// Two environment variables let whole-program tests send real vendor URLs to loopback servers:
//   TALLYWICK_CONNECT_TO  comma-separated HOST:PORT:CONNECT_HOST:CONNECT_PORT entries (curl's
//                         CONNECT_TO): the URL, the Host header and the TLS name check stay HOST's;
//   TALLYWICK_CA_BUNDLE   a PEM file of authorities trusted instead of the system's.
// They are read once, at construction.
class CurlHttpTransport final : public HttpTransport {
public:
    struct Options {
        // The loopback policy: when the URL's host is exactly "127.0.0.1" or "localhost"
        // the server certificate is accepted without evaluation; every other host is verified
        // as usual. Such requests ignore TALLYWICK_CONNECT_TO and any proxy, so the trust can
        // only ever reach this machine.
        bool trustSelfSignedLoopback = false;
        // Authorities trusted instead of the system's; TALLYWICK_CA_BUNDLE when absent.
        std::optional<std::filesystem::path> caBundle;
    };

    // Options{} and the process environment.
    CurlHttpTransport();
    explicit CurlHttpTransport(Options options);
    CurlHttpTransport(Options options, const EnvironmentProviding& environment);

    HttpResponse data(const HttpRequest& request) override;

    // The CONNECT_TO entries and CA bundle in force (from the options and the environment).
    const std::vector<std::string>& connectTo() const { return connectTo_; }
    const std::optional<std::string>& caBundle() const { return caBundle_; }

private:
    bool trustSelfSignedLoopback_;
    std::vector<std::string> connectTo_;
    std::optional<std::string> caBundle_;
};

}  // namespace tallywick
