/*
 * Shared helpers for the token-plan clients and providers. They cover endpoint validation,
 * wrapping transport failures and HTTP statuses into ProviderError codes, and fingerprints of
 * stored keys. They also include JSON shape checks, server text with the credential masked and
 * shortened, saturating subtraction, key slugs, and making window keys unique within a kind. Each
 * helper is self-contained; the clients call send first and then map the status or decode the body
 * with these checks.
 */
#include "providers/token_plan/TokenPlanSupport.h"

#include "platform/CredentialFingerprint.h"
#include "providers/SourcePolicy.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "model/JsonDecoding.h"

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
                  const char* failureSentence) {
    try {
        return transport.data(request);
    } catch (const ProviderError&) {
        throw;
    } catch (const HttpTransportError& error) {
        // Only a timeout keeps its own code; every other transport fault counts as a network
        // error.
        const auto code =
            error.kind() == HttpTransportError::Kind::timeout ? ProviderErrorCode::timeout : ProviderErrorCode::network;
        throw ProviderError::transportFailed(product, Message::of(failureSentence, {{"reason", errorMessage(error)}}),
                                             code);
    } catch (const std::exception& error) {
        throw ProviderError::transportFailed(product, Message::of(failureSentence, {{"reason", errorMessage(error)}}),
                                             ProviderErrorCode::network);
    } catch (...) {
        throw ProviderError::transportFailed(product,
                                             Message::of(failureSentence, {{"reason", Message::of("Unknown error")}}),
                                             ProviderErrorCode::network);
    }
}

// This does not check for success: any status other than 401, 403 or 429, including 200 or 500,
// maps to vendorError.
ProviderErrorCode failureCode(long status) {
    if (status == 401 || status == 403) return ProviderErrorCode::authRequired;
    if (status == 429) return ProviderErrorCode::rateLimited;
    return ProviderErrorCode::vendorError;
}

ProviderError credentialRefused(ProductID product) {
    return ProviderError::authenticationRequired(product, ProviderErrorCode::authRequired);
}

std::function<std::string()> keyFingerprint(std::shared_ptr<TokenPlanCredentialManaging> keys, ProductID product) {
    // The lambda holds the manager and reads the key on every call, so the fingerprint follows the
    // current key. A null manager gives an empty string, a missing key gives the fingerprint of an
    // empty string, and a failed read gives unknownCredential.
    return [keys, product]() -> std::string {
        if (!keys) return "";
        try {
            return secretFingerprint(keys->loadCredential(product).value_or(""));
        } catch (const std::exception&) {
            return SourcePolicy::unknownCredential;
        }
    };
}

nlohmann::json parseObjectBody(std::string_view body) {
    auto value = jsondecode::parse(body);
    // A top-level array, string or number is rejected with a decoding error rather than being read
    // as an object.
    if (!value.is_object()) throw JsonDecodingError(Message::of("the answer should be a JSON object"));
    return value;
}

const nlohmann::json& requireElementObject(const nlohmann::json& element, std::string_view arrayKey) {
    if (!element.is_object()) {
        throw JsonDecodingError(
            Message::of("the elements of field \"{field}\" should be objects", {{"field", arrayKey}}));
    }
    return element;
}

std::string serverText(std::string_view text, std::string_view credential) {
    constexpr std::size_t maximumLength = 300;
    std::string result;
    for (std::size_t pos = 0; pos < text.size();) {
        // Each occurrence of the credential is masked before the length cap, scanning left to
        // right without overlap. An empty credential masks nothing.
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
    // On overflow the result is clamped: subtracting a negative b can only overflow upward, so
    // max(int64) = max - (-1) stays at max.
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string keySlug(std::string_view name) {
    constexpr std::size_t maximumLength = 40;
    std::string key;
    bool gap = false;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c >= 0x80) {
            // Runs of other characters become a single '-' only between kept characters, so there
            // is never a leading dash. For example, "Plan Total_Token" becomes "plan-total-token".
            // A name with no kept characters gives an empty key.
            if (gap && !key.empty()) key += '-';
            key += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
            gap = false;
        } else {
            gap = true;
        }
    }
    if (key.size() <= maximumLength) return key;
    std::size_t cut = maximumLength;
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
    // After cutting at a UTF-8 lead byte within the 40-byte cap, any dashes the cut left at the
    // end are stripped.
    key.resize(cut);
    while (!key.empty() && key.back() == '-') key.pop_back();
    return key;
}

void keepKeysOfSharedKinds(std::vector<QuotaWindow>& windows) {
    for (std::size_t i = 0; i < windows.size(); ++i) {
        QuotaWindow& window = windows[i];
        const auto sameKind = [&](const QuotaWindow& other) { return other.kind == window.kind; };
        // A window that is the only one of its kind needs no key, so its key is cleared.
        if (std::count_if(windows.begin(), windows.end(), sameKind) < 2) {
            window.key.clear();
            continue;
        }
        const std::string wanted = window.key;
        const auto taken = [&](const std::string& key) {
            return std::any_of(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(i),
                               [&](const QuotaWindow& earlier) { return sameKind(earlier) && earlier.key == key; });
        };
        // Suffixes start at 2 and are checked against the already renamed earlier windows of the
        // same kind. Three monthly windows keyed "a" become "a", "a-2" and "a-3".
        for (int n = 2; taken(window.key); ++n) window.key = wanted + "-" + std::to_string(n);
    }
}

}  // namespace tallywick::tokenplan
