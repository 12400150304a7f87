#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/ProviderError.h"
#include "store/UsageDashboardStore.h"

namespace tallywick::cli {

// How one product came out of the last refresh, in words a script can rely on.
enum class ProductState {
    ok,             // read: the numbers are this refresh's, or another process's within the spacing
    stale,          // the refresh failed or was held back; the numbers kept from before are shown
    notConfigured,  // nothing to read with: no login, no key, the program not running
    error,          // the refresh failed and there are no numbers to keep
    disabled,       // turned off in the settings (listed only when asked for by name)
};

// "ok", "stale", "notConfigured", "error", "disabled", as the JSON documents write them.
std::string_view stateName(ProductState state);

// One product's state with what explains it.
struct ProductOutcome {
    ProductDescriptor product;
    ProductState state = ProductState::ok;
    std::optional<UsageSnapshot> snapshot;  // what is shown, fresh or kept
    std::optional<ReadingStatus> status;    // when it was fetched, when the source is asked next
    // Beside every state but ok and disabled (and a stale one held back without a failure): the
    // kind, and the text the front ends show for it.
    std::optional<ProviderErrorCode> code;
    std::string message;
    // When the vendor asked to be left alone until, where known (rate limited).
    std::optional<TimePoint> retryAt;

    // Numbers were read (kept stale ones count).
    bool wasRead() const { return state == ProductState::ok || state == ProductState::stale; }
    // It is set up and could not be read. A product Tallywick cannot read at all (unsupported)
    // counts as neither read nor failed, like one that is not set up.
    bool failed() const { return state == ProductState::error && code != ProviderErrorCode::unsupported; }
};

// Every enabled product in the user's order as the last refresh left it; with `only`, just
// those products, a turned-off one among them as disabled.
std::vector<ProductOutcome> productOutcomes(const UsageDashboardStore& store, const std::set<ProductID>& only = {});

// The exit code of a command that refreshes products: 0 when every product that is set up was
// read; 1 when none could be read, or, with `strict`, when any one could not. Products that are
// not set up, not readable at all or turned off count for neither.
int refreshExitCode(const std::vector<ProductOutcome>& outcomes, bool strict);

}  // namespace tallywick::cli
