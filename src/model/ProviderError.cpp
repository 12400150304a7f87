/*
 * Converts error codes to and from their published strings, builds the ProviderError values that
 * providers throw, and maps any caught exception to a code. Each factory puts the product's
 * rawString into a catalogue message, which becomes the error's problem text. The caller's detail
 * is stored separately, so detail() and message() give only the part after the product prefix. A
 * catch site uses errorCode() to turn any std::exception into one of the eight codes.
 */
#include "model/ProviderError.h"

#include "model/JsonDecoding.h"
#include "model/Translation.h"

namespace tallywick {

std::string_view rawValue(ProviderErrorCode code) {
    switch (code) {
        case ProviderErrorCode::notConfigured:
            return "notConfigured";
        case ProviderErrorCode::authRequired:
            return "authRequired";
        case ProviderErrorCode::rateLimited:
            return "rateLimited";
        case ProviderErrorCode::network:
            return "network";
        case ProviderErrorCode::timeout:
            return "timeout";
        case ProviderErrorCode::vendorError:
            return "vendorError";
        case ProviderErrorCode::unreadableAnswer:
            return "unreadableAnswer";
        case ProviderErrorCode::unsupported:
            return "unsupported";
    }
    // Reached only for a value outside the eight enumerators, such as an integer cast to the enum;
    // it is reported as vendorError.
    return "vendorError";
}

std::optional<ProviderErrorCode> providerErrorCodeFromRawValue(std::string_view raw) {
    // A linear scan over the same eight codes that rawValue names. A code added to the enum must
    // be added both here and there to round-trip. Matching is exact, so an unknown or differently
    // cased string gives nullopt.
    for (auto code : {ProviderErrorCode::notConfigured, ProviderErrorCode::authRequired, ProviderErrorCode::rateLimited,
                      ProviderErrorCode::network, ProviderErrorCode::timeout, ProviderErrorCode::vendorError,
                      ProviderErrorCode::unreadableAnswer, ProviderErrorCode::unsupported}) {
        if (rawValue(code) == raw) return code;
    }
    return std::nullopt;
}

ProviderError ProviderError::authenticationRequired(ProductID product, ProviderErrorCode code) {
    return ProviderError(Case::authenticationRequired, code, product, {}, {},
                         Message::of("{product} needs a login or credentials", {{"product", rawString(product)}}));
}

// This is the only factory that stores a real capability; the others pass {} for it, so
// capability() means something only for this kind.
ProviderError ProviderError::unsupportedCapability(ProductID product, ProviderCapability capability) {
    return ProviderError(Case::unsupportedCapability, ProviderErrorCode::unsupported, product, {}, capability,
                         Message::of("{product} does not support {capability} yet",
                                     {{"product", rawString(product)}, {"capability", displayName(capability)}}));
}

ProviderError ProviderError::transportFailed(ProductID product, Message detail, ProviderErrorCode code) {
    // The problem takes a copy of detail as its {message} value here, before detail is moved into
    // the error below. Swapping the two steps would build the problem from a moved-from detail.
    Message problem =
        Message::of("{product} request failed: {message}", {{"product", rawString(product)}, {"message", detail}});
    return ProviderError(Case::transportFailed, code, product, std::move(detail), {}, std::move(problem));
}

ProviderError ProviderError::parsingFailed(ProductID product, Message detail) {
    Message problem = Message::of("{product} answer could not be read: {message}",
                                  {{"product", rawString(product)}, {"message", detail}});
    return ProviderError(Case::parsingFailed, ProviderErrorCode::unreadableAnswer, product, std::move(detail), {},
                         std::move(problem));
}

ProviderError ProviderError::described(ProductID product, Message problem, ProviderErrorCode code) {
    // The detail is the whole problem, with no product prefix. The kind is transportFailed
    // whatever code is given, so kind() alone does not tell these errors apart from real transport
    // failures.
    Message detail = problem;
    return ProviderError(Case::transportFailed, code, product, std::move(detail), {}, std::move(problem));
}

ProviderErrorCode errorCode(const std::exception& error) {
    // ProviderError is tested first, so it keeps its own code. Only after that does a decoding
    // failure map to unreadableAnswer.
    if (auto* ours = dynamic_cast<const ProviderError*>(&error)) return ours->code();
    if (dynamic_cast<const JsonDecodingError*>(&error)) return ProviderErrorCode::unreadableAnswer;
    return ProviderErrorCode::vendorError;
}

}  // namespace tallywick
