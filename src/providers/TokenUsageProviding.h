#pragma once

#include <memory>

#include "model/UsageSnapshot.h"

namespace tallywick {

// A provider reads one product's state wherever that product keeps it and maps it into a
// snapshot. fetchUsage() blocks (network, files, child processes) and may throw any
// exception; the store shows its description. Providers keep no per-call mutable state.
class TokenUsageProviding {
public:
    virtual ~TokenUsageProviding() = default;
    virtual const ProductDescriptor& product() const = 0;
    virtual UsageSnapshot fetchUsage() = 0;
};

// A provider that cannot work without a credential the user types in.
class CredentialRequiredUsageProviding : public TokenUsageProviding {
public:
    // The snapshot shown while no credential is stored; no I/O.
    virtual UsageSnapshot unconfiguredSnapshot() const = 0;
};

// Obtains or verifies the credential of one product; throws with a readable description.
class ProviderAuthorizationRequesting {
public:
    virtual ~ProviderAuthorizationRequesting() = default;
    virtual const ProductDescriptor& product() const = 0;
    virtual void requestAuthorizationInfo() = 0;
};

using ProviderPointer = std::shared_ptr<TokenUsageProviding>;
using RequesterPointer = std::shared_ptr<ProviderAuthorizationRequesting>;

}  // namespace tallywick
