#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/ProviderError.h"
#include "providers/codex/CodexRateLimitReading.h"

namespace tallywick {

// The decisive rollout line records no rate limits ("rate_limits" is null, as on every line of
// some accounts and of `codex exec` runs). A ProviderError::parsingFailed like any other, so
// that callers who only show the failure need not know it; the provider may ask elsewhere.
class CodexRateLimitsMissingError : public ProviderError {
public:
    CodexRateLimitsMissingError();
};

// Reads rate limits out of Codex rollout text: one JSON object per line. Lines of the plan's
// own bucket (no "limit_id", or "codex") decide, and of those the last one that says something;
// lines of other buckets never decide, but their newest windows come along with the reading.
//
// Two kinds of plan line are passed over, kept only in case nothing else turns up:
// - a line that says nothing (no window and no spend control: both windows null);
// - a line a forked session replayed: a fork's file starts with its parent's lines, stamped with
//   the time of the fork, so their old figures would look as fresh as the fork. The parent's own
//   file holds the same lines with their true times.
class CodexRolloutParser {
public:
    // The key with its quotes: lines are searched for this before any JSON is decoded.
    static constexpr std::string_view rateLimitsMarker = "\"rate_limits\"";

    // How long after the fork's own record the replayed lines may still be stamped: they are
    // written in one go as the fork starts, and a line of the fork's own needs a request to the
    // model first.
    static constexpr std::chrono::seconds replayWritingTime{10};

    // Carried from one file to the next while the newest reading is sought among several.
    struct Search {
        // The newest plan line passed over; the reading when no line decides.
        std::optional<CodexRateLimitReading> passedOver;
        // Once a line has been passed over, how many more lines are read looking for one that
        // decides, so that a run of lines that say nothing never has every file read whole.
        std::size_t budget = 256;
        // No older line can decide any more: the budget is spent, or an older line failed
        // (bytes before a line passed over never fail a reading).
        bool finished = false;
    };

    // The reading of the last plan line containing rateLimitsMarker that decides; else the plan
    // line passed over (see above); none when there is no plan line. Throws
    // ProviderError::parsingFailed when the deciding line is not a rate-limit record
    // (CodexRateLimitsMissingError when it records none).
    static std::optional<CodexRateLimitReading> latestReading(std::string_view rolloutText);

    // The same over one file's lines handed out from the last to the first (only lines that
    // contain rateLimitsMarker; none when there are no more). Stops asking at the plan's line
    // before the deciding one. A CodexRolloutReadError from the source fails the reading only
    // until the deciding line (or a line passed over) is found; after that it just ends the walk.
    // `replayedThrough`: the file is a fork's, and lines stamped up to then are replayed.
    // Returns the deciding line's reading, or none (then `search` holds any line passed over).
    using LineSource = std::function<std::optional<std::string>()>;
    static std::optional<CodexRateLimitReading> latestReading(const LineSource& earlierLine,
                                                              std::optional<TimePoint> replayedThrough, Search& search);

    // For a file whose first line is this: the moment up to which its lines replay another
    // session's (a session_meta record with "forked_from_id"); none for a file of its own.
    static std::optional<TimePoint> replayedThrough(std::string_view firstLine);

    // Decodes one line (without its line feed), whatever its bucket.
    static CodexRateLimitReading readingFromLine(std::string_view line);
};

}  // namespace tallywick
