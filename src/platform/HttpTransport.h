#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/TallywickError.h"

namespace tallywick {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;  // names as the server sent them, in order
    std::string body;

    // First header with this name, compared without regard to letter case.
    std::optional<std::string> header(const std::string& name) const;
};

// One HTTP exchange: request in, status, headers and body out. A transport fails (throws
// HttpTransportError) only when no HTTP answer arrived; any status is a successful exchange.
// Implementations are blocking, keep no per-call state and may be shared between threads.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResponse data(const HttpRequest& request) = 0;
};

// No answer arrived: connection, TLS, time-out or cancellation. The description is Chinese
// and never contains request headers or bodies (they may carry credentials).
class HttpTransportError : public TallywickError {
public:
    enum class Kind { connection, tls, timeout, cancelled, other };
    HttpTransportError(Kind kind, const std::string& description) : TallywickError(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace tallywick
