#include "providers/token_plan/TokenPlanSupport.h"

#include <cctype>
#include <limits>
#include <stdexcept>

#include "model/JsonDecoding.h"
#include "model/ProviderError.h"
#include "model/Translation.h"

namespace tallywick::tokenplan {

std::string requireHttpsEndpoint(std::string endpoint) {
    constexpr std::string_view scheme = "https://";
    bool https = endpoint.size() > scheme.size();
    for (std::size_t i = 0; https && i < scheme.size(); ++i) {
        https = std::tolower(static_cast<unsigned char>(endpoint[i])) == scheme[i];
    }
    if (!https) throw std::invalid_argument("token-plan endpoint must be an https URL");
    return endpoint;
}

HttpResponse send(HttpTransport& transport, const HttpRequest& request, ProductID product,
                  const std::string& failureSentence) {
    try {
        return transport.data(request);
    } catch (const ProviderError&) {
        throw;
    } catch (const std::exception& error) {
        throw ProviderError::transportFailed(product, formatText(failureSentence, {{"reason", describeError(error)}}));
    } catch (...) {
        throw ProviderError::transportFailed(product, formatText(failureSentence, {{"reason", tr("Unknown error")}}));
    }
}

nlohmann::json parseObjectBody(std::string_view body) {
    auto value = jsondecode::parse(body);
    if (!value.is_object()) throw JsonDecodingError(tr("the answer should be a JSON object"));
    return value;
}

const nlohmann::json& requireElementObject(const nlohmann::json& element, std::string_view arrayKey) {
    if (!element.is_object()) {
        throw JsonDecodingError(
            formatText(tr("the elements of field \"{field}\" should be objects"), {{"field", arrayKey}}));
    }
    return element;
}

std::string serverText(std::string_view text, std::string_view credential) {
    constexpr std::size_t maximumLength = 300;
    std::string result;
    for (std::size_t pos = 0; pos < text.size();) {
        if (!credential.empty() && text.substr(pos, credential.size()) == credential) {
            result += "***";
            pos += credential.size();
        } else {
            result += text[pos++];
        }
    }
    if (result.size() <= maximumLength) return result;
    std::size_t cut = maximumLength;
    // Back up to the first byte of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(result[cut]) & 0xC0) == 0x80) --cut;
    return result.substr(0, cut) + "…";
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace tallywick::tokenplan
