#pragma once

#include <memory>
#include <string>

#include "model/AppClock.h"
#include "model/PlatformTexts.h"
#include "providers/TokenUsageProviding.h"
#include "providers/cursor/CursorCredentials.h"
#include "providers/cursor/CursorUsageClient.h"

namespace tallywick {

// Cursor: the login state Cursor Desktop keeps on this machine, then the vendor's dashboard
// endpoints. Without a login the snapshot asks the user to log in to Cursor Desktop rather
// than failing. The endpoints overlap and differ by account type, so every value comes from
// the first source that has it, in a fixed order.
class CursorUsageProvider final : public TokenUsageProviding {
public:
    // `databaseDisplayPath` is the state database as the not-logged-in note shows it.
    CursorUsageProvider(ProductDescriptor product, std::shared_ptr<CursorCredentialProviding> credentialProvider,
                        std::shared_ptr<const CursorUsageClient> client, std::shared_ptr<const AppClock> clock,
                        std::string databaseDisplayPath = platformtext::cursorDatabaseDisplayPath);

    const ProductDescriptor& product() const override { return product_; }
    // Failures of the credential provider and the client pass through unchanged; a report in
    // which no endpoint told anything about the plan is authenticationRequired.
    UsageSnapshot fetchUsage() override;

    UsageSnapshot notLoggedInSnapshot() const;
    UsageSnapshot makeSnapshot(const CursorUsageReport& report, TimePoint now) const;

private:
    ProductDescriptor product_;
    std::shared_ptr<CursorCredentialProviding> credentialProvider_;
    std::shared_ptr<const CursorUsageClient> client_;
    std::shared_ptr<const AppClock> clock_;
    std::string databaseDisplayPath_;
};

}  // namespace tallywick
