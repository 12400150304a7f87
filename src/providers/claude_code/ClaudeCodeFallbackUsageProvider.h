#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/AppClock.h"
#include "model/Translation.h"
#include "providers/TokenUsageProviding.h"

namespace tallywick {

// The default Claude Code provider: the statusLine provider first, the OAuth usage provider
// when it fails, like FallbackTokenUsageProvider, with three differences that matter to a
// Claude Code user:
// - Claude Code not on the machine: nothing of the statusLine side runs (no bridge written
//   under ~/.claude); the OAuth provider answers when a token exists, otherwise the product
//   shows as not set up, with the next step.
// - The statusLine side has no data yet (no snapshot; the probe skipped or failed): when the
//   OAuth provider fails too, its error is the one shown (no token, an expired login, HTTP
//   401/403/429 are what the user can act on), with one hint about the statusLine figures.
// - A real failure of the statusLine side (another tool's statusLine, unreadable settings, a
//   corrupt snapshot) is still the one shown when both fail.
class ClaudeCodeFallbackUsageProvider final : public TokenUsageProviding {
public:
    struct Options {
        // Whether Claude Code is installed; asked on every fetch.
        std::function<bool()> isClaudeCodePresent;
        // Whether the OAuth provider has a token from any source; asked only when Claude Code
        // is not installed.
        std::function<bool()> hasOAuthToken;
        // How the not-set-up guidance names Claude Code's configuration directory ("~/.claude").
        std::string configDirectoryDisplayPath = "~/.claude";
        std::shared_ptr<const AppClock> clock;
    };

    // Catalogue texts, drawn where they are shown.
    static constexpr const char* statusLineHint =
        N_("statusLine limits appear after the next answer in an interactive Claude Code session");
    static constexpr const char* nextStep = N_("run claude once to sign in");

    ClaudeCodeFallbackUsageProvider(ProviderPointer statusLine, ProviderPointer oauth, Options options);

    const ProductDescriptor& product() const override { return statusLine_->product(); }
    UsageSnapshot fetchUsage() override;

    // What is shown while Claude Code is not installed and no token is configured.
    UsageSnapshot notSetUpSnapshot() const;

    // Whether a failure of the statusLine side only means it has nothing yet.
    static bool meansNoDataYet(std::exception_ptr failure);

    // The OAuth side's failure with the statusLine hint after it ("…; statusLine limits
    // appear …"), of the same kind and code.
    static std::exception_ptr withStatusLineHint(const std::exception& oauthFailure);

private:
    ProviderPointer statusLine_;
    ProviderPointer oauth_;
    Options options_;
};

}  // namespace tallywick
