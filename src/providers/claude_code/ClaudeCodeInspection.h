#pragma once

#include <memory>

#include "platform/CredentialStoring.h"
#include "platform/Environment.h"
#include "providers/ProductInspection.h"

namespace tallywick {

// Claude Code: whether it is installed (its configuration directory, a `claude` executable),
// the statusLine snapshot the bridge writes, and the OAuth token of the fallback wherever it
// may be (environment, secret store, Claude Code's own login file). Says where a token is and
// whether it is usable, never what it is; starts no `claude`.
class ClaudeCodeInspection final : public ProductInspecting {
public:
    ClaudeCodeInspection(std::shared_ptr<const EnvironmentProviding> environment,
                         std::shared_ptr<CredentialStoring> credentialStore);

    ProductID product() const override { return ProductID::claudeCode; }
    LocalFindings inspect(const RefreshOutcome& outcome) const override;

private:
    std::shared_ptr<const EnvironmentProviding> environment_;
    std::shared_ptr<CredentialStoring> credentialStore_;
};

}  // namespace tallywick
