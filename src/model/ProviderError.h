#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/Enumerations.h"
#include "model/TallywickError.h"

namespace tallywick {

// What went wrong, as scripts, the doctor and the shared refresh decide on it. The raw values
// are a published list (the JSON feeds' error codes): add to it, never rename.
enum class ProviderErrorCode {
    notConfigured,     // nothing to read with: no login, no key
    authRequired,      // a login or key is there but refused or expired
    rateLimited,       // the vendor asked to wait
    network,           // the vendor could not be reached
    timeout,           // the vendor did not answer in time
    vendorError,       // the vendor answered with a failure of its own
    unreadableAnswer,  // the answer (or a local file) is not in a shape we can read
    unsupported,       // the product cannot be read this way
};

std::string_view rawValue(ProviderErrorCode code);
std::optional<ProviderErrorCode> providerErrorCodeFromRawValue(std::string_view raw);

// The error providers throw. Its problem() is the message the front ends draw; detail() the
// part after the product's prefix, code() the kind.
class ProviderError : public TallywickError {
public:
    enum class Case { authenticationRequired, unsupportedCapability, transportFailed, parsingFailed };

    // notConfigured when nothing is there to sign in with; authRequired when a login or key was
    // refused or has expired.
    static ProviderError authenticationRequired(ProductID product,
                                                ProviderErrorCode code = ProviderErrorCode::notConfigured);
    static ProviderError unsupportedCapability(ProductID product, ProviderCapability capability);
    // `code` tells what kind of transport failure: network by default.
    static ProviderError transportFailed(ProductID product, Message detail,
                                         ProviderErrorCode code = ProviderErrorCode::network);
    static ProviderError parsingFailed(ProductID product, Message detail);
    // A failure whose message already says everything (no product prefix), of the given kind.
    static ProviderError described(ProductID product, Message problem, ProviderErrorCode code);

    Case kind() const { return case_; }
    ProviderErrorCode code() const { return code_; }
    ProductID product() const { return product_; }
    // The detail of transportFailed and parsingFailed, drawn when the error was made.
    std::string message() const { return plainText(detail_); }
    const Message& detail() const { return detail_; }
    ProviderCapability capability() const { return capability_; }
    std::string errorDescription() const { return description(); }

private:
    ProviderError(Case c, ProviderErrorCode code, ProductID product, Message detail, ProviderCapability capability,
                  Message problem)
        : TallywickError(std::move(problem)),
          case_(c),
          code_(code),
          product_(product),
          detail_(std::move(detail)),
          capability_(capability) {}

    Case case_;
    ProviderErrorCode code_;
    ProductID product_;
    Message detail_;
    ProviderCapability capability_;
};

// The code of any failure: a ProviderError's own; unreadableAnswer for a decoding failure;
// vendorError for anything else.
ProviderErrorCode errorCode(const std::exception& error);

}  // namespace tallywick
