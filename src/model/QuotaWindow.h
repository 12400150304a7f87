#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/Enumerations.h"
#include "model/Message.h"
#include "model/Time.h"

namespace tallywick {

// One billing or rate-limit window of a product.
struct QuotaWindow {
    QuotaWindowKind kind = QuotaWindowKind::custom;
    Message title;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> used;
    std::optional<std::int64_t> remaining;
    MetricUnit unit = MetricUnit::tokens;
    std::optional<TimePoint> resetDate;
    // The window's length when the vendor states it (Codex's window_minutes, Kimi's duration).
    // Without it the length follows from the kind, where the kind has a fixed one.
    std::optional<std::int64_t> lengthMinutes;
    // What tells this window apart from others of its kind in one product, the same in every
    // language: "fable", "auto", a model's name. Empty for the product's one window of a kind.
    std::string key;
    // The vendor marks this window as the one that binds the account now (Claude's is_active):
    // it decides the headline before any window the vendor leaves unmarked.
    bool binding = false;

    // The kind's raw value, and ":" and the key when there is one. UsageSnapshot::windowId
    // puts the product in front.
    std::string id() const;

    // The reported remaining amount, else limit − used, else none. A reported amount always
    // wins, even when it disagrees with limit − used.
    std::optional<std::int64_t> effectiveRemaining() const;
    // The effective remaining amount raised to 0 when negative.
    std::optional<std::int64_t> resolvedRemaining() const;
    // max(effective remaining, 0) ÷ limit clamped to [0, 1]; none without a positive limit
    // or without an effective remaining amount.
    std::optional<double> remainingRatio() const;
    QuotaState state() const;

    bool operator==(const QuotaWindow&) const = default;
};

// The state for a ratio: depleted at 0, constrained below 0.1, low below 0.25, else available.
QuotaState quotaState(std::optional<double> remainingRatio);

}  // namespace tallywick
