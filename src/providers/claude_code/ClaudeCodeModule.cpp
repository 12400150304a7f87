/*
 * Builds the Claude Code product module that claudeCodeModule hands out as one ProductModule
 * value. The pieces are a fixed product descriptor, a refresh policy, a provider factory, a demo
 * reading and an inspection factory. The provider is wired with the environment, secrets store and
 * HTTP transport from ProductModuleServices. The refresh policy gives a fingerprint closure built
 * from the login file's path and the CLAUDE_CODE_OAUTH_TOKEN value, so its string changes when
 * either of them changes.
 */
#include "providers/claude_code/ClaudeCodeModule.h"

#include "model/Translation.h"
#include "model/VendorHosts.h"
#include "platform/CredentialFingerprint.h"
#include "providers/FixtureUsageProvider.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"
#include "providers/claude_code/ClaudeCodeInspection.h"
#include "providers/claude_code/ClaudeCodeUserSuppliedOAuthTokenProvider.h"
#include "providers/claude_code/ClaudeCodeWiring.h"

namespace tallywick {

namespace {

using namespace std::chrono_literals;

ProductDescriptor descriptor() {
    using M = AuthMethod;
    using C = ProviderCapability;
    return {ProductID::claudeCode,
            "Claude Code",
            "Anthropic",
            "Claude",
            "terminal",
            "provider-claude-code",
            {M::systemSession, M::webOAuth, M::localCLI},
            {C::rolling5HourQuota, C::weeklyQuota, C::subscriptionPlan, C::tokenUsage, C::experimentalSessionProbe}};
}

// The login file Claude Code keeps and CLAUDE_CODE_OAUTH_TOKEN; a pasted token is saved
// through the store, which then refreshes by hand anyway.
SourcePolicy refreshPolicy(const EnvironmentProviding& environment, std::shared_ptr<TokenPlanCredentialManaging>) {
    std::optional<std::filesystem::path> login;
    // Finding the login file's path can throw; that case is treated as having no login file, and
    // the fingerprint then covers only the environment token.
    try {
        login = ClaudeCodeCredentialsFile::forEnvironment(environment).path();
    } catch (const std::exception&) {
    }
    auto token = environment.value(ClaudeCodeUserSuppliedOAuthTokenProvider::environmentVariableName).value_or("");
    // The closure captures the path and the token by value when the policy is built. A later
    // change to the environment variable is not seen, but edits to the file are, because its
    // fingerprint is taken on each call.
    return {{vendor::claude::apiHost}, 5min, tr("Claude usage API"), [login, token] {
                return (login ? fileFingerprint(*login) : "") + "|" + secretFingerprint(token);
            }};
}

ProviderPointer makeProvider(const ProductModuleServices& services) {
    ClaudeCodeWiringOptions options;
    // The CLI probe is wired in only when the services allow it for Claude Code.
    options.allowsCLIProbe = services.allowsClaudeCodeProbe;
    return makeDefaultClaudeCodeProvider(services.environment, services.secrets, services.transport, options);
}

UsageSnapshot demoReading(const ProductDescriptor& product, TimePoint now) {
    return demoSnapshot(
        product, now, Message::verbatim("Max"),
        {{QuotaWindowKind::rolling5Hours, Message::of("5-hour session limit"), 100, 63, MetricUnit::messages, 2h},
         {QuotaWindowKind::weekly, Message::of("Weekly cap"), 2000000, 1120000, MetricUnit::tokens, 72h}},
        demoNoteOnLogins());
}

InspectionPointer makeInspection(const ProductModuleServices& services) {
    return std::make_shared<ClaudeCodeInspection>(services.environment, services.secrets);
}

}  // namespace

ProductModule claudeCodeModule() {
    // The members follow the field order of ProductModule's aggregate initializer, so reordering
    // them would bind the callbacks to the wrong slots.
    return {ProductID::claudeCode, descriptor,    [] { return std::string("Cl"); },
            refreshPolicy,         std::nullopt,  makeProvider,
            demoReading,           makeInspection};
}

}  // namespace tallywick
