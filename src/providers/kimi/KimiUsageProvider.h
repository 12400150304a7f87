#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/AppClock.h"
#include "platform/HttpTransport.h"
#include "providers/TokenUsageProviding.h"
#include "providers/kimi/KimiCodeLoginFile.h"
#include "providers/kimi/KimiCodingAPIKeyProviding.h"
#include "providers/kimi/KimiCodingUsageClient.h"
#include "settings/KimiHostSettings.h"

namespace tallywick {

// The credential a fetch used, and the service it asked: what the snapshot's details and
// `doctor` name. Never the secret.
struct KimiCredentialUsed {
    enum class Source { pastedKey, environment, login };
    Source source = Source::pastedKey;
    std::string environmentVariable;  // environment
    std::string loginPath;            // login: as texts show it
};

// Kimi Code (Token Plan): the weekly quota, the rate-limit windows and the extra-usage wallet
// of the usage endpoint, read with a pasted key, a key in the environment, or else the Kimi
// Code program's own login (read-only; an expired one is left for the program to renew). The
// service asked follows KIMI_CODE_BASE_URL, then the region the login was made in, then the
// kimi-host setting. Without any credential it answers with the unconfigured snapshot, not an
// error.
class KimiUsageProvider final : public CredentialRequiredUsageProviding {
public:
    KimiUsageProvider(ProductDescriptor product, std::shared_ptr<KimiCodingAPIKeyProviding> apiKeyProvider,
                      std::shared_ptr<HttpTransport> transport, std::shared_ptr<const AppClock> clock,
                      KimiHostChoice host = {}, std::optional<KimiCodeLoginLocation> login = std::nullopt);

    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override;
    UsageSnapshot unconfiguredSnapshot() const override;
    // As fetchUsage, except that a secret store that fails while nothing else (the environment,
    // the login) holds a credential gives the unconfigured snapshot, as the dashboard gives a
    // product whose saved key cannot be read.
    UsageSnapshot fetchUsageOrUnconfigured();

    UsageSnapshot makeSnapshot(const KimiCodingUsageReport& report, const KimiCredentialUsed& credential,
                               const KimiHostChoice& asked) const;

    // The message of a fetch refused because the login's access token has expired.
    static Message expiredLoginReason();

private:
    UsageSnapshot fetchWithLogin(const KimiCodeLogin& login);
    // The key's fetch, after the host choice was checked.
    UsageSnapshot fetchWithKey(const std::string& key);
    void refuseUnusableHost(const KimiHostChoice& choice) const;
    std::optional<KimiCodeLogin> readLogin() const;

    ProductDescriptor product_;
    std::shared_ptr<KimiCodingAPIKeyProviding> apiKeyProvider_;
    std::shared_ptr<HttpTransport> transport_;
    std::shared_ptr<const AppClock> clock_;
    KimiHostChoice host_;
    std::optional<KimiCodeLoginLocation> login_;
};

// The provider where the Kimi Code program's login can stand in for a key. The dashboard gives
// a token-plan product without a saved key its unconfigured snapshot without asking it; this
// one is asked on every refresh, and answers with that snapshot itself when neither a key nor
// a login is there.
class KimiUsageWithLoginProvider final : public TokenUsageProviding {
public:
    explicit KimiUsageWithLoginProvider(std::shared_ptr<KimiUsageProvider> provider) : provider_(std::move(provider)) {}

    const ProductDescriptor& product() const override { return provider_->product(); }
    UsageSnapshot fetchUsage() override { return provider_->fetchUsageOrUnconfigured(); }

private:
    std::shared_ptr<KimiUsageProvider> provider_;
};

}  // namespace tallywick
