#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Enumerations.h"
#include "model/ProviderError.h"
#include "model/QuotaWindow.h"
#include "platform/HttpTransport.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

// Small pieces the four token-plan clients share: the exchange with its failure wrapping,
// the body checks, the window keys, and arithmetic that cannot overflow on hostile numbers.
namespace tallywick::tokenplan {

// The endpoint unchanged when it is an https URL. These clients send credentials, which
// must never travel in clear text; anything else is a wiring mistake (std::invalid_argument).
std::string requireHttpsEndpoint(std::string endpoint);

// One exchange. A ProviderError from the transport passes through; any other failure becomes
// transportFailed(product, failureSentence with its {reason} filled by the failure's message),
// coded timeout when the vendor did not answer in time and network otherwise.
// `failureSentence` is a catalogue text: mark it with N_ where it is written.
HttpResponse send(HttpTransport& transport, const HttpRequest& request, ProductID product, const char* failureSentence);

inline bool isSuccessStatus(long status) { return status >= 200 && status <= 299; }

// The kind of failure an HTTP status other than 2xx is: 401/403 authRequired, 429
// rateLimited, anything else (5xx, a redirect to a login page, 404) the vendor's own failure.
ProviderErrorCode failureCode(long status);

// The failure for a key, token or cookie the vendor refused (401/403, or an application code
// that says so): one place, so that every token plan reports it alike.
ProviderError credentialRefused(ProductID product);

// The fingerprint of the key the product reads now, for its refresh policy; the policy's
// unknownCredential when the secret store does not answer.
std::function<std::string()> keyFingerprint(std::shared_ptr<TokenPlanCredentialManaging> keys, ProductID product);

// The body as a JSON object; JsonDecodingError when it is not JSON or not an object.
nlohmann::json parseObjectBody(std::string_view body);

// An element of the array `arrayKey` that must be an object (JsonDecodingError otherwise).
const nlohmann::json& requireElementObject(const nlohmann::json& element, std::string_view arrayKey);

// A text the server sent, fit for an error message: every occurrence of the credential masked
// (a server may echo what it was sent) and cut to a readable length on a character boundary.
std::string serverText(std::string_view text, std::string_view credential);

// a − b, saturated to the 64-bit range instead of overflowing.
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

// A window key made of a vendor's name ("MiniMax-M2" → "minimax-m2"): ASCII letters in lower
// case, digits and dots kept, every other run of ASCII characters one hyphen, text outside
// ASCII kept as it is; at most 40 bytes, cut where a character ends.
std::string keySlug(std::string_view name);

// Window keys tell apart windows of one kind, so only those need one. Each window comes with
// the key it would carry; a window alone of its kind in `windows` gets its key cleared, and a
// key already taken by an earlier window of the same kind gets "-2", "-3", … appended.
void keepKeysOfSharedKinds(std::vector<QuotaWindow>& windows);

}  // namespace tallywick::tokenplan
