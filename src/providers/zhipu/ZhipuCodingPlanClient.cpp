/*
 * Fetches Zhipu's Coding Plan quota limits and subscription list in parallel with one API key and
 * merges them into a single report. fetchJSON performs one GET, maps HTTP statuses, empty bodies
 * and decoding errors to ProviderError values, and decodes the body into the requested record
 * type. fetchQuotaReport runs two fetchJSON calls on their own threads under a shared stop source,
 * so one failure or the caller's cancellation stops both, and then chooses which failure to
 * report.
 */
#include "providers/zhipu/ZhipuCodingPlanClient.h"

#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "providers/token_plan/TokenPlanSupport.h"

namespace tallywick {

ZhipuCodingPlanClient::ZhipuCodingPlanClient(std::string quotaEndpoint, std::string subscriptionEndpoint,
                                             std::shared_ptr<HttpTransport> transport)
    : quotaEndpoint_(tokenplan::requireHttpsEndpoint(std::move(quotaEndpoint))),
      subscriptionEndpoint_(tokenplan::requireHttpsEndpoint(std::move(subscriptionEndpoint))),
      transport_(std::move(transport)) {}

template <typename Record>
Record ZhipuCodingPlanClient::fetchJSON(const std::string& endpoint, const std::string& apiKey) const {
    constexpr ProductID product = ProductID::zhipu;
    HttpRequest request;
    request.method = "GET";
    request.url = endpoint;
    // The vendor expects the bare key here, without "Bearer".
    request.headers = {
        {"Authorization", apiKey}, {"Accept", "application/json"}, {"Accept-Language", "zh-CN,zh;q=0.9"}};

    HttpResponse response =
        tokenplan::send(*transport_, request, product, N_("Zhipu Coding Plan request failed: {reason}"));
    // 401 and 403 are checked before the general status test, so a refused key is reported through
    // the shared credential failure rather than as an HTTP error.
    if (response.status == 401 || response.status == 403) throw tokenplan::credentialRefused(product);
    if (!tokenplan::isSuccessStatus(response.status)) {
        throw ProviderError::transportFailed(product,
                                             Message::of("Zhipu Coding Plan returned HTTP {status}",
                                                         {{"status", MessageValue::integer(response.status)}}),
                                             tokenplan::failureCode(response.status));
    }
    // A 2xx answer with no body is treated as unreadable instead of being passed to the decoder.
    if (response.body.empty()) {
        throw ProviderError::parsingFailed(
            product,
            Message::of("Zhipu Coding Plan returned an empty answer (the mainland API often needs a browser cookie)"));
    }
    try {
        return Record::decode(response.body);
    } catch (const JsonDecodingError& error) {
        throw ProviderError::parsingFailed(
            product, Message::of("Zhipu Coding Plan JSON could not be read: {reason}", {{"reason", error.problem()}}));
    } catch (const nlohmann::json::exception& error) {
        throw ProviderError::parsingFailed(
            product, Message::of("Zhipu Coding Plan JSON could not be read: {reason}", {{"reason", error.what()}}));
    }
}

ZhipuCodingQuotaReport ZhipuCodingPlanClient::fetchQuotaReport(const std::string& apiKey) const {
    enum class Request { none, quota, subscriptions };

    // One stop source for both requests: the caller's cancellation reaches it, and a failing
    // request stops it so its sibling does not run on to a time-out.
    const std::stop_token caller = Cancellation::current();
    std::stop_source group;
    // The callback is registered after `group` exists and destroyed before it. If the caller is
    // already stopped, it runs at once and the group starts out stopped.
    std::stop_callback forwardCallerStop(caller, [&group] { group.request_stop(); });

    // Results, errors and flags are declared before the threads and read only after both threads
    // are joined, so each thread writes its own slots without locking. Only firstFailure is
    // written by both threads, so only it needs the mutex.
    std::optional<ZhipuQuotaLimitResponse> quota;
    std::optional<ZhipuSubscriptionListResponse> subscriptions;
    std::exception_ptr quotaError;
    std::exception_ptr subscriptionsError;
    std::mutex mutex;
    Request firstFailure = Request::none;
    bool quotaStoppedEarly = false;  // the group was already stopped when the quota request failed
    auto failed = [&](Request which) {
        {
            std::lock_guard lock(mutex);
            if (firstFailure == Request::none) firstFailure = which;
        }
        group.request_stop();
    };

    {
        std::jthread quotaThread([&] {
            Cancellation::Scope scope(group.get_token());
            try {
                quota = fetchJSON<ZhipuQuotaLimitResponse>(quotaEndpoint_, apiKey);
            } catch (...) {
                quotaError = std::current_exception();
                // Sampled before failed() stops the group, so it is true only when something else
                // had already stopped the group.
                quotaStoppedEarly = group.stop_requested();
                failed(Request::quota);
            }
        });
        std::jthread subscriptionsThread([&] {
            Cancellation::Scope scope(group.get_token());
            try {
                subscriptions = fetchJSON<ZhipuSubscriptionListResponse>(subscriptionEndpoint_, apiKey);
            } catch (...) {
                subscriptionsError = std::current_exception();
                failed(Request::subscriptions);
            }
        });
    }  // both joined here

    if (quotaError) {
        // A quota request that only failed because the subscription request failed first and
        // cancelled it must not hide the real cause.
        bool cancelledBySibling = subscriptionsError && quotaStoppedEarly && firstFailure == Request::subscriptions &&
                                  !caller.stop_requested();
        std::rethrow_exception(cancelledBySibling ? subscriptionsError : quotaError);
    }
    if (subscriptionsError) std::rethrow_exception(subscriptionsError);

    ZhipuCodingQuotaReport report;
    // With no error recorded, each thread set its result, so both optionals hold values here. A
    // subscription answer without data leaves report.subscriptions as default-constructed.
    report.quota = std::move(*quota);
    if (subscriptions->data) report.subscriptions = std::move(*subscriptions->data);
    return report;
}

}  // namespace tallywick
