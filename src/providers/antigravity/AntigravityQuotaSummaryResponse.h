#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick {

// The answer of RetrieveUserQuotaSummary: quota buckets by group. Every member is optional;
// a member of an unexpected JSON type is left out, and an element of an array that is not an
// object is skipped: such a member costs itself, never the rest of the answer.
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
        // A share left was sent but could not be read (a text that is no number, an object):
        // the share is unknown, which is not the zero an omitted fraction stands for.
        bool unreadableFraction = false;

        // The share left from either place; the flat member wins.
        std::optional<double> fraction() const;
        bool operator==(const Bucket&) const = default;
    };
    struct Group {
        // The group's name: "displayName", or "name" where a server sends only that.
        std::optional<std::string> displayName;
        std::optional<std::vector<Bucket>> buckets;
        bool operator==(const Group&) const = default;
    };

    std::optional<std::vector<Group>> groups;

    // Throws JsonDecodingError when the body is not a JSON object. The groups may sit at the
    // top, in a "response" object or in a "quotaSummary" object (or in both wrappers).
    static AntigravityQuotaSummaryResponse decode(std::string_view body);

    bool operator==(const AntigravityQuotaSummaryResponse&) const = default;
};

}  // namespace tallywick
