#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of RetrieveUserQuotaSummary: quota buckets by group. Every member is optional;
// a member of the wrong JSON type fails the whole answer.
struct AntigravityQuotaSummaryResponse {
    struct Remaining {
        std::optional<double> remainingFraction;  // the share left, 0–1
        bool operator==(const Remaining&) const = default;
    };
    struct Bucket {
        std::optional<std::string> bucketId;
        std::optional<std::string> displayName;
        std::optional<std::string> description;
        std::optional<Remaining> remaining;
        // Newer servers: the window the bucket counts ("5h", "weekly", "FIVE_HOUR", "WEEKLY"),
        // the share left either flat or in `remaining`, its reset time, and whether the bucket
        // is switched off (then it is no window).
        std::optional<std::string> window;
        std::optional<double> remainingFraction;
        std::optional<std::string> resetTime;
        std::optional<bool> disabled;

        // The share left from either place; the flat member wins.
        std::optional<double> fraction() const;
        bool operator==(const Bucket&) const = default;
    };
    struct Group {
        std::optional<std::string> displayName;
        std::optional<std::vector<Bucket>> buckets;
        bool operator==(const Group&) const = default;
    };

    std::optional<std::vector<Group>> groups;

    // Throws JsonDecodingError. The groups may come wrapped in a "response" object.
    static AntigravityQuotaSummaryResponse decode(std::string_view body);

    bool operator==(const AntigravityQuotaSummaryResponse&) const = default;
};

}  // namespace tallywick
