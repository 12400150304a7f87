#pragma once

#include "providers/TokenUsageProviding.h"

namespace tallywick {

// Asks the primary; only when it fails asks the fallback. When both fail, the primary's
// error is the one reported.
class FallbackTokenUsageProvider final : public TokenUsageProviding {
public:
    // Both providers must report the same product; anything else is a programming error.
    FallbackTokenUsageProvider(ProviderPointer primary, ProviderPointer fallback);

    const ProductDescriptor& product() const override { return primary_->product(); }
    UsageSnapshot fetchUsage() override;

    const ProviderPointer& primary() const { return primary_; }
    const ProviderPointer& fallback() const { return fallback_; }

private:
    ProviderPointer primary_;
    ProviderPointer fallback_;
};

}  // namespace tallywick
