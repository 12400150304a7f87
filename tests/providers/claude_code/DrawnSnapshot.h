#pragma once

// A snapshot's parts as a user reads them: every message drawn in the language in use, every
// figure as it is. The tests compare these, so that they check what is shown and not how a
// text is kept.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/UsageSnapshot.h"
#include "presentation/MessageText.h"

namespace tallywick::test {

struct DrawnWindow {
    QuotaWindowKind kind = QuotaWindowKind::custom;
    std::string title;
    std::optional<std::int64_t> limit, used, remaining;
    MetricUnit unit = MetricUnit::tokens;
    std::optional<TimePoint> resetDate;
    std::string key;

    bool operator==(const DrawnWindow&) const = default;
};

inline DrawnWindow drawn(const QuotaWindow& w) {
    return {w.kind, textOf(w.title), w.limit, w.used, w.remaining, w.unit, w.resetDate, w.key};
}

inline std::vector<DrawnWindow> drawn(const std::vector<QuotaWindow>& windows) {
    std::vector<DrawnWindow> result;
    for (const auto& w : windows) result.push_back(drawn(w));
    return result;
}

struct DrawnItem {
    std::string title, value;
    bool operator==(const DrawnItem&) const = default;
};

struct DrawnGroup {
    std::string title;
    std::vector<DrawnItem> items;
    bool operator==(const DrawnGroup&) const = default;
};

inline DrawnItem drawn(const UsageDetailItem& item) { return {textOf(item.title), textOf(item.value)}; }

inline DrawnGroup drawn(const UsageDetailGroup& group) {
    DrawnGroup result{textOf(group.title), {}};
    for (const auto& item : group.items) result.items.push_back(drawn(item));
    return result;
}

inline std::vector<std::string> drawn(const std::vector<Message>& messages) {
    std::vector<std::string> result;
    for (const auto& m : messages) result.push_back(textOf(m));
    return result;
}

// The value of one item of one group, by their drawn titles; "<missing>" when there is none.
inline std::string detail(const UsageSnapshot& s, const std::string& group, const std::string& item) {
    for (const auto& g : s.detailGroups) {
        if (textOf(g.title) != group) continue;
        for (const auto& i : g.items) {
            if (textOf(i.title) == item) return textOf(i.value);
        }
    }
    return "<missing>";
}

inline std::ostream& operator<<(std::ostream& out, const DrawnWindow& w) {
    out << "{" << static_cast<int>(w.kind) << ", \"" << w.title << "\", ";
    for (const auto& figure : {w.limit, w.used, w.remaining}) {
        if (figure) {
            out << *figure << ", ";
        } else {
            out << "none, ";
        }
    }
    out << static_cast<int>(w.unit) << ", ";
    if (w.resetDate) {
        out << formatInternetDateTime(*w.resetDate);
    } else {
        out << "no reset";
    }
    return out << ", key \"" << w.key << "\"}";
}

inline std::ostream& operator<<(std::ostream& out, const DrawnItem& item) {
    return out << "{\"" << item.title << "\", \"" << item.value << "\"}";
}

inline std::ostream& operator<<(std::ostream& out, const DrawnGroup& group) {
    out << "{\"" << group.title << "\", {";
    for (const auto& item : group.items) out << item << " ";
    return out << "}}";
}

}  // namespace tallywick::test
