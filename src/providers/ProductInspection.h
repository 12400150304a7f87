#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ProviderError.h"
#include "model/UsageSnapshot.h"

namespace tallywick {

// What the last refresh left for one product: its snapshot, its error, or neither (not fetched).
struct RefreshOutcome {
    std::optional<UsageSnapshot> snapshot;
    std::optional<std::string> errorMessage;
    std::optional<ProviderErrorCode> errorCode;

    // The refresh produced figures to show.
    bool hasFigures() const { return snapshot && snapshot->summaryRemainingRatio().has_value(); }
    // The failure, or the guidance of a snapshot without figures, is about a missing or refused
    // login or credential (as opposed to the network or an unreadable answer).
    bool isCredentialProblem() const;
    // The failure is the network's or the vendor service's.
    bool isTransportProblem() const;
    // The error, else the first note of a snapshot without figures.
    std::optional<std::string> problem() const;
};

// What was looked for on this machine for one product and what was there. Every text names a
// place, a kind of login or a state, never a secret.
struct LocalFindings {
    std::vector<std::string> found;
    // Something the refresh reads is there (a file, a login, a key, a running program).
    bool hasSource = false;
    // The one step that connects the product when nothing is there.
    std::string setUpStep;
    // The step when the source is there but its login or credential is refused or missing.
    std::string credentialStep;
    // Overrides every other step for a failure this inspection recognises.
    std::optional<std::string> failureStep;
};

// One product's inspection. It only reads: it creates and changes no file, directory or
// keyring item, starts no program that costs the user anything, and sends nothing anywhere.
class ProductInspecting {
public:
    virtual ~ProductInspecting() = default;
    virtual ProductID product() const = 0;
    // `outcome` is what the refresh just gave (empty for a product it did not fetch).
    virtual LocalFindings inspect(const RefreshOutcome& outcome) const = 0;
};

using InspectionPointer = std::shared_ptr<const ProductInspecting>;

// "Keyring unavailable: " and the first sentence of the secret store's failure: the rest of it (what to
// start, where) is the same on every line that names the keyring.
std::string keyringUnavailable(const std::exception& error);

}  // namespace tallywick
