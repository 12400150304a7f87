#include "platform/CurlHttpTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "BuildInfo.h"
#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "platform/HttpExchangeLog.h"

namespace tallywick {

namespace {

// A runaway answer must not exhaust memory; no endpoint we call comes near this.
constexpr std::size_t maximumBodySize = 64 * 1024 * 1024;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpTransportError(HttpTransportError::Kind::other,
                                     tr("The network library libcurl could not be initialised"));
        }
    });
}

std::string trim(std::string_view text) {
    auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// HOST:PORT:CONNECT_HOST:CONNECT_PORT, where a host may be a bracketed IPv6 address.
bool isValidConnectToEntry(const std::string& entry) {
    int colons = 0;
    bool inBrackets = false;
    for (char c : entry) {
        if (c == '[') inBrackets = true;
        if (c == ']') inBrackets = false;
        if (c == ':' && !inBrackets) ++colons;
        if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') return false;
    }
    return colons == 3;
}

struct ParsedUrl {
    std::string scheme;
    std::string host;
    std::string port;
};

ParsedUrl parseUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) throw std::bad_alloc();
    CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc == CURLUE_UNSUPPORTED_SCHEME) {
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 tr("Unsupported URL scheme: only http and https can be used"));
    }
    if (rc != CURLUE_OK) {
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 tr("The request URL is malformed, so the request cannot be sent"));
    }
    auto part = [&](CURLUPart which, unsigned flags) {
        char* value = nullptr;
        std::string result;
        if (curl_url_get(handle.get(), which, &value, flags) == CURLUE_OK && value) result = value;
        curl_free(value);
        return result;
    };
    ParsedUrl parsed{lowercased(part(CURLUPART_SCHEME, 0)), part(CURLUPART_HOST, 0),
                     part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (parsed.scheme != "http" && parsed.scheme != "https") {
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 tr("Unsupported URL scheme: only http and https can be used"));
    }
    if (parsed.host.empty()) {
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 tr("The request URL has no host name, so the request cannot be sent"));
    }
    return parsed;
}

bool isLoopbackHost(const std::string& host) {
    std::string h = lowercased(host);
    return h == "127.0.0.1" || h == "localhost";
}

bool isHttpToken(const std::string& text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::string formatSeconds(std::chrono::milliseconds timeout) {
    long long ms = timeout.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(ms) / 1000.0);
    return buffer;
}

struct CurlSlist {
    curl_slist* list = nullptr;
    ~CurlSlist() { curl_slist_free_all(list); }
    void append(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) throw std::bad_alloc();
        list = next;
    }
};

struct Exchange {
    HttpHeaders headers;
    std::string body;
    bool bodyTooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    size_t length = size * count;
    if (exchange->body.size() + length > maximumBodySize) {
        exchange->bodyTooLarge = true;
        return 0;
    }
    exchange->body.append(data, length);
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: interim (1xx) or proxy answers before it are not the response's.
        exchange->headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!exchange->headers.empty()) {  // obsolete line folding: continues the previous value
            auto& value = exchange->headers.back().second;
            value += (value.empty() ? "" : " ") + trim(line);
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        exchange->headers.emplace_back(std::string(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return length;
}

// Owns the easy handle inside a multi handle, so another thread can wake the transfer.
struct CurlTransfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool added = false;
    ~CurlTransfer() {
        if (added) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
};

class TransferFailure {
public:
    TransferFailure(const ParsedUrl& url, std::chrono::milliseconds timeout, const std::optional<std::string>& caBundle)
        : url_(url), timeout_(timeout), caBundle_(caBundle) {}

    HttpTransportError describe(CURLcode code, const char* detailBuffer, long osErrno) const {
        using Kind = HttpTransportError::Kind;
        const std::string& host = url_.host;
        std::string detail = trim(detailBuffer ? detailBuffer : "");
        if (detail.empty()) detail = curl_easy_strerror(code);
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
                return {Kind::connection,
                        formatText(
                            tr("Cannot resolve the host name {host}; check the network connection or the DNS settings"),
                            {{"host", host}})};
            case CURLE_COULDNT_RESOLVE_PROXY:
                return {Kind::connection, formatText(tr("Cannot resolve the host name of the proxy; check the proxy "
                                                        "settings (while reaching {host})"),
                                                     {{"host", host}})};
            case CURLE_COULDNT_CONNECT: {
                std::string reason =
                    osErrno == ECONNREFUSED ? tr("connection refused") : tr("no connection could be made");
                return {Kind::connection, formatText(tr("Cannot connect to {host}:{port} ({reason}); check the network "
                                                        "connection and whether the service is running"),
                                                     {{"host", host}, {"port", url_.port}, {"reason", reason}})};
            }
            case CURLE_OPERATION_TIMEDOUT:
                return {Kind::timeout, formatText(tr("The request to {host} timed out: it did not finish within "
                                                     "{seconds} s; check the network connection and try again"),
                                                  {{"host", host}, {"seconds", formatSeconds(timeout_)}})};
            case CURLE_ABORTED_BY_CALLBACK:
                return {Kind::cancelled, formatText(tr("The request to {host} was cancelled"), {{"host", host}})};
            case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM >= 0x074700
            case CURLE_SSL_ISSUER_ERROR:
#endif
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
                return {Kind::tls,
                        formatText(tr("Cannot verify the server certificate of {host} (it is not trusted, has expired "
                                      "or does not match the host name), so the connection was stopped. Check the "
                                      "system time, the network proxy or the certificate settings. Details: {detail}"),
                                   {{"host", host}, {"detail", detail}})};
            case CURLE_SSL_CACERT_BADFILE:
                return {Kind::tls,
                        caBundle_
                            ? formatText(
                                  tr("Cannot read the file of trusted certificate authorities \"{file}\" "
                                     "(TALLYWICK_CA_BUNDLE), so the server certificate of {host} cannot be verified"),
                                  {{"file", *caBundle_}, {"host", host}})
                            : formatText(tr("Cannot read the file of trusted certificate authorities, so the server "
                                            "certificate of {host} cannot be verified"),
                                         {{"host", host}})};
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SSL_ENGINE_NOTFOUND:
            case CURLE_SSL_ENGINE_SETFAILED:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_CIPHER:
            case CURLE_USE_SSL_FAILED:
            case CURLE_SSL_ENGINE_INITFAILED:
            case CURLE_SSL_CRL_BADFILE:
            case CURLE_SSL_SHUTDOWN_FAILED:
                return {Kind::tls, formatText(tr("The secure TLS connection to {host} failed; check the network or the "
                                                 "proxy settings. Details: {detail}"),
                                              {{"host", host}, {"detail", detail}})};
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_PARTIAL_FILE:
            case CURLE_HTTP2:
            case CURLE_HTTP2_STREAM:
                return {Kind::connection,
                        formatText(tr("The connection to {host} broke off unexpectedly; try again later"),
                                   {{"host", host}})};
            case CURLE_GOT_NOTHING:
                return {Kind::connection,
                        formatText(tr("{host} closed the connection without sending anything; try again later"),
                                   {{"host", host}})};
            case CURLE_WEIRD_SERVER_REPLY:
                return {Kind::other,
                        formatText(tr("{host} sent an answer that cannot be understood"), {{"host", host}})};
            case CURLE_UNSUPPORTED_PROTOCOL:
                return {Kind::other, tr("Unsupported URL scheme: only http and https can be used")};
            case CURLE_URL_MALFORMAT:
                return {Kind::other, tr("The request URL is malformed, so the request cannot be sent")};
            case CURLE_OUT_OF_MEMORY:
                return {Kind::other, formatText(tr("Out of memory while requesting {host}"), {{"host", host}})};
            default:
                return {Kind::other,
                        formatText(tr("The request to {host} failed: {detail}"), {{"host", host}, {"detail", detail}})};
        }
    }

private:
    const ParsedUrl& url_;
    std::chrono::milliseconds timeout_;
    const std::optional<std::string>& caBundle_;
};

template <typename T>
void setOption(CURL* easy, CURLoption option, T value) {
    CURLcode rc = curl_easy_setopt(easy, option, value);
    if (rc != CURLE_OK) {
        throw HttpTransportError(
            HttpTransportError::Kind::other,
            formatText(tr("The network library libcurl does not support a setting it needs: {detail}"),
                       {{"detail", curl_easy_strerror(rc)}}));
    }
}

}  // namespace

CurlHttpTransport::CurlHttpTransport() : CurlHttpTransport(Options{}) {}

CurlHttpTransport::CurlHttpTransport(Options options) : CurlHttpTransport(std::move(options), ProcessEnvironment()) {}

CurlHttpTransport::CurlHttpTransport(Options options, const EnvironmentProviding& environment)
    : trustSelfSignedLoopback_(options.trustSelfSignedLoopback) {
    initialiseCurlOnce();
    if (options.caBundle) {
        caBundle_ = options.caBundle->string();
    } else if (auto bundle = environment.value("TALLYWICK_CA_BUNDLE"); bundle && !trim(*bundle).empty()) {
        caBundle_ = trim(*bundle);
    }
    if (auto entries = environment.value("TALLYWICK_CONNECT_TO")) {
        std::string_view rest = *entries;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            std::string entry = trim(rest.substr(0, comma));
            if (!entry.empty()) connectTo_.push_back(entry);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
}

HttpResponse CurlHttpTransport::data(const HttpRequest& request) {
    using Kind = HttpTransportError::Kind;
    initialiseCurlOnce();

    const ParsedUrl url = parseUrl(request.url);
    const bool trustLoopback = trustSelfSignedLoopback_ && isLoopbackHost(url.host);
    const std::chrono::milliseconds timeout =
        request.timeout.count() > 0 ? request.timeout : std::chrono::milliseconds(std::chrono::seconds(60));

    if (!isHttpToken(request.method)) {
        throw HttpTransportError(
            Kind::other, formatText(tr("The request method \"{method}\" is not valid"), {{"method", request.method}}));
    }

    CurlSlist headerList;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        // Never echo the value: it may be a credential.
        if (!isHttpToken(name))
            throw HttpTransportError(
                Kind::other, formatText(tr("The request header name \"{name}\" is not valid"), {{"name", name}}));
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            throw HttpTransportError(Kind::other,
                                     formatText(tr("The value of the request header \"{name}\" contains a line break; "
                                                   "check the credentials or settings you entered"),
                                                {{"name", name}}));
        }
        if (lowercased(name) == "expect") hasExpect = true;
        // "Name;" is curl's way to send a header with an empty value ("Name:" would remove it).
        headerList.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Large bodies would otherwise wait for "100 Continue", which some servers never send.
    if (!hasExpect) headerList.append("Expect:");

    CurlSlist connectToList;
    if (!trustLoopback) {
        for (const auto& entry : connectTo_) {
            if (!isValidConnectToEntry(entry)) {
                throw HttpTransportError(
                    Kind::other, formatText(tr("The entry \"{entry}\" of the environment variable TALLYWICK_CONNECT_TO "
                                               "is malformed; it should be HOST:PORT:CONNECT_HOST:CONNECT_PORT"),
                                            {{"entry", entry}}));
            }
            connectToList.append(entry);
        }
    }

    HttpExchangeLog::note(url.host, 0);
    CurlTransfer transfer;
    transfer.easy = curl_easy_init();
    transfer.multi = curl_multi_init();
    if (!transfer.easy || !transfer.multi)
        throw HttpTransportError(Kind::other, tr("The network library libcurl cannot create the request"));
    CURL* easy = transfer.easy;

    Exchange exchange;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    const std::string userAgent = std::string(build::applicationName) + "/" + build::version;

    setOption(easy, CURLOPT_URL, request.url.c_str());
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    setOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    setOption(easy, CURLOPT_USERAGENT, userAgent.c_str());
    setOption(easy, CURLOPT_ACCEPT_ENCODING, "");
    setOption(easy, CURLOPT_HTTPHEADER, headerList.list);
    setOption(easy, CURLOPT_WRITEFUNCTION, onBody);
    setOption(easy, CURLOPT_WRITEDATA, &exchange);
    setOption(easy, CURLOPT_HEADERFUNCTION, onHeader);
    setOption(easy, CURLOPT_HEADERDATA, &exchange);

    if (request.method == "HEAD") {
        setOption(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && request.body.empty()) {
        setOption(easy, CURLOPT_HTTPGET, 1L);
    } else {
        if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
            setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            setOption(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
        if (request.method != "POST") setOption(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    setOption(easy, CURLOPT_SSL_VERIFYPEER, trustLoopback ? 0L : 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, trustLoopback ? 0L : 2L);
    if (trustLoopback) {
        // The trust must reach this machine only: no proxy may stand in between.
        setOption(easy, CURLOPT_NOPROXY, "*");
    } else {
        if (connectToList.list) {
            setOption(easy, CURLOPT_CONNECT_TO, connectToList.list);
            // A proxy would take the connection elsewhere than the entries say.
            setOption(easy, CURLOPT_NOPROXY, "*");
        }
        if (caBundle_) {
            setOption(easy, CURLOPT_CAINFO, caBundle_->c_str());
            setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));  // not the system's directory
        }
    }

    if (curl_multi_add_handle(transfer.multi, easy) != CURLM_OK) {
        throw HttpTransportError(Kind::other, tr("The network library libcurl cannot start the request"));
    }
    transfer.added = true;

    // Cancellation wakes the poll below at once instead of waiting for the next progress tick.
    std::atomic<bool> stopRequested{false};
    std::optional<CURLcode> result;
    bool multiFailed = false;
    {
        CURLM* multi = transfer.multi;
        std::stop_callback onStop(Cancellation::current(), [&stopRequested, multi] {
            stopRequested = true;
            curl_multi_wakeup(multi);
        });
        int running = 1;
        while (true) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                multiFailed = true;
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
            }
            if (result || running == 0) break;
            if (stopRequested) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                multiFailed = true;
                break;
            }
        }
    }

    TransferFailure failure(url, timeout, caBundle_);
    if (multiFailed || !result) {
        throw HttpTransportError(
            Kind::other,
            formatText(tr("The request to {host} failed: {detail}"),
                       {{"host", url.host}, {"detail", tr("an internal error of the network library libcurl")}}));
    }
    if (*result == CURLE_WRITE_ERROR && exchange.bodyTooLarge) {
        throw HttpTransportError(Kind::other, formatText(tr("{host} sent too much data, so the transfer was stopped"),
                                                         {{"host", url.host}}));
    }
    if (*result != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        throw failure.describe(*result, errorBuffer, osErrno);
    }

    HttpResponse response;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.headers = std::move(exchange.headers);
    response.body = std::move(exchange.body);
    HttpExchangeLog::note(url.host, response.status, response.header("retry-after"));
    return response;
}

}  // namespace tallywick
