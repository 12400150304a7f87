#include "providers/cursor/CursorUsageClient.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "providers/cursor/CursorJWT.h"

namespace tallywick {

namespace {

// Tokens due within this many seconds are refreshed before use.
constexpr double refreshLeewaySeconds = 60;

std::string percentEncoded(const std::string& text, std::string_view keep) {
    std::string encoded;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool alphanumeric =
            (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || (byte < 0x80 && keep.find(c) != std::string_view::npos)) {
            encoded += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}

ProviderError parsingFailed(const JsonDecodingError& error) {
    return ProviderError::parsingFailed(
        ProductID::cursor, Message::of("Cursor usage JSON could not be read: {reason}", {{"reason", error.problem()}}));
}

template <typename Response>
Response decodeBody(const std::string& body) {
    try {
        return Response::decode(jsondecode::parse(body));
    } catch (const JsonDecodingError& error) {
        throw parsingFailed(error);
    }
}

bool isSuccess(long status) { return status >= 200 && status <= 299; }

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (const HttpTransportError& transportError) {
        return transportError.kind() == HttpTransportError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// Runs the jobs on threads of their own, each under a token that stops when the caller's
// does or when any job fails. Of several failures the earliest job's is reported, except
// that a job cancelled because another failed never hides that other's failure.
void runConcurrently(const std::vector<std::function<void()>>& jobs) {
    std::stop_source group;
    std::stop_callback forwardCallerStop(Cancellation::current(), [&group] { group.request_stop(); });
    std::mutex mutex;
    std::vector<std::exception_ptr> errors(jobs.size());
    std::vector<bool> caused(jobs.size(), false);  // failed on its own, not because of the group's stop
    {
        std::vector<std::jthread> threads;
        threads.reserve(jobs.size());
        try {
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                threads.emplace_back([&, i] {
                    Cancellation::Scope scope(group.get_token());
                    try {
                        jobs[i]();
                    } catch (...) {
                        auto error = std::current_exception();
                        std::lock_guard lock(mutex);
                        errors[i] = error;
                        caused[i] = !group.stop_requested() || !isCancellation(error);
                        group.request_stop();
                    }
                });
            }
        } catch (...) {
            group.request_stop();  // the started jobs end quickly and are joined below
            throw;
        }
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (errors[i] && caused[i]) std::rethrow_exception(errors[i]);
    }
    for (const auto& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

// What kind of failure an unexpected status is: Cursor asking to wait, or a failure of its own
// (a server error, or any other answer it should not give, a redirect included).
ProviderErrorCode statusCode(long status) {
    if (status == 429) return ProviderErrorCode::rateLimited;
    return ProviderErrorCode::vendorError;
}

// A data endpoint: 2xx decodes, 401/403 is an absent answer, anything else fails. A 401 is
// noted in `rejected`: Cursor ends web sessions long before the token's own expiry.
template <typename Response>
std::optional<Response> optionalAnswer(const HttpResponse& response, std::atomic<bool>& rejected) {
    if (isSuccess(response.status)) return decodeBody<Response>(response.body);
    if (response.status == 401) rejected = true;
    if (response.status == 401 || response.status == 403) return std::nullopt;
    throw ProviderError::transportFailed(
        ProductID::cursor,
        Message::of("Cursor usage API returned HTTP {status}", {{"status", MessageValue::integer(response.status)}}),
        statusCode(response.status));
}

// The kind of a transfer that failed before any answer came.
ProviderErrorCode transportCode(HttpTransportError::Kind kind) {
    return kind == HttpTransportError::Kind::timeout ? ProviderErrorCode::timeout : ProviderErrorCode::network;
}

struct TokenRefreshResponse {
    std::optional<std::string> accessToken;
    std::optional<bool> shouldLogout;
    static TokenRefreshResponse decode(const nlohmann::json& value) {
        const auto& o = jsondecode::requireObject(value, trc("JSON field", "answer"));
        return {jsondecode::optionalString(o, "access_token"), jsondecode::optionalBool(o, "shouldLogout")};
    }
};

std::string trimmed(const std::string& text) {
    constexpr std::string_view whitespace = " \t\n\r\v\f";
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

}  // namespace

CursorUsageClient::CursorUsageClient(std::shared_ptr<HttpTransport> transport, std::string oauthClientID)
    : CursorUsageClient(std::move(transport), std::move(oauthClientID), Hosts()) {}

CursorUsageClient::CursorUsageClient(std::shared_ptr<HttpTransport> transport, std::string oauthClientID, Hosts hosts)
    : transport_(std::move(transport)), oauthClientID_(std::move(oauthClientID)), hosts_(std::move(hosts)) {}

std::string CursorUsageClient::sessionCookie(const std::string& userID, const std::string& accessToken) {
    // The URL-query character set: "::" stays literal, a "|" in the user identifier does not.
    return "WorkosCursorSessionToken=" + percentEncoded(userID + "::" + accessToken, "!$&'()*+,-./:;=?@_~");
}

HttpResponse CursorUsageClient::send(const HttpRequest& request) const {
    HttpResponse response;
    try {
        response = transport_->data(request);
    } catch (const HttpTransportError& error) {
        // A cancellation passes unchanged: the caller stopped, nothing failed.
        if (error.kind() == HttpTransportError::Kind::cancelled) throw;
        throw ProviderError::described(ProductID::cursor, error.problem(), transportCode(error.kind()));
    }
    if (response.status < 100 || response.status > 999) {
        throw ProviderError::transportFailed(ProductID::cursor,
                                             Message::of("Cursor usage API returned an answer that is not HTTP"),
                                             ProviderErrorCode::unreadableAnswer);
    }
    return response;
}

std::string CursorUsageClient::refreshAccessToken(const std::string& refreshToken) const {
    HttpRequest request;
    request.method = "POST";
    request.url = "https://" + hosts_.apiHost + "/oauth/token";
    request.headers = {{"Content-Type", "application/json"}};
    request.body =
        nlohmann::json{{"grant_type", "refresh_token"}, {"client_id", oauthClientID_}, {"refresh_token", refreshToken}}
            .dump();
    HttpResponse response = send(request);
    if (!isSuccess(response.status)) throw ProviderError::authenticationRequired(ProductID::cursor);
    auto answer = decodeBody<TokenRefreshResponse>(response.body);
    if (answer.shouldLogout.value_or(false)) throw ProviderError::authenticationRequired(ProductID::cursor);
    std::string token = answer.accessToken ? trimmed(*answer.accessToken) : std::string();
    if (token.empty()) throw ProviderError::authenticationRequired(ProductID::cursor);
    return token;
}

HttpRequest CursorUsageClient::dashboardRequest(const std::string& method, const std::string& token) const {
    HttpRequest request;
    request.method = "POST";
    request.url = "https://" + hosts_.apiHost + "/aiserver.v1.DashboardService/" + method;
    request.headers = {
        {"Content-Type", "application/json"}, {"Connect-Protocol-Version", "1"}, {"Authorization", "Bearer " + token}};
    request.body = "{}";
    return request;
}

HttpRequest CursorUsageClient::webRequest(const std::string& pathAndQuery, const CursorCredentials& credentials,
                                          const std::string& token, const std::string& method) const {
    HttpRequest request;
    request.method = method;
    request.url = "https://" + hosts_.webHost + pathAndQuery;
    request.headers = {{"Cookie", sessionCookie(credentials.userID, token)}};
    // The web host refuses a state-changing request that does not come from its own origin.
    if (method != "GET") request.headers.push_back({"Origin", "https://" + hosts_.webHost});
    return request;
}

CursorUsageReport CursorUsageClient::fetchUsageReport(const CursorCredentials& credentials, TimePoint now) const {
    std::string token = credentials.accessToken;
    // Only the editor's login is renewed here; the agent renews its own when it next runs.
    if (credentials.source == CursorLoginSource::editor && credentials.refreshToken &&
        CursorJWT::isExpired(token, now, refreshLeewaySeconds)) {
        token = refreshAccessToken(*credentials.refreshToken);
    }

    CursorUsageReport report;
    report.credentials = credentials;
    // Only unreserved characters stay as they are, so the identifier cannot add parameters.
    const std::string legacyPath = "/api/usage?user=" + percentEncoded(credentials.userID, "-._~");
    std::atomic<bool> rejected = false;
    runConcurrently({
        [&] {
            report.currentPeriod = optionalAnswer<CursorCurrentPeriodUsageResponse>(
                send(dashboardRequest("GetCurrentPeriodUsage", token)), rejected);
        },
        [&] {
            report.usageSummary = optionalAnswer<CursorUsageSummaryResponse>(
                send(webRequest("/api/usage-summary", credentials, token)), rejected);
        },
        [&] {
            report.legacyUsage =
                optionalAnswer<CursorLegacyUsageResponse>(send(webRequest(legacyPath, credentials, token)), rejected);
        },
        [&] {
            report.stripeProfile = optionalAnswer<CursorStripeProfileResponse>(
                send(webRequest("/api/auth/stripe", credentials, token)), rejected);
        },
        [&] {
            report.planInfo =
                optionalAnswer<CursorPlanInfoResponse>(send(dashboardRequest("GetPlanInfo", token)), rejected);
        },
    });
    report.sessionRejected = rejected;
    return report;
}

}  // namespace tallywick
