/*
 * Turns a store's state into the nlohmann ordered_json documents the command line prints, so
 * members keep the order they are inserted in. statusDocument wraps the envelope, the last refresh
 * time, one entry per product outcome and the run's errors. Each entry comes from productJson,
 * which merges in snapshotJson's members and the shared refresh times. snapshotJson lists windows
 * with their derived ratio and state and, given a history, their pace, then detail groups and
 * notes. Shares and amounts pass through roundedTo so the numbers carry no binary-fraction noise.
 */
#include "cli/StatusJson.h"

#include <cmath>

#include "BuildInfo.h"
#include "presentation/MessageText.h"

namespace tallywick::cli {

using json = nlohmann::ordered_json;

namespace {

json optionalTime(const std::optional<TimePoint>& time) {
    return time ? json(formatInternetDateTime(*time)) : json(nullptr);
}

json optionalShare(const std::optional<double>& share) { return share ? json(roundedShare(*share)) : json(nullptr); }

// Rounds to steps of 1/scale: roundedShare(0.123456) gives round(1234.56) / 1e4 = 0.1235, and
// roundedAmount(60.000082666199994) gives 6000 / 100 = 60. NaN and infinities pass through
// unchanged.
double roundedTo(double value, double scale) {
    // Beyond 2^53 every double is a whole number already; + 0.0 turns -0 into 0.
    if (!std::isfinite(value) || std::fabs(value) * scale > 9.0e15) return value;
    return std::round(value * scale) / scale + 0.0;
}

// Always carries the case name. authenticated and needsLogin add the method under different keys,
// unavailable and failed add their text, and needsAPIKey adds nothing.
json authStateJson(const AuthState& state) {
    json object{{"case", state.caseName()}};
    switch (state.kind()) {
        case AuthState::Case::authenticated:
            object["method"] = rawValue(state.method());
            break;
        case AuthState::Case::needsLogin:
            object["preferred"] = rawValue(state.method());
            break;
        case AuthState::Case::unavailable:
            object["reason"] = textOf(state.text());
            break;
        case AuthState::Case::failed:
            object["message"] = textOf(state.text());
            break;
        case AuthState::Case::needsAPIKey:
            break;
    }
    return object;
}

// One entry of .products: what the product is and how its refresh went, then its snapshot's
// members where it has one, then the shared refresh's times.
json productJson(const ProductOutcome& outcome, TimePoint now, const UsageHistory* history) {
    json product{{"id", rawValue(outcome.product.id)},
                 {"displayName", outcome.product.displayName},
                 {"state", stateName(outcome.state)}};
    // These are set before the snapshot members, so in the ordered output identity, state, error
    // and retry time come first. The error member is left out entirely rather than written as
    // null.
    if (auto error = errorJson(outcome); !error.is_null()) product["error"] = std::move(error);
    if (outcome.retryAt) product["retryAt"] = formatInternetDateTime(*outcome.retryAt);
    if (outcome.snapshot) {
        json snapshot = snapshotJson(*outcome.snapshot, now, history);
        for (auto& [key, value] : snapshot.items()) {
            // These two already came from the outcome's product above.
            if (key == "id" || key == "displayName") continue;
            // A snapshot that explains why there are no numbers is dated by the refresh that
            // made it: the product itself was never read.
            if (key == "lastUpdated" && !outcome.wasRead()) continue;
            product[key] = std::move(value);
        }
    } else {
        // Without a snapshot the entry still has these members, null or empty, so a reader can
        // always find the summary, windows, notes and detail groups.
        product["summaryRemainingRatio"] = nullptr;
        product["mostConstrainedWindowId"] = nullptr;
        product["windows"] = json::array();
        product["notes"] = json::array();
        product["detailGroups"] = json::array();
    }
    // When the numbers were fetched, whether they are kept from before a failed or held-back
    // refresh, and when the source is asked next (null: any time).
    const auto& status = outcome.status;
    product["fetchedAt"] = optionalTime(status ? status->fetchedAt : std::nullopt);
    // This is false both when there is no status and when its numbers are current.
    product["stale"] = status && status->stale;
    product["nextAttemptAt"] = optionalTime(status ? status->nextAttemptAt : std::nullopt);
    return product;
}

}  // namespace

// ordered_json keeps these three members first, in this order; callers add their data after them.
json jsonEnvelope(TimePoint generatedAt) {
    return json{{"schemaVersion", jsonSchemaVersion},
                {"version", build::version},
                {"generatedAt", formatInternetDateTime(generatedAt)}};
}

double roundedShare(double share) { return roundedTo(share, 1e4); }
double roundedAmount(double amount) { return roundedTo(amount, 1e2); }

json errorJson(const ProductOutcome& outcome) {
    if (!outcome.code) return nullptr;
    return json{{"code", rawValue(*outcome.code)}, {"message", outcome.message}};
}

json paceJson(const QuotaPace& pace) {
    return json{{"state", rawValue(pace.state)},
                {"expectedUsed", roundedAmount(pace.expectedUsed)},
                {"runsOutAt", optionalTime(pace.runsOutAt)}};
}

// Uses the system clock and no history, so a window's pace is made without recent samples.
json snapshotJson(const UsageSnapshot& s) { return snapshotJson(s, std::chrono::system_clock::now(), nullptr); }

json snapshotJson(const UsageSnapshot& s, TimePoint now, const UsageHistory* history) {
    json windows = json::array();
    for (const auto& w : s.windows) {
        json window{{"id", s.windowId(w)}, {"kind", rawValue(w.kind)}, {"title", textOf(w.title)}};
        // Limit, used, remaining, reset and length appear only when the snapshot has them; title,
        // unit and state are always written.
        if (w.limit) window["limit"] = *w.limit;
        if (w.used) window["used"] = *w.used;
        if (w.remaining) window["remaining"] = *w.remaining;
        window["unit"] = rawValue(w.unit);
        if (w.resetDate) {
            window["resetDate"] = formatInternetDateTime(*w.resetDate);
            // The same time under the name a window's reset has in the published schema.
            window["resetsAt"] = window["resetDate"];
        }
        if (w.lengthMinutes) window["lengthMinutes"] = *w.lengthMinutes;
        if (auto ratio = w.remainingRatio()) window["remainingRatio"] = roundedShare(*ratio);
        window["state"] = rawValue(w.state());
        std::vector<QuotaPaceSample> samples;
        // Without a history the samples stay empty. The pace member is written only when
        // QuotaPace::make returns one.
        if (history) samples = history->paceSamples(s.id(), w);
        if (auto pace = QuotaPace::make(w, now, samples)) window["pace"] = paceJson(*pace);
        windows.push_back(window);
    }
    json groups = json::array();
    for (const auto& g : s.detailGroups) {
        json items = json::array();
        for (const auto& item : g.items)
            items.push_back(json{{"title", textOf(item.title)}, {"value", textOf(item.value)}});
        groups.push_back(json{{"title", textOf(g.title)}, {"items", items}});
    }
    json notes = json::array();
    for (const auto& note : s.notes) notes.push_back(textOf(note));
    // Its id comes from the same windowId call that names each window above.
    auto mostConstrained = s.mostConstrainedWindow();
    return json{{"id", rawValue(s.product.id)},
                {"displayName", s.product.displayName},
                {"planName", textOf(s.planName)},
                {"subscriptionStatus", rawValue(s.subscriptionStatus)},
                {"authState", authStateJson(s.authState)},
                {"authStateDisplayName", s.authState.displayName()},
                {"source", rawValue(s.source)},
                {"lastUpdated", formatInternetDateTime(s.lastUpdated)},
                {"summaryRemainingRatio", optionalShare(s.summaryRemainingRatio())},
                {"mostConstrainedWindowId", mostConstrained ? json(s.windowId(*mostConstrained)) : json(nullptr)},
                {"windows", windows},
                {"notes", notes},
                {"detailGroups", groups}};
}

json statusDocument(const UsageDashboardStore& store, const std::set<ProductID>& only) {
    // The document's time and every pace are measured against the store's clock, not the system
    // clock.
    const auto now = store.clock().now();
    const auto state = store.state();
    json document = jsonEnvelope(now);
    document["lastRefreshFinishedAt"] = optionalTime(state.lastRefreshFinishedAt);
    json products = json::array();
    for (const auto& outcome : productOutcomes(store, only)) {
        products.push_back(productJson(outcome, now, store.usageHistory()));
    }
    document["products"] = std::move(products);
    json errors = json::array();
    for (const auto& e : state.errors) {
        // An empty `only` keeps every error; otherwise only errors of the listed products are
        // kept, matching the product filter above.
        if (!only.empty() && !only.count(e.id())) continue;
        json error{{"product", rawValue(e.id())}, {"message", e.message}};
        // An error without a code is reported as vendorError.
        error["code"] = rawValue(e.code.value_or(ProviderErrorCode::vendorError));
        errors.push_back(std::move(error));
    }
    document["errors"] = std::move(errors);
    return document;
}

}  // namespace tallywick::cli
