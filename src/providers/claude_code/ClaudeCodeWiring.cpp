#include "providers/claude_code/ClaudeCodeWiring.h"

#include "model/VendorHosts.h"
#include "platform/Paths.h"
#include "providers/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeAuthorizationRequester.h"
#include "providers/claude_code/ClaudeCodeCLIProbeRefreshTrigger.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodeFallbackUsageProvider.h"
#include "providers/claude_code/ClaudeCodeInstallation.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageProvider.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgeInstaller.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgePaths.h"
#include "providers/claude_code/ClaudeCodeStatusLineFileSource.h"
#include "providers/claude_code/ClaudeCodeStatusLineProvider.h"
#include "providers/claude_code/ClaudeCodeThrottledProbeTrigger.h"
#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"

namespace tallywick {

namespace {

constexpr std::int64_t statusLineRefreshInterval = 60;
constexpr double probeTimeoutSeconds = 45;
constexpr const char* probePrompt = "Reply with exactly OK. Do not inspect files or use tools.";
constexpr const char* oauthUserAgent = "claude-cli/2.1.169 (external, cli)";

// Stands in for the statusLine provider when its paths cannot be worked out (no home
// directory, no /proc): each fetch reports why, and the fallback still gets its turn.
class UnavailableStatusLineProvider final : public TokenUsageProviding {
public:
    explicit UnavailableStatusLineProvider(Message reason)
        : product_(ProviderCatalog::product(ProductID::claudeCode)), reason_(std::move(reason)) {}
    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override { throw TallywickError(reason_); }

private:
    ProductDescriptor product_;
    Message reason_;
};

// Stands in for the probe where none may be started: the snapshot's own error stands.
class ProbeNotAllowed final : public ClaudeCodeStatusLineRefreshTrigger {
public:
    void refreshStatusLine() override {
        throw ClaudeCodeProbeSkipped(Message::of("This refresh does not start the Claude Code probe"));
    }
};

ProviderPointer makeStatusLineProvider(const EnvironmentProviding& environment, const ClaudeCodeWiringOptions& options,
                                       std::function<bool()> hasOAuthToken, std::shared_ptr<const AppClock> clock) {
    try {
        const auto snapshot = ClaudeCodeStatusLineBridgePaths::snapshotURL(environment);
        const auto executable = options.tallywickExecutable.empty()
                                    ? ClaudeCodeStatusLineBridgePaths::currentExecutable()
                                    : options.tallywickExecutable;
        auto installer = std::make_shared<ClaudeCodeStatusLineBridgeInstaller>(
            ClaudeCodeStatusLineBridgePaths::settingsURL(environment),
            ClaudeCodeStatusLineBridgePaths::scriptURL(environment), snapshot, statusLineRefreshInterval, executable);
        const auto home = homeDirectory(environment);
        ClaudeCodeCLIProbeRefreshTrigger::Options probeOptions;
        probeOptions.homeDirectory = home;
        probeOptions.warningSink = options.warningSink;
        auto probe = std::make_shared<ClaudeCodeCLIProbeRefreshTrigger>(
            ClaudeCodeCLIProbeRefreshTrigger::defaultExecutableURL(home), probeTimeoutSeconds, probePrompt,
            std::move(probeOptions));
        auto trigger = std::make_shared<ClaudeCodeThrottledProbeTrigger>(
            std::move(probe), std::move(hasOAuthToken), ClaudeCodeThrottledProbeTrigger::defaultStateFile(environment),
            std::move(clock));
        std::shared_ptr<ClaudeCodeStatusLineRefreshTrigger> refresh = std::move(trigger);
        if (!options.allowsCLIProbe) refresh = std::make_shared<ProbeNotAllowed>();
        return std::make_shared<ClaudeCodeStatusLineProvider>(
            std::make_shared<ClaudeCodeStatusLineFileSource>(snapshot), std::move(installer), std::move(refresh));
    } catch (const TallywickError& error) {
        return std::make_shared<UnavailableStatusLineProvider>(error.problem());
    }
}

std::shared_ptr<ClaudeCodeUserSuppliedOAuthTokenProvider> makeTokenProvider(
    std::shared_ptr<const EnvironmentProviding> environment, std::shared_ptr<CredentialStoring> credentialStore) {
    std::optional<ClaudeCodeCredentialsFile> localLogin;
    try {
        localLogin = ClaudeCodeCredentialsFile::forEnvironment(*environment);
    } catch (const TallywickError&) {
        // No home directory: no local login to read.
    }
    return std::make_shared<ClaudeCodeUserSuppliedOAuthTokenProvider>(
        std::move(environment), std::move(credentialStore), std::move(localLogin));
}

std::string configDirectoryDisplayPath(const EnvironmentProviding& environment) {
    try {
        return ClaudeCodeStatusLineBridgePaths::displayPath(
            ClaudeCodeStatusLineBridgePaths::configDirectory(environment), environment);
    } catch (const TallywickError&) {
        return "~/.claude";
    }
}

}  // namespace

ProviderPointer makeDefaultClaudeCodeProvider(std::shared_ptr<const EnvironmentProviding> environment,
                                              std::shared_ptr<CredentialStoring> credentialStore,
                                              std::shared_ptr<HttpTransport> transport,
                                              const ClaudeCodeWiringOptions& options) {
    auto clock = std::make_shared<SystemClock>();
    auto tokens = makeTokenProvider(environment, std::move(credentialStore));
    // Any token, even an expired login: then the OAuth side says what to do, and no paid probe runs.
    std::function<bool()> hasOAuthToken = [tokens] {
        try {
            auto credential = tokens->loadOAuthCredential();
            return credential && !trimmedCredential(credential->token).empty();
        } catch (const std::exception&) {
            return false;
        }
    };
    auto primary = makeStatusLineProvider(*environment, options, hasOAuthToken, clock);
    auto client = std::make_shared<ClaudeCodeOAuthUsageClient>(vendor::claude::oauthUsageURL, std::move(transport),
                                                               oauthUserAgent);
    auto fallback = std::make_shared<ClaudeCodeOAuthUsageProvider>(tokens, std::move(client), clock);

    ClaudeCodeFallbackUsageProvider::Options combined;
    combined.isClaudeCodePresent = [environment] { return ClaudeCodeInstallation::isPresent(*environment); };
    combined.hasOAuthToken = hasOAuthToken;
    combined.configDirectoryDisplayPath = configDirectoryDisplayPath(*environment);
    combined.clock = clock;
    return std::make_shared<ClaudeCodeFallbackUsageProvider>(std::move(primary), std::move(fallback),
                                                             std::move(combined));
}

RequesterPointer makeDefaultClaudeCodeAuthorizationRequester(std::shared_ptr<const EnvironmentProviding> environment,
                                                             std::shared_ptr<CredentialStoring> credentialStore) {
    return std::make_shared<ClaudeCodeAuthorizationRequester>(
        ProviderCatalog::product(ProductID::claudeCode),
        makeTokenProvider(std::move(environment), std::move(credentialStore)));
}

std::shared_ptr<ClaudeCodeOAuthTokenWriting> makeDefaultClaudeCodeTokenWriter(
    std::shared_ptr<const EnvironmentProviding> environment, std::shared_ptr<CredentialStoring> credentialStore) {
    return makeTokenProvider(std::move(environment), std::move(credentialStore));
}

}  // namespace tallywick
