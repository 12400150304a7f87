#include "cli/StatusJson.h"

#include "presentation/MessageText.h"

namespace tallywick::cli {

using json = nlohmann::ordered_json;

namespace {

json optionalTime(const std::optional<TimePoint>& time) {
    return time ? json(formatInternetDateTime(*time)) : json(nullptr);
}

json optionalRatio(const std::optional<double>& ratio) { return ratio ? json(*ratio) : json(nullptr); }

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

}  // namespace

json paceJson(const QuotaPace& pace) {
    return json{{"state", rawValue(pace.state)},
                {"expectedUsed", pace.expectedUsed},
                {"runsOutAt", optionalTime(pace.runsOutAt)}};
}

json snapshotJson(const UsageSnapshot& s) { return snapshotJson(s, std::chrono::system_clock::now(), nullptr); }

json snapshotJson(const UsageSnapshot& s, TimePoint now, const UsageHistory* history) {
    json windows = json::array();
    for (const auto& w : s.windows) {
        json window{{"id", s.windowId(w)}, {"kind", rawValue(w.kind)}, {"title", textOf(w.title)}};
        if (w.limit) window["limit"] = *w.limit;
        if (w.used) window["used"] = *w.used;
        if (w.remaining) window["remaining"] = *w.remaining;
        window["unit"] = rawValue(w.unit);
        if (w.resetDate) window["resetDate"] = formatInternetDateTime(*w.resetDate);
        if (w.lengthMinutes) window["lengthMinutes"] = *w.lengthMinutes;
        if (auto ratio = w.remainingRatio()) window["remainingRatio"] = *ratio;
        window["state"] = rawValue(w.state());
        std::vector<QuotaPaceSample> samples;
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
    auto mostConstrained = s.mostConstrainedWindow();
    return json{{"id", rawValue(s.product.id)},
                {"displayName", s.product.displayName},
                {"planName", textOf(s.planName)},
                {"subscriptionStatus", rawValue(s.subscriptionStatus)},
                {"authState", authStateJson(s.authState)},
                {"authStateDisplayName", s.authState.displayName()},
                {"source", rawValue(s.source)},
                {"lastUpdated", formatInternetDateTime(s.lastUpdated)},
                {"summaryRemainingRatio", optionalRatio(s.summaryRemainingRatio())},
                {"mostConstrainedWindowId", mostConstrained ? json(s.windowId(*mostConstrained)) : json(nullptr)},
                {"windows", windows},
                {"notes", notes},
                {"detailGroups", groups}};
}

json statusDocument(const UsageDashboardStore& store) {
    json products = json::array();
    auto now = store.clock().now();
    auto state = store.state();
    for (const auto& snapshot : store.orderedSnapshots()) {
        json product = snapshotJson(snapshot, now, store.usageHistory());
        // When the numbers were fetched, whether they are kept from before a failed or
        // held-back refresh, and when the source is asked next (null: any time).
        auto status = state.readingsByProductID.find(snapshot.id());
        bool known = status != state.readingsByProductID.end();
        product["fetchedAt"] = optionalTime(known ? status->second.fetchedAt : std::nullopt);
        product["stale"] = known && status->second.stale;
        product["nextAttemptAt"] = optionalTime(known ? status->second.nextAttemptAt : std::nullopt);
        products.push_back(std::move(product));
    }
    json errors = json::array();
    for (const auto& e : state.errors) errors.push_back({{"product", rawValue(e.id())}, {"message", e.message}});
    return json{{"lastRefreshFinishedAt", optionalTime(state.lastRefreshFinishedAt)},
                {"products", products},
                {"errors", errors}};
}

}  // namespace tallywick::cli
