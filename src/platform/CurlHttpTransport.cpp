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
            throw HttpTransportError(HttpTransportError::Kind::other, "网络库 libcurl 初始化失败");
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
        throw HttpTransportError(HttpTransportError::Kind::other, "不支持的网址协议：只能使用 http 或 https");
    }
    if (rc != CURLUE_OK) {
        throw HttpTransportError(HttpTransportError::Kind::other, "请求网址格式无效，无法发送请求");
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
        throw HttpTransportError(HttpTransportError::Kind::other, "不支持的网址协议：只能使用 http 或 https");
    }
    if (parsed.host.empty()) {
        throw HttpTransportError(HttpTransportError::Kind::other, "请求网址缺少主机名，无法发送请求");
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
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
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
                return {Kind::connection, "无法解析主机名 " + host + "，请检查网络连接或 DNS 设置"};
            case CURLE_COULDNT_RESOLVE_PROXY:
                return {Kind::connection, "无法解析代理服务器的主机名，请检查代理设置（访问 " + host + " 时）"};
            case CURLE_COULDNT_CONNECT: {
                std::string reason = osErrno == ECONNREFUSED ? "连接被拒绝" : "无法建立连接";
                return {Kind::connection, "无法连接到 " + host + ":" + url_.port + "（" + reason +
                                              "），请检查网络连接或服务是否正在运行"};
            }
            case CURLE_OPERATION_TIMEDOUT:
                return {Kind::timeout,
                        "请求 " + host + " 超时：" + formatSeconds(timeout_) + " 秒内没有完成，请检查网络连接后重试"};
            case CURLE_ABORTED_BY_CALLBACK:
                return {Kind::cancelled, "请求 " + host + " 已取消"};
            case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM >= 0x074700
            case CURLE_SSL_ISSUER_ERROR:
#endif
            case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
                return {Kind::tls, "无法验证 " + host + " 的服务器证书（证书不受信任、已过期或与主机名不符），连接已中止。" +
                                       "请检查系统时间、网络代理或证书设置。详情：" + detail};
            case CURLE_SSL_CACERT_BADFILE:
                return {Kind::tls, "无法读取受信任的证书颁发机构文件" +
                                       (caBundle_ ? "“" + *caBundle_ + "”（TALLYWICK_CA_BUNDLE）" : std::string()) +
                                       "，无法验证 " + host + " 的服务器证书"};
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_SSL_ENGINE_NOTFOUND:
            case CURLE_SSL_ENGINE_SETFAILED:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_CIPHER:
            case CURLE_USE_SSL_FAILED:
            case CURLE_SSL_ENGINE_INITFAILED:
            case CURLE_SSL_CRL_BADFILE:
            case CURLE_SSL_SHUTDOWN_FAILED:
                return {Kind::tls, "与 " + host + " 建立 TLS 安全连接失败，请检查网络或代理设置。详情：" + detail};
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_PARTIAL_FILE:
            case CURLE_HTTP2:
            case CURLE_HTTP2_STREAM:
                return {Kind::connection, "与 " + host + " 的连接意外中断，请稍后重试"};
            case CURLE_GOT_NOTHING:
                return {Kind::connection, host + " 没有返回任何数据就关闭了连接，请稍后重试"};
            case CURLE_WEIRD_SERVER_REPLY:
                return {Kind::other, host + " 返回了无法识别的响应"};
            case CURLE_UNSUPPORTED_PROTOCOL:
                return {Kind::other, "不支持的网址协议：只能使用 http 或 https"};
            case CURLE_URL_MALFORMAT:
                return {Kind::other, "请求网址格式无效，无法发送请求"};
            case CURLE_OUT_OF_MEMORY:
                return {Kind::other, "请求 " + host + " 时内存不足"};
            default:
                return {Kind::other, "请求 " + host + " 失败：" + detail};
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
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 std::string("网络库 libcurl 不支持所需的设置：") + curl_easy_strerror(rc));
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
        throw HttpTransportError(Kind::other, "请求方法“" + request.method + "”无效");
    }

    CurlSlist headerList;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        // Never echo the value: it may be a credential.
        if (!isHttpToken(name)) throw HttpTransportError(Kind::other, "请求头名称“" + name + "”无效");
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            throw HttpTransportError(Kind::other, "请求头“" + name + "”的值含有换行符，请检查填写的凭据或设置");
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
                throw HttpTransportError(Kind::other, "环境变量 TALLYWICK_CONNECT_TO 的条目“" + entry +
                                                          "”格式无效，应为 HOST:PORT:CONNECT_HOST:CONNECT_PORT");
            }
            connectToList.append(entry);
        }
    }

    HttpExchangeLog::note(url.host, 0);
    CurlTransfer transfer;
    transfer.easy = curl_easy_init();
    transfer.multi = curl_multi_init();
    if (!transfer.easy || !transfer.multi) throw HttpTransportError(Kind::other, "网络库 libcurl 无法创建请求");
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
        throw HttpTransportError(Kind::other, "网络库 libcurl 无法开始请求");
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
        throw HttpTransportError(Kind::other, "请求 " + url.host + " 失败：网络库 libcurl 内部错误");
    }
    if (*result == CURLE_WRITE_ERROR && exchange.bodyTooLarge) {
        throw HttpTransportError(Kind::other, url.host + " 返回的数据过大，已中止");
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
