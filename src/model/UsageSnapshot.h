#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/AuthState.h"
#include "model/Message.h"
#include "model/ProductDescriptor.h"
#include "model/QuotaWindow.h"

namespace tallywick {

struct UsageDetailItem {
    Message title;
    Message value;

    std::string id() const { return title.key() + "-" + value.key(); }
    bool operator==(const UsageDetailItem&) const = default;
};

struct UsageDetailGroup {
    Message title;
    std::vector<UsageDetailItem> items;

    std::string id() const { return title.key(); }
    bool operator==(const UsageDetailGroup&) const = default;
};

// The state of one product at one moment: what providers return, the store keeps and views draw.
struct UsageSnapshot {
    ProductDescriptor product;
    // The plan's name: a vendor's own name verbatim, or one of ours from the catalogue.
    Message planName;
    SubscriptionStatus subscriptionStatus = SubscriptionStatus::unknown;
    AuthState authState = AuthState::needsAPIKey();
    std::vector<QuotaWindow> windows;
    TimePoint lastUpdated{};
    SnapshotSource source = SnapshotSource::notAvailable;
    std::vector<Message> notes;
    std::vector<UsageDetailGroup> detailGroups;

    ProductID id() const { return product.id; }

    // The remaining ratio of mostConstrainedWindow().
    std::optional<double> summaryRemainingRatio() const;
    // The window with the smallest ratio, among the binding windows when there are any; the
    // earlier one on equal ratios. Windows without a ratio are never chosen.
    std::optional<QuotaWindow> mostConstrainedWindow() const;
    // The window's identifier, the same in every language and across readings:
    // "<product>:<kind>[:<key>]" ("codex:rolling5Hours", "claude-code:weekly:fable"). Where two
    // windows of one kind carry no key, each is told apart by its title's source text.
    std::string windowId(const QuotaWindow& window) const;
    // The earliest reset among the 5-hour windows.
    std::optional<TimePoint> primaryResetDate() const;

    bool operator==(const UsageSnapshot&) const = default;
};

// A name as a part of an identifier: lower-case ASCII letters, digits and dots, every other run
// of ASCII made one hyphen, text outside ASCII kept ("Gemini 3 Pro" → "gemini-3-pro").
std::string identifierSlug(std::string_view text);

}  // namespace tallywick
