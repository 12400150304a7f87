/*
 * Runs an HTTPS server with cpp-httplib's SSLServer on a loopback port for client tests. Every
 * request is recorded, then sent to the handler registered for its exact method and path, else to
 * the default handler, else answered with 404. Certificates come from a TestCertificateAuthority,
 * either issued by it, which exposes its CA file as a bundle, or self-signed, or supplied from
 * outside. environmentVariables maps the named hosts' port 443 to the local port. A mutex guards
 * handlers, recorded requests and the stopping flag, and the destructor releases any hanging
 * handlers before it stops and joins the server thread.
 */
#include "support/HttpsTestServer.h"

#include <csignal>
#include <stdexcept>

namespace tallywick::test {

namespace {

// Compares byte by byte after tolower because HTTP header names ignore case. Each byte is cast to
// unsigned char because tolower is undefined for negative values.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// httplib inserts these pseudo-headers into every request, so they are filtered out to record only
// what the client sent.
bool isAddedByHttplib(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpsTestServer::HttpsTestServer(std::vector<std::string> hostNames, Certificate certificate)
    : hostNames_(std::move(hostNames)),
      authority_(std::make_unique<TestCertificateAuthority>()),
      authorityTrusted_(certificate == Certificate::fromOwnAuthority) {
    std::vector<std::string> names = hostNames_;
    names.push_back("localhost");
    // A self-signed certificate still needs somewhere to live: the authority's directory.
    start(authorityTrusted_ ? authority_->issueServerCertificate(names, {"127.0.0.1"})
                            : authority_->makeSelfSignedCertificate(names, {"127.0.0.1"}));
}

// With supplied certificate files no authority is created, so caBundlePath stays empty.
HttpsTestServer::HttpsTestServer(std::vector<std::string> hostNames, const CertificateFiles& certificate)
    : hostNames_(std::move(hostNames)) {
    start(certificate);
}

void HttpsTestServer::start(const CertificateFiles& certificate) {
    // A client that hangs up while we answer must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);

    server_ = std::make_unique<httplib::SSLServer>(certificate.certificate.c_str(), certificate.privateKey.c_str());
    if (!server_->is_valid())
        throw std::runtime_error("HttpsTestServer: cannot load " + certificate.certificate.string());
    server_->set_keep_alive_timeout(1);
    httplib::Server::Handler handler = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    // The ".*" pattern sends every path of these methods to dispatch, which does its own exact
    // matching on method and path.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);

    // Binds an OS-chosen port on loopback only; a result of zero or less means binding failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HttpsTestServer: cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so the destructor must not come earlier.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Sets stopping first so any handler blocked in hang() returns. Otherwise the listen thread would
// wait on that handler and join would never finish.
HttpsTestServer::~HttpsTestServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stoppingChanged_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string HttpsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsTestServer::localhostUrl(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
}

// Registering the same method and path again replaces the earlier handler.
void HttpsTestServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[{method, path}] = std::move(handler);
}

void HttpsTestServer::respond(const std::string& method, const std::string& path, int status, std::string body,
                              std::string contentType) {
    on(method, path,
       [status, body = std::move(body), contentType = std::move(contentType)](const httplib::Request&,
                                                                              httplib::Response& response) {
           response.status = status;
           response.set_content(body, contentType.c_str());
       });
}

void HttpsTestServer::setDefaultHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    defaultHandler_ = std::move(handler);
}

// Holds the request open until the server is destroyed and then answers 503, which lets tests
// exercise client timeouts and cancellation.
void HttpsTestServer::hang(const std::string& method, const std::string& path) {
    on(method, path, [this](const httplib::Request&, httplib::Response& response) {
        waitUntilStopping();
        response.status = 503;
    });
}

void HttpsTestServer::waitUntilStopping() {
    std::unique_lock lock(mutex_);
    stoppingChanged_.wait(lock, [this] { return stopping_; });
}

// The chosen handler is copied under the lock but run outside it, so a handler may block or call
// other locking members such as waitUntilStopping without deadlock.
void HttpsTestServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    recorded.query = request.params;
    for (const auto& [name, value] : request.headers) {
        if (!isAddedByHttplib(name)) recorded.headers.emplace_back(name, value);
    }
    recorded.body = request.body;

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(recorded));
        // httplib routes HEAD to the GET handlers.
        std::string method = request.method == "HEAD" ? "GET" : request.method;
        if (auto it = handlers_.find({method, request.path}); it != handlers_.end()) {
            handler = it->second;
        } else {
            handler = defaultHandler_;
        }
    }
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
    }
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpsTestServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

RecordedRequest HttpsTestServer::lastRequest() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty()) throw std::logic_error("HttpsTestServer: no request was received");
    return requests_.back();
}

void HttpsTestServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::string HttpsTestServer::connectToEntry(const std::string& hostAndPort) const {
    return hostAndPort + ":127.0.0.1:" + std::to_string(port_);
}

std::string HttpsTestServer::connectTo() const {
    std::string entries;
    for (const auto& host : hostNames_) {
        entries += (entries.empty() ? "" : ",") + connectToEntry(host + ":443");
    }
    return entries;
}

// Empty unless this server's own authority issued the certificate, so self-signed and supplied
// certificates export no bundle.
std::filesystem::path HttpsTestServer::caBundlePath() const {
    return authority_ && authorityTrusted_ ? authority_->certificatePath() : std::filesystem::path();
}

std::map<std::string, std::string> HttpsTestServer::environmentVariables() const {
    std::map<std::string, std::string> variables;
    variables["TALLYWICK_CONNECT_TO"] = connectTo();
    // The CA bundle variable is set only when there is a bundle; the connect-to variable is always
    // set, even when it is empty.
    if (!caBundlePath().empty()) variables["TALLYWICK_CA_BUNDLE"] = caBundlePath().string();
    return variables;
}

// Each variable is held by its own ScopedEnvironmentVariable owned by this object, so they all
// live exactly as long as it does.
HttpsTestServer::ScopedProcessEnvironment::ScopedProcessEnvironment(
    const std::map<std::string, std::string>& variables) {
    for (const auto& [name, value] : variables) {
        variables_.push_back(std::make_unique<ScopedEnvironmentVariable>(name, value));
    }
}

HttpsTestServer::ScopedProcessEnvironment HttpsTestServer::exportToProcessEnvironment() const {
    return ScopedProcessEnvironment(environmentVariables());
}

}  // namespace tallywick::test
