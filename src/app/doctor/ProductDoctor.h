#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CredentialStoring.h"
#include "platform/Environment.h"
#include "providers/ProductInspection.h"
#include "store/UsageDashboardStore.h"

namespace tallywick {

// One product as `tallywick doctor` reports it: connected, not set up or failing, what was
// looked for and found, and the one step that connects it.
struct ProductDiagnosis {
    enum class State { connected, notSetUp, failing };

    ProductDescriptor product;
    State state = State::notSetUp;
    bool hidden = false;  // switched off in the settings: not fetched
    std::vector<std::string> found;
    std::optional<std::string> nextStep;  // for every product that is not connected

    // ✓ connected, ○ not set up, ✗ failing.
    std::string_view mark() const;
    // "connected", "notSetUp", "failing", as written in JSON.
    std::string_view stateName() const;
    // The findings as one text, "; " between them (in Chinese "；").
    std::string foundText() const;

    bool operator==(const ProductDiagnosis&) const = default;
};

// Joins a refreshed store with what each product's inspection finds on this machine.
class ProductDoctor {
public:
    explicit ProductDoctor(std::vector<InspectionPointer> inspections);

    // The inspections of the nine products over this machine's files, programs, environment
    // and secret store.
    static std::vector<InspectionPointer> defaultInspections(std::shared_ptr<const EnvironmentProviding> environment,
                                                             std::shared_ptr<CredentialStoring> credentialStore);

    // One diagnosis per product of `only` (all when empty), in the user's order, hidden ones
    // included. Reads the store as the last refresh left it; refreshes nothing itself.
    std::vector<ProductDiagnosis> diagnose(const UsageDashboardStore& store,
                                           const std::set<ProductID>& only = {}) const;

    // The rules for one product.
    static ProductDiagnosis diagnose(const ProductDescriptor& product, bool hidden, const RefreshOutcome& outcome,
                                     const LocalFindings& findings);

private:
    std::vector<InspectionPointer> inspections_;
};

}  // namespace tallywick
