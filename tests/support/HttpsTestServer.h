#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Environment.h"
#include "support/TempDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace tallywick::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;    // without the query
    std::string target;  // as sent: path and query
    httplib::Params query;
    std::vector<std::pair<std::string, std::string>> headers;  // httplib keeps them sorted by name
    std::string body;

    // First header of that name, without regard to letter case.
    std::optional<std::string> header(const std::string& name) const;
    bool hasHeader(const std::string& name) const { return header(name).has_value(); }
};

// An HTTPS server on 127.0.0.1 (ephemeral port) run on a background thread, standing in for
// vendor hosts and the Antigravity language server. It records every request, answers with
// handlers the test sets (404 for anything else), and stops when destroyed.
//
// Standing in for a vendor host, e.g. Kimi:
//     HttpsTestServer server({"api.kimi.com"});
//     server.respond("GET", "/coding/v1/usages", 200, R"({"usage":{}})");
//     CurlHttpTransport transport({}, server.environment());   // CONNECT_TO and CA bundle
//     ... the adapter requests https://api.kimi.com/coding/v1/usages ...
//     EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer sk-test");
// For whole-program tests, exportToProcessEnvironment() sets the same two variables for the
// lifetime of the returned object, and environmentVariables() gives them for a child.
class HttpsTestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    enum class Certificate {
        fromOwnAuthority,  // signed by an authority the server makes; trust caBundlePath()
        selfSigned,        // trusted by nobody: for the loopback policy and rejection tests
    };

    // A certificate for hostNames plus "localhost" and 127.0.0.1. TALLYWICK_CONNECT_TO
    // entries (port 443) are made for every name in hostNames.
    explicit HttpsTestServer(std::vector<std::string> hostNames = {},
                             Certificate certificate = Certificate::fromOwnAuthority);
    // Presents the given certificate (e.g. from a TestCertificateAuthority of the test's own,
    // or one for the wrong name); hostNames only feed the TALLYWICK_CONNECT_TO entries.
    HttpsTestServer(std::vector<std::string> hostNames, const CertificateFiles& certificate);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:<port>" + path
    std::string url(const std::string& path = "/") const;
    // "https://localhost:<port>" + path
    std::string localhostUrl(const std::string& path = "/") const;

    // Answers method + path (exact, without the query) with this handler; replaces an earlier one.
    void on(const std::string& method, const std::string& path, Handler handler);
    // A fixed answer.
    void respond(const std::string& method, const std::string& path, int status, std::string body,
                 std::string contentType = "application/json");
    // Anything no `on` matches (default: 404 with an empty body).
    void setDefaultHandler(Handler handler);
    // Never answers method + path: the handler waits until the server is being destroyed.
    void hang(const std::string& method, const std::string& path);
    // For handlers of one's own that must not answer: blocks until the destructor starts.
    void waitUntilStopping();

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    RecordedRequest lastRequest() const;  // throws std::logic_error when there was none
    void clearRequests();

    // "api.example.com:443" -> "api.example.com:443:127.0.0.1:<port>"
    std::string connectToEntry(const std::string& hostAndPort) const;
    // The entries for every host name at port 443, comma-separated (TALLYWICK_CONNECT_TO).
    std::string connectTo() const;
    // The authority's certificate (TALLYWICK_CA_BUNDLE); empty unless fromOwnAuthority.
    std::filesystem::path caBundlePath() const;
    // TALLYWICK_CONNECT_TO and, with an own authority, TALLYWICK_CA_BUNDLE.
    std::map<std::string, std::string> environmentVariables() const;
    MapEnvironment environment() const { return MapEnvironment(environmentVariables()); }

    class ScopedProcessEnvironment {
    public:
        explicit ScopedProcessEnvironment(const std::map<std::string, std::string>& variables);

    private:
        std::vector<std::unique_ptr<ScopedEnvironmentVariable>> variables_;
    };
    ScopedProcessEnvironment exportToProcessEnvironment() const;

private:
    void start(const CertificateFiles& certificate);
    void dispatch(const httplib::Request& request, httplib::Response& response);

    std::vector<std::string> hostNames_;
    std::unique_ptr<TestCertificateAuthority> authority_;
    bool authorityTrusted_ = false;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stoppingChanged_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, Handler> handlers_;
    Handler defaultHandler_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace tallywick::test
