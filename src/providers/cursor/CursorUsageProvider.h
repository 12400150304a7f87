#pragma once

#include <memory>
#include <string>

#include "model/AppClock.h"
#include "model/PlatformTexts.h"
#include "providers/TokenUsageProviding.h"
#include "providers/cursor/CursorCredentials.h"
#include "providers/cursor/CursorUsageClient.h"

namespace tallywick {

// Cursor: the login Cursor Desktop (or else the Cursor agent) keeps on this machine, then the
// vendor's dashboard endpoints. Without a login the snapshot asks the user to log in to Cursor
// rather than failing. The endpoints overlap and differ by account type, so every value comes
// from the first source that has it, in a fixed order.
//
// What is shown follows Cursor's own dashboard: a usage-based plan's two pools, "Cursor
// models" (Cursor's automatic model choice) and "Other models" (named models at API prices),
// are its windows; the included amount in dollars and the bonus usage are details; Cursor's
// blended total share is not shown, being no quota. Members the dashboard's protocol leaves
// out are zero. An answer without the pools' shares keeps the included amount as its window,
// and request plans their request count.
class CursorUsageProvider final : public TokenUsageProviding {
public:
    // `databaseDisplayPath` is the state database as the not-logged-in note shows it;
    // `agentLoginDisplayPath` the agent's login file, named beside it when not empty.
    CursorUsageProvider(ProductDescriptor product, std::shared_ptr<CursorCredentialProviding> credentialProvider,
                        std::shared_ptr<const CursorUsageClient> client, std::shared_ptr<const AppClock> clock,
                        std::string databaseDisplayPath = platformtext::cursorDatabaseDisplayPath,
                        std::string agentLoginDisplayPath = {});

    const ProductDescriptor& product() const override { return product_; }
    // Failures of the credential provider and the client pass through unchanged. A report in
    // which no endpoint answered is authenticationRequired. The agent's login is never
    // refreshed: an expired one (or one no endpoint accepts) fails with authRequired and a
    // reason saying that the agent renews it, and asks nothing.
    UsageSnapshot fetchUsage() override;

    UsageSnapshot notLoggedInSnapshot() const;
    UsageSnapshot makeSnapshot(const CursorUsageReport& report, TimePoint now) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<CursorCredentialProviding> credentialProvider_;
    std::shared_ptr<const CursorUsageClient> client_;
    std::shared_ptr<const AppClock> clock_;
    std::string databaseDisplayPath_;
    std::string agentLoginDisplayPath_;
};

}  // namespace tallywick
