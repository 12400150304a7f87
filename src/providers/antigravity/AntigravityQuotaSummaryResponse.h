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
        bool operator==(const Bucket&) const = default;
    };
    struct Group {
        std::optional<std::string> displayName;
        std::optional<std::vector<Bucket>> buckets;
        bool operator==(const Group&) const = default;
    };

    std::optional<std::vector<Group>> groups;

    // Throws JsonDecodingError.
    static AntigravityQuotaSummaryResponse decode(std::string_view body);

    bool operator==(const AntigravityQuotaSummaryResponse&) const = default;
};

}  // namespace tallywick
