#include "providers/claude_code/ClaudeCodeFallbackUsageProvider.h"

#include <stdexcept>

#include "model/ProviderError.h"
#include "platform/Cancellation.h"
#include "providers/claude_code/ClaudeCodeCLIProbeRefreshTrigger.h"
#include "providers/claude_code/ClaudeCodeProviderError.h"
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
        std::rethrow_exception(withStatusLineHint(oauthFailure));
    } catch (...) {
        std::rethrow_exception(statusLineFailure);
    }
}

namespace {

Message withHint(Message error) {
    return Message::of("{error}; {hint}", {{"error", std::move(error)},
                                           {"hint", Message::of(ClaudeCodeFallbackUsageProvider::statusLineHint)}});
}

}  // namespace

std::exception_ptr ClaudeCodeFallbackUsageProvider::withStatusLineHint(const std::exception& oauthFailure) {
    // The failure keeps its kind and code (and a 429 its wait); only its sentence gains the hint.
    if (const auto* limited = dynamic_cast<const ClaudeCodeRateLimitedError*>(&oauthFailure)) {
        return std::make_exception_ptr(
            ClaudeCodeRateLimitedError::make(withHint(limited->detail()), limited->retryAfter()));
    }
    if (const auto* failure = dynamic_cast<const ProviderError*>(&oauthFailure)) {
        return std::make_exception_ptr(reworded(*failure, withHint(failure->problem())));
    }
    return std::make_exception_ptr(TallywickError(withHint(errorMessage(oauthFailure))));
}

UsageSnapshot ClaudeCodeFallbackUsageProvider::notSetUpSnapshot() const {
    UsageSnapshot s;
    s.product = product();
    s.planName = Message::verbatim("Claude Code");
    s.subscriptionStatus = SubscriptionStatus::unknown;
    s.authState = AuthState::needsLogin(AuthMethod::localCLI);
    s.lastUpdated = options_.clock->now();
    s.source = SnapshotSource::notAvailable;
    const std::string& directory = options_.configDirectoryDisplayPath;
    s.notes = {Message::of("Claude Code was not found: there is no {directory} and no claude program.",
                           {{"directory", directory}}),
               Message::of("Next step: install Claude Code, then {step}; the next refresh picks it up, with nothing "
                           "else to set.",
                           {{"step", Message::of(nextStep)}}),
               Message::of("You can also paste a token in Settings › Credentials, or set the environment variable "
                           "CLAUDE_CODE_OAUTH_TOKEN.")};
    s.detailGroups = {{Message::of("How to connect"),
                       {{Message::of("Looked in"),
                         Message::of("{directory}, ~/.local/bin/claude, /usr/local/bin/claude, /usr/bin/claude, PATH",
                                     {{"directory", directory}})},
                        {Message::of("Next step"), Message::of(nextStep)}}}};
    return s;
}

}  // namespace tallywick
