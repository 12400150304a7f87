/*
 * Turns the dashboard store's last-refresh state into one ProductOutcome per product, and those
 * outcomes into a process exit code. outcomeOf joins one product's snapshot, reading status and
 * first matching refresh error, all taken from a single copy of the store state, and then picks a
 * state. An error decides first. A missing snapshot counts as an error. A snapshot without windows
 * is explained by its sign-in state. Otherwise the reading status makes it ok or stale.
 * productOutcomes walks allProducts in order and filters by `only`, and refreshExitCode folds the
 * outcomes' wasRead and failed flags.
 */
#include "cli/ProductStates.h"

#include <algorithm>

#include "model/Translation.h"
#include "presentation/MessageText.h"

namespace tallywick::cli {

namespace {

// A snapshot without a window is the provider's guidance or explanation, not numbers.
bool hasNumbers(const UsageSnapshot& snapshot) { return !snapshot.windows.empty(); }

// What a snapshot without numbers says about the product, by its sign-in state.
void explainWithoutNumbers(ProductOutcome& outcome) {
    const auto& snapshot = *outcome.snapshot;
    // The first note wins, then the auth state's display name; the unavailable case replaces this
    // with the auth state's own text, and the authenticated case clears it.
    outcome.message = snapshot.notes.empty() ? snapshot.authState.displayName() : textOf(snapshot.notes.front());
    switch (snapshot.authState.kind()) {
        case AuthState::Case::needsAPIKey:
        case AuthState::Case::needsLogin:
            outcome.state = ProductState::notConfigured;
            outcome.code = ProviderErrorCode::notConfigured;
            return;
        case AuthState::Case::failed:
            outcome.state = ProductState::error;
            outcome.code = ProviderErrorCode::authRequired;
            return;
        case AuthState::Case::unavailable:
            // The product has no source Tallywick can read yet.
            outcome.state = ProductState::error;
            outcome.code = ProviderErrorCode::unsupported;
            outcome.message = textOf(snapshot.authState.text());
            return;
        case AuthState::Case::authenticated:
            // Signed in, and the plan has no window to show: read all the same.
            outcome.state = ProductState::ok;
            outcome.code.reset();
            outcome.message.clear();
            return;
    }
}

ProductOutcome outcomeOf(const ProductDescriptor& product, const UsageDashboardStore::State& state) {
    ProductOutcome outcome;
    outcome.product = product;
    // Snapshot and status are looked up separately, so either can be present without the other.
    if (auto s = state.snapshotsByProductID.find(product.id); s != state.snapshotsByProductID.end()) {
        outcome.snapshot = s->second;
    }
    if (auto r = state.readingsByProductID.find(product.id); r != state.readingsByProductID.end()) {
        outcome.status = r->second;
    }
    // Only the first error whose id matches counts; any later error for the same product is
    // ignored.
    const ProviderRefreshError* error = nullptr;
    for (const auto& e : state.errors) {
        if (e.id() == product.id) {
            error = &e;
            break;
        }
    }

    if (error) {
        // An error without a code counts as vendorError, so it reads as failed() unless it ends up
        // stale or notConfigured.
        outcome.code = error->code.value_or(ProviderErrorCode::vendorError);
        outcome.message = error->message;
        // Kept numbers turn a failure into stale. For example, a rate-limited product that still
        // has windows from before comes out stale, with code rateLimited and retryAt taken from
        // its status.
        if (outcome.snapshot && hasNumbers(*outcome.snapshot)) {
            outcome.state = ProductState::stale;
        } else {
            outcome.state =
                outcome.code == ProviderErrorCode::notConfigured ? ProductState::notConfigured : ProductState::error;
        }
        if (outcome.code == ProviderErrorCode::rateLimited && outcome.status) {
            outcome.retryAt = outcome.status->nextAttemptAt;
        }
    } else if (!outcome.snapshot) {
        // Not fetched by this run (a refresh already under way elsewhere in this process).
        outcome.state = ProductState::error;
        outcome.code = ProviderErrorCode::vendorError;
        outcome.message = tr("Not read this time");
    } else if (!hasNumbers(*outcome.snapshot)) {
        explainWithoutNumbers(outcome);
    } else {
        // With no error, a missing status means ok; only a status marked stale makes it stale.
        outcome.state = outcome.status && outcome.status->stale ? ProductState::stale : ProductState::ok;
    }
    return outcome;
}

}  // namespace

std::string_view stateName(ProductState state) {
    switch (state) {
        case ProductState::ok:
            return "ok";
        case ProductState::stale:
            return "stale";
        case ProductState::notConfigured:
            return "notConfigured";
        case ProductState::error:
            return "error";
        case ProductState::disabled:
            return "disabled";
    }
    // Reached only for a value outside the enumerators, which is then named as an error.
    return "error";
}

std::vector<ProductOutcome> productOutcomes(const UsageDashboardStore& store, const std::set<ProductID>& only) {
    // Copied once (auto drops the reference), so every outcome comes from the same moment of the
    // store.
    const auto state = store.state();
    const auto enabled = store.products();
    std::vector<ProductOutcome> outcomes;
    for (const auto& product : store.allProducts()) {
        // An empty `only` keeps every product; otherwise products not named are skipped.
        if (!only.empty() && !only.count(product.id)) continue;
        const bool isEnabled =
            std::any_of(enabled.begin(), enabled.end(), [&](const ProductDescriptor& p) { return p.id == product.id; });
        if (isEnabled) {
            outcomes.push_back(outcomeOf(product, state));
        } else if (!only.empty()) {
            ProductOutcome disabled;
            disabled.product = product;
            disabled.state = ProductState::disabled;
            outcomes.push_back(std::move(disabled));
        }
    }
    return outcomes;
}

int refreshExitCode(const std::vector<ProductOutcome>& outcomes, bool strict) {
    bool anyRead = false, anyFailed = false;
    for (const auto& outcome : outcomes) {
        anyRead = anyRead || outcome.wasRead();
        anyFailed = anyFailed || outcome.failed();
    }
    // One ok product and one error give anyRead and anyFailed, so 0, or 1 with strict. Products
    // that are all notConfigured or unsupported set neither flag and give 0.
    if (anyFailed && (strict || !anyRead)) return 1;
    return 0;
}

}  // namespace tallywick::cli
