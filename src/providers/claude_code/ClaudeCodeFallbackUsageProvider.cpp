#include "providers/claude_code/ClaudeCodeFallbackUsageProvider.h"

#include <stdexcept>

#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "providers/claude_code/ClaudeCodeCLIProbeRefreshTrigger.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"
#include "providers/claude_code/ClaudeCodeStatusLineFileSource.h"

namespace tallywick {

ClaudeCodeFallbackUsageProvider::ClaudeCodeFallbackUsageProvider(ProviderPointer statusLine, ProviderPointer oauth,
                                                                 Options options)
    : statusLine_(std::move(statusLine)), oauth_(std::move(oauth)), options_(std::move(options)) {
    if (!statusLine_ || !oauth_ || statusLine_->product().id != oauth_->product().id) {
        throw std::invalid_argument("ClaudeCodeFallbackUsageProvider needs two providers of the same product");
    }
    if (!options_.clock) options_.clock = std::make_shared<SystemClock>();
}

bool ClaudeCodeFallbackUsageProvider::meansNoDataYet(std::exception_ptr failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ClaudeCodeStatusLineFileSource::SourceError&) {
        return true;  // no snapshot yet
    } catch (const ClaudeCodeCLIProbeRefreshTrigger::ProbeError&) {
        return true;  // the probe ran and brought nothing
    } catch (const ClaudeCodeProbeSkipped&) {
        return true;
    } catch (...) {
        return false;
    }
}

UsageSnapshot ClaudeCodeFallbackUsageProvider::fetchUsage() {
    if (options_.isClaudeCodePresent && !options_.isClaudeCodePresent()) {
        if (options_.hasOAuthToken && options_.hasOAuthToken()) return oauth_->fetchUsage();
        return notSetUpSnapshot();
    }

    std::exception_ptr statusLineFailure;
    try {
        return statusLine_->fetchUsage();
    } catch (...) {
        statusLineFailure = std::current_exception();
    }
    // A cancelled refresh must not go on to the fallback.
    Cancellation::throwIfRequested();
    try {
        return oauth_->fetchUsage();
    } catch (const std::exception& oauthFailure) {
        if (!meansNoDataYet(statusLineFailure)) std::rethrow_exception(statusLineFailure);
        const std::string message =
            formatText(tr("{error}; {hint}"), {{"error", describeError(oauthFailure)}, {"hint", tr(statusLineHint)}});
        if (const auto* limited = dynamic_cast<const ClaudeCodeRateLimitedError*>(&oauthFailure)) {
            throw ClaudeCodeRateLimitedError(message, limited->retryAfter());
        }
        throw TallywickError(message);
    } catch (...) {
        std::rethrow_exception(statusLineFailure);
    }
}

UsageSnapshot ClaudeCodeFallbackUsageProvider::notSetUpSnapshot() const {
    UsageSnapshot s;
    s.product = product();
    s.planName = "Claude Code";
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::needsLogin(AuthMethod::localCLI);
    s.lastUpdated = options_.clock->now();
    s.source = SnapshotSource::notAvailable;
    const std::string& directory = options_.configDirectoryDisplayPath;
    s.notes = {formatText(tr("Claude Code was not found: there is no {directory} and no claude program."),
                          {{"directory", directory}}),
               formatText(tr("Next step: install Claude Code, then {step}; the next refresh picks it up, with nothing "
                             "else to set."),
                          {{"step", tr(nextStep)}}),
               tr("You can also paste a token in Settings › Credentials, or set the environment variable "
                  "CLAUDE_CODE_OAUTH_TOKEN.")};
    s.detailGroups = {
        {tr("How to connect"),
         {{tr("Looked in"),
           formatText(tr("{directory}, ~/.local/bin/claude, /usr/local/bin/claude, /usr/bin/claude, PATH"),
                      {{"directory", directory}})},
          {tr("Next step"), tr(nextStep)}}}};
    return s;
}

}  // namespace tallywick
