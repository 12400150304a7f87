/*
 * Turns one refresh's results into a per-product report for `tallywick doctor`. The store-level
 * diagnose walks every product in the store. For each one it builds a RefreshOutcome from the
 * store's snapshot and first matching error, then runs that product's inspection to get
 * LocalFindings. The static diagnose applies fixed rules to pick the state and the one next step.
 * ProductDiagnosis then renders the result as a mark, a JSON state name or one joined text.
 * Nothing here refreshes; the store must already hold the last refresh's state.
 */
#include "app/doctor/ProductDoctor.h"

#include "presentation/MessageText.h"

#include <algorithm>

#include "model/TallywickError.h"
#include "model/Translation.h"
#include "providers/ProductModule.h"

namespace tallywick {

// --- ProductDiagnosis

std::string_view ProductDiagnosis::mark() const {
    switch (state) {
        case State::connected:
            return "✓";
        case State::notSetUp:
            return "○";
        case State::failing:
            return "✗";
    }
    // Reached only for a value outside the three enumerators, which is then shown as not set up.
    return "○";
}

std::string_view ProductDiagnosis::stateName() const {
    switch (state) {
        case State::connected:
            return "connected";
        case State::notSetUp:
            return "notSetUp";
        case State::failing:
            return "failing";
    }
    // Same fallback as mark(), so the two never disagree about an out-of-range state.
    return "notSetUp";
}

std::string ProductDiagnosis::foundText() const {
    std::string text;
    for (const auto& item : found) {
        // The separator goes only between items, so one finding comes back unchanged and an empty
        // list gives "". The trc context lets a language pick its own separator.
        if (!text.empty()) text += trc("findings separator", "; ");
        text += item;
    }
    return text;
}

// --- ProductDoctor

ProductDoctor::ProductDoctor(std::vector<InspectionPointer> inspections) : inspections_(std::move(inspections)) {}

// Both services are shared by every inspection built here, so all modules see one environment and
// one secret store.
std::vector<InspectionPointer> ProductDoctor::defaultInspections(
    std::shared_ptr<const EnvironmentProviding> environment, std::shared_ptr<CredentialStoring> credentialStore) {
    ProductModuleServices services;
    services.environment = std::move(environment);
    services.secrets = std::move(credentialStore);
    std::vector<InspectionPointer> inspections;
    // One inspection per entry of productModules(), in that order; diagnose later uses the first
    // one whose product() matches.
    for (const auto& module : productModules()) inspections.push_back(module.makeInspection(services));
    return inspections;
}

namespace {

// The fallback next step: the detail command for this ID.
std::string seeDetails(const std::string& id) {
    return formatText(tr("See the details: tallywick detail {id}"), {{"id", id}});
}

}  // namespace

// The rules are checked in a fixed order and the first that applies decides. The order is hidden,
// then figures read, then no local source, then neither snapshot nor error, then failing. For
// example, a product with figures is connected even if its inspection found no source.
ProductDiagnosis ProductDoctor::diagnose(const ProductDescriptor& product, bool hidden, const RefreshOutcome& outcome,
                                         const LocalFindings& findings) {
    ProductDiagnosis d;
    d.product = product;
    d.hidden = hidden;
    d.found = findings.found;
    const std::string id(rawValue(product.id));

    if (hidden) {
        // The refresh leaves hidden products alone, and so does this.
        d.state = ProductDiagnosis::State::notSetUp;
        d.found.push_back(tr("Hidden in the settings; the refresh does not read it"));
        // The step is the exact command that unhides the product.
        d.nextStep = "tallywick settings enable " + id;
        return d;
    }
    // Figures beat any finding. Only a failure to read figures goes on to the checks below.
    if (outcome.hasFigures()) {
        d.state = ProductDiagnosis::State::connected;
        d.found.push_back(formatText(tr("Limits read ({plan})"), {{"plan", textOf(outcome.snapshot->planName)}}));
        return d;
    }
    if (!findings.hasSource) {
        // Whatever the refresh said, there was nothing to read: this is a first step, not a fault.
        d.state = ProductDiagnosis::State::notSetUp;
        // An inspection that gives no set-up step falls back to the detail command.
        d.nextStep = findings.setUpStep.empty() ? seeDetails(id) : findings.setUpStep;
        return d;
    }
    // There is a source, but this refresh produced neither a snapshot nor an error, so the step is
    // to rerun doctor for this ID.
    if (!outcome.snapshot && !outcome.errorMessage) {
        d.state = ProductDiagnosis::State::notSetUp;
        d.found.push_back(tr("Not read this time"));
        d.nextStep = "tallywick doctor " + id;
        return d;
    }

    d.state = ProductDiagnosis::State::failing;
    // problem() prefers the error message and otherwise takes the first note of a snapshot without
    // figures. If neither exists, a fixed text still explains the failure.
    if (auto problem = outcome.problem()) {
        d.found.push_back(formatText(tr("Refresh failed: {problem}"), {{"problem", *problem}}));
    } else {
        d.found.push_back(tr("Refresh failed: no usage left to read"));
    }
    // The next step is chosen by priority. An inspection's failureStep comes first, then its
    // credential step when the failure names a login or key. A transport failure gets a network
    // hint, and anything else gets the detail command.
    if (findings.failureStep) {
        d.nextStep = findings.failureStep;
    } else if (outcome.isCredentialProblem() && !findings.credentialStep.empty()) {
        d.nextStep = findings.credentialStep;
    } else if (outcome.isTransportProblem()) {
        d.nextStep = formatText(tr("Check the network or the service's status, then try again: tallywick doctor {id}"),
                                {{"id", id}});
    } else {
        d.nextStep = seeDetails(id);
    }
    return d;
}

std::vector<ProductDiagnosis> ProductDoctor::diagnose(const UsageDashboardStore& store,
                                                      const std::set<ProductID>& only) const {
    // Taken once before the loop, so every product is judged against the same refresh state.
    const auto state = store.state();
    const auto visible = store.products();
    std::vector<ProductDiagnosis> diagnoses;
    // allProducts() includes hidden ones, so each of them gets a diagnosis too; `only` filters by
    // ID, and an empty set keeps all.
    for (const auto& product : store.allProducts()) {
        if (!only.empty() && !only.count(product.id)) continue;
        // Hidden means absent from the visible products() list.
        const bool hidden = std::none_of(visible.begin(), visible.end(),
                                         [&](const ProductDescriptor& p) { return p.id == product.id; });
        RefreshOutcome outcome;
        // Hidden products keep an empty outcome, because the refresh does not read them.
        if (!hidden) {
            if (auto s = state.snapshotsByProductID.find(product.id); s != state.snapshotsByProductID.end()) {
                outcome.snapshot = s->second;
            }
            // Only the first error recorded for the product is used.
            for (const auto& error : state.errors) {
                if (error.id() == product.id) {
                    outcome.errorMessage = error.message;
                    outcome.errorCode = error.code;
                    break;
                }
            }
        }
        LocalFindings findings;
        // A product with no matching inspection keeps default-constructed findings.
        for (const auto& inspection : inspections_) {
            if (inspection->product() == product.id) {
                try {
                    findings = inspection->inspect(outcome);
                } catch (const std::exception& error) {
                    // An inspection reads what it can; whatever escapes it is reported, not fatal.
                    findings.found = {
                        formatText(tr("Checking this machine failed: {reason}"), {{"reason", describeError(error)}})};
                    // With hasSource set, the static diagnose does not mistake a failed inspection
                    // for a product with nothing to read.
                    findings.hasSource = true;
                }
                break;
            }
        }
        diagnoses.push_back(diagnose(product, hidden, outcome, findings));
    }
    return diagnoses;
}

}  // namespace tallywick
