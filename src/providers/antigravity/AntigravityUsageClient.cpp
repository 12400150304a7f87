#include "providers/antigravity/AntigravityUsageClient.h"

#include <chrono>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "providers/antigravity/AntigravitySupport.h"

namespace tallywick {

namespace {

constexpr ProductID product = ProductID::geminiAntigravity;

constexpr std::string_view servicePath = "/exa.language_server_pb.LanguageServerService/";
constexpr std::string_view quotaSummaryMethod = "RetrieveUserQuotaSummary";
constexpr std::string_view userStatusMethod = "GetUserStatus";

// Compact JSON with the members in this order; the user status wraps the same metadata.
const std::string requestMetadata =
    R"({"ideName":"antigravity","extensionName":"antigravity","ideVersion":"unknown","locale":"en"})";
const std::string quotaSummaryBody = requestMetadata;
// The user status request wraps the same metadata as {"metadata":{...}}, while the summary request
// sends it bare.
const std::string userStatusBody = R"({"metadata":)" + requestMetadata + "}";

// A summary whose groups are absent, or whose groups hold only empty or absent bucket lists,
// counts as no summary, and fetchReport moves on to the next port.
bool hasNonEmptyBuckets(const AntigravityQuotaSummaryResponse& summary) {
    if (!summary.groups) return false;
    for (const auto& group : *summary.groups) {
        if (group.buckets && !group.buckets->empty()) return true;
    }
    return false;
}

// The call's answer, or none when it failed in any way: a port that refuses, times out or
// answers nonsense is simply not the right one. Cancellation is not such a failure.
template <typename Call>
auto absorbingFailures(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& error) {
        // A bare throw rethrows the caught object itself, so the caller still sees its original
        // type.
        if (antigravity::isCancellation(error)) throw;
        return std::nullopt;
    }
}

}  // namespace

AntigravityUsageClient::AntigravityUsageClient(std::shared_ptr<HttpTransport> transport)
    : transport_(std::move(transport)) {}

template <typename Response>
std::optional<Response> AntigravityUsageClient::call(std::string_view method, const std::string& body, int port,
                                                     const AntigravityServerHandle& handle) const {
    HttpRequest request;
    request.method = "POST";
    request.url = "https://127.0.0.1:" + std::to_string(port) + std::string(servicePath) + std::string(method);
    request.timeout = std::chrono::seconds(60);
    request.body = body;
    request.headers = {{"Content-Type", "application/json"},
                       {"Connect-Protocol-Version", "1"},
                       {"X-Codeium-Csrf-Token", handle.csrfToken}};

    const HttpResponse response = transport_->data(request);
    // A refused or unauthorised answer becomes no answer rather than an error, so fetchReport
    // simply tries further.
    if (response.status < 200 || response.status > 299) return std::nullopt;
    try {
        return Response::decode(response.body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(product,
                                           Message::of("Antigravity {method} could not be read as JSON: {reason}",
                                                       {{"method", method}, {"reason", error.problem()}}));
    }
}

AntigravityUsageReport AntigravityUsageClient::fetchReport(const AntigravityServerHandle& handle, TimePoint) const {
    // With no port to try, the same error is raised as when every port has been tried without
    // success.
    if (handle.candidatePorts.empty()) throw ProviderError::authenticationRequired(product);

    for (int port : handle.candidatePorts) {
        auto summary = absorbingFailures(
            [&] { return call<AntigravityQuotaSummaryResponse>(quotaSummaryMethod, quotaSummaryBody, port, handle); });
        if (!summary || !hasNonEmptyBuckets(*summary)) continue;
        // The status is asked only of the port whose summary had buckets; if that call fails,
        // status stays empty, but the report is still returned.
        auto status = absorbingFailures(
            [&] { return call<AntigravityUserStatusResponse>(userStatusMethod, userStatusBody, port, handle); });
        return AntigravityUsageReport{std::move(summary), std::move(status)};
    }

    // This loop is reached only when no port gave a summary with buckets; a status answer without
    // userStatus is passed over like a failure.
    for (int port : handle.candidatePorts) {
        auto status = absorbingFailures(
            [&] { return call<AntigravityUserStatusResponse>(userStatusMethod, userStatusBody, port, handle); });
        if (status && status->userStatus) return AntigravityUsageReport{std::nullopt, std::move(status)};
    }

    throw ProviderError::authenticationRequired(product);
}

}  // namespace tallywick
