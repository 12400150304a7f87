#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "model/AppClock.h"
#include "providers/TokenUsageProviding.h"
#include "providers/grok/GrokAuthFile.h"
#include "providers/grok/GrokBillingClient.h"

namespace tallywick {

// SuperGrok. Where the Grok command-line program is signed in, its login (auth.json, only
// ever read) asks the Grok billing service for the plan's credit pool and the plan's name.
// Without that login the snapshot explains where the usage can be seen instead.
//
// The login is never refreshed here: a key the service refuses, or one whose expiry has
// passed, is an authRequired failure (no request is sent with an expired key), and the Grok
// program renews it the next time it runs.
class GrokSubscriptionUsageProvider final : public TokenUsageProviding {
public:
    struct LiveSource {
        std::filesystem::path authFile;
        std::shared_ptr<const GrokBillingClient> client;
    };

    // The explanation only.
    GrokSubscriptionUsageProvider(ProductDescriptor product, std::shared_ptr<const AppClock> clock)
        : product_(std::move(product)), clock_(std::move(clock)) {}
    GrokSubscriptionUsageProvider(ProductDescriptor product, std::shared_ptr<const AppClock> clock, LiveSource live)
        : product_(std::move(product)), clock_(std::move(clock)), live_(std::move(live)) {}

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;

    // Where to look, for a machine without the Grok program's login.
    static UsageSnapshot explanationSnapshot(const ProductDescriptor& product, TimePoint now);
    // The snapshot for a billing answer (and the plan's name, when it was had) received at
    // `now`; throws ProviderError::parsingFailed when an account with usage data gives no
    // figure to show.
    static UsageSnapshot makeSnapshot(const ProductDescriptor& product, const GrokBillingResponse& billing,
                                      const std::optional<GrokSettingsResponse>& settings, TimePoint now);

private:
    ProductDescriptor product_;
    std::shared_ptr<const AppClock> clock_;
    std::optional<LiveSource> live_;
};

}  // namespace tallywick
