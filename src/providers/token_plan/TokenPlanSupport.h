#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/Enumerations.h"
#include "platform/HttpTransport.h"

// Small pieces the four token-plan clients share: the exchange with its failure wrapping,
// the body checks, and arithmetic that cannot overflow on hostile numbers.
namespace tallywick::tokenplan {

// The endpoint unchanged when it is an https URL. These clients send credentials, which
// must never travel in clear text; anything else is a wiring mistake (std::invalid_argument).
std::string requireHttpsEndpoint(std::string endpoint);

// One exchange. A ProviderError from the transport passes through; any other failure becomes
// transportFailed(product, failureSentence with its {reason} filled by the description).
HttpResponse send(HttpTransport& transport, const HttpRequest& request, ProductID product,
                  const std::string& failureSentence);

inline bool isSuccessStatus(long status) { return status >= 200 && status <= 299; }

// The body as a JSON object; JsonDecodingError when it is not JSON or not an object.
nlohmann::json parseObjectBody(std::string_view body);

// An element of the array `arrayKey` that must be an object (JsonDecodingError otherwise).
const nlohmann::json& requireElementObject(const nlohmann::json& element, std::string_view arrayKey);

// A text the server sent, fit for an error message: every occurrence of the credential masked
// (a server may echo what it was sent) and cut to a readable length on a character boundary.
std::string serverText(std::string_view text, std::string_view credential);

// a − b, saturated to the 64-bit range instead of overflowing.
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

}  // namespace tallywick::tokenplan
