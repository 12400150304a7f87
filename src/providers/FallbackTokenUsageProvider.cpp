/*
 * Runs the primary provider and turns to the fallback only when the primary throws. A cancellation
 * between the two stops the refresh, and when both fail the caller sees the primary's exception.
 */
#include "providers/FallbackTokenUsageProvider.h"

#include <exception>
#include <stdexcept>

#include "platform/Cancellation.h"

namespace tallywick {

FallbackTokenUsageProvider::FallbackTokenUsageProvider(ProviderPointer primary, ProviderPointer fallback)
    : primary_(std::move(primary)), fallback_(std::move(fallback)) {
    // The null checks come first so the product comparison never dereferences a null provider.
    if (!primary_ || !fallback_ || primary_->product().id != fallback_->product().id) {
        throw std::invalid_argument("FallbackTokenUsageProvider needs two providers of the same product");
    }
}

UsageSnapshot FallbackTokenUsageProvider::fetchUsage() {
    std::exception_ptr primaryError;
    try {
        return primary_->fetchUsage();
    } catch (...) {
        primaryError = std::current_exception();
    }
    // A cancelled refresh must not go on to the fallback.
    Cancellation::throwIfRequested();
    try {
        return fallback_->fetchUsage();
    } catch (...) {
        // The fallback's own exception is discarded in favour of the primary's.
        std::rethrow_exception(primaryError);
    }
}

}  // namespace tallywick
