#include "providers/codex/CodexRolloutParser.h"

#include <algorithm>
#include <vector>

#include "model/JsonDecoding.h"
#include "providers/codex/CodexJson.h"
#include "providers/codex/CodexRolloutFile.h"

namespace tallywick {

namespace {

namespace j = codexjson;

// "resets_at" is seconds since 1970; for a while Codex wrote it as an RFC 3339 text, and
// before that only "resets_in_seconds", counted from the line's own time. A value that is no
// date leaves the reset unknown rather than losing the window.
std::optional<double> resetsAt(const nlohmann::json& object, std::optional<TimePoint> lineTime) {
    j::Problems ignored;
    if (auto moment = j::moment(object, "resets_at", ignored)) return moment;
    auto after = j::number(object, "resets_in_seconds", ignored);
    if (!after || !lineTime) return std::nullopt;
    return unixSeconds(*lineTime) + *after;
}

// A window without a readable "used_percent" is no window; the problem says why.
std::optional<CodexRateLimitWindow> decodeWindow(const nlohmann::json& object, std::optional<TimePoint> lineTime,
                                                 j::Problems& problems) {
    auto usedPercent = j::number(object, "used_percent", problems);
    if (!usedPercent) {
        if (!j::present(object, "used_percent")) problems.missing("used_percent");
        return std::nullopt;
    }
    CodexRateLimitWindow window;
    window.usedPercent = *usedPercent;
    if (object.contains("window_minutes")) {
        j::Problems ignored;  // a length that cannot be read leaves the length unknown, nothing more
        window.windowMinutes = j::integer(object, "window_minutes", ignored);
        window.lengthUnknown = !window.windowMinutes;
    }
    window.resetsAt = resetsAt(object, lineTime);
    return window;
}

CodexRateLimitSnapshot decodeRateLimits(const nlohmann::json& object, std::optional<TimePoint> lineTime) {
    CodexRateLimitSnapshot snapshot;
    j::Problems problems;
    j::Problems ignored;  // members that hold no limit
    if (const auto* primary = j::object(object, "primary", problems)) {
        snapshot.primary = decodeWindow(*primary, lineTime, problems);
    }
    if (const auto* secondary = j::object(object, "secondary", problems)) {
        snapshot.secondary = decodeWindow(*secondary, lineTime, problems);
    }
    snapshot.planType = j::string(object, "plan_type", ignored);
    snapshot.limitID = j::string(object, "limit_id", ignored);
    snapshot.limitName = j::string(object, "limit_name", ignored);

    // The spend control: as the live answer sends it, or the rollout's own "individual_limit"
    // and "reached_limit_type" beside the windows.
    std::optional<CodexSpendControl> control;
    if (const auto* sent = j::object(object, "spend_control", problems))
        control = CodexSpendControl::decode(*sent, problems);
    if (const auto* individual = j::object(object, "individual_limit", problems)) {
        if (!control) control = CodexSpendControl{};
        if (!control->individualLimit) control->individualLimit = CodexSpendLimit::decode(*individual, problems);
    }
    if (auto type = j::string(object, "reached_limit_type", ignored)) {
        if (!control) control = CodexSpendControl{};
        if (!control->reachedLimitType) control->reachedLimitType = std::move(type);
    }
    if (control && control->individualLimit) {
        auto& limit = *control->individualLimit;
        if (!limit.resetsAt && limit.resetAfterSeconds && lineTime)
            limit.resetsAt = unixSeconds(*lineTime) + *limit.resetAfterSeconds;
    }
    const bool spendFacts =
        control && (control->individualLimit || control->reachedLimitType || control->reached == true);
    if (spendFacts) snapshot.spendControl = std::move(control);

    snapshot.problem = problems.first;
    snapshot.saysNothing =
        !j::present(object, "primary") && !j::present(object, "secondary") && !spendFacts && !snapshot.problem;
    return snapshot;
}

Message unreadable(const Message& reason) {
    return Message::of("the rollout record could not be read: {reason}", {{"reason", reason}});
}

CodexRateLimitReading readingFromEnvelope(const nlohmann::json& envelope) {
    if (!envelope.is_object())
        throw ProviderError::parsingFailed(ProductID::codex,
                                           unreadable(Message::of("the rollout record should be a JSON object")));
    j::Problems ignored;
    std::optional<TimePoint> capturedAt;
    if (auto timestamp = j::string(envelope, "timestamp", ignored)) capturedAt = parseInternetDateTime(*timestamp);
    const nlohmann::json* limits = nullptr;
    if (const auto* payload = j::object(envelope, "payload", ignored))
        limits = j::object(*payload, "rate_limits", ignored);
    if (!limits) throw CodexRateLimitsMissingError();
    if (!capturedAt)
        throw ProviderError::parsingFailed(ProductID::codex,
                                           Message::of("the rollout record has no readable timestamp"));
    return CodexRateLimitReading{decodeRateLimits(*limits, capturedAt), *capturedAt, {}};
}

// One rate-limit line, decoded once, as far as the walk needs it.
struct Line {
    nlohmann::json envelope;
    std::optional<Message> invalid;          // why the line is no JSON
    std::optional<std::string> otherBucket;  // the "limit_id" of a bucket other than the plan's
    std::optional<TimePoint> time;
};

Line decodeLine(std::string_view text) {
    Line line;
    try {
        line.envelope = jsondecode::parse(text);
    } catch (const JsonDecodingError& error) {
        line.invalid = error.problem();
        return line;
    }
    j::Problems ignored;
    if (auto timestamp = j::string(line.envelope, "timestamp", ignored)) line.time = parseInternetDateTime(*timestamp);
    if (const auto* payload = j::object(line.envelope, "payload", ignored)) {
        if (const auto* limits = j::object(*payload, "rate_limits", ignored)) {
            auto id = j::string(*limits, "limit_id", ignored);
            if (id && *id != CodexRateLimitSnapshot::planBucketID) line.otherBucket = std::move(id);
        }
    }
    return line;
}

CodexRateLimitReading readingOf(const Line& line) {
    if (line.invalid) throw ProviderError::parsingFailed(ProductID::codex, unreadable(*line.invalid));
    return readingFromEnvelope(line.envelope);
}

}  // namespace

CodexRateLimitsMissingError::CodexRateLimitsMissingError()
    : ProviderError(ProviderError::parsingFailed(ProductID::codex,
                                                 Message::of("the rollout record has no readable rate_limits"))) {}

std::optional<CodexRateLimitReading> CodexRolloutParser::latestReading(std::string_view rolloutText) {
    // The lines mentioning the marker, from the last: each is the line of the marker's last
    // occurrence before the previous one's line (the marker holds no line feed).
    std::size_t end = rolloutText.size();
    auto earlierLine = [&]() -> std::optional<std::string> {
        auto at = rolloutText.substr(0, end).rfind(rateLimitsMarker);
        if (at == std::string_view::npos) return std::nullopt;
        auto lineStart = rolloutText.rfind('\n', at);
        lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
        auto lineEnd = rolloutText.find('\n', at);
        if (lineEnd == std::string_view::npos) lineEnd = rolloutText.size();
        end = lineStart;
        return std::string(rolloutText.substr(lineStart, lineEnd - lineStart));
    };
    Search search;
    auto reading = latestReading(earlierLine, replayedThrough(rolloutText.substr(0, rolloutText.find('\n'))), search);
    if (reading) return reading;
    return std::move(search.passedOver);
}

std::optional<CodexRateLimitReading> CodexRolloutParser::latestReading(const LineSource& earlierLine,
                                                                       std::optional<TimePoint> replayedThrough,
                                                                       Search& search) {
    std::optional<CodexRateLimitReading> deciding;
    std::vector<CodexRateLimitSnapshot> others;  // newest first, one per bucket
    bool passedOverHere = false;                 // the line passed over is this file's
    auto passOver = [&](CodexRateLimitReading reading) {
        if (search.passedOver) return;  // a newer one was kept
        search.passedOver = std::move(reading);
        passedOverHere = true;
    };
    while (!search.finished) {
        if (!deciding && search.passedOver) {
            if (search.budget == 0) {
                search.finished = true;
                break;
            }
            --search.budget;
        }
        std::optional<std::string> text;
        try {
            text = earlierLine();
        } catch (const CodexRolloutReadError&) {
            if (deciding) break;
            if (!search.passedOver) throw;
            search.finished = true;
            break;
        }
        if (!text) break;
        const Line line = decodeLine(*text);

        if (replayedThrough && line.time && *line.time <= *replayedThrough) {
            // This line and every one before it replay the parent session's: none decides.
            if (!deciding && !line.otherBucket) {
                try {
                    auto reading = readingOf(line);
                    if (!reading.snapshot.saysNothing) passOver(std::move(reading));
                } catch (const ProviderError&) {
                }
            }
            break;
        }
        if (line.otherBucket) {
            const bool seen = std::any_of(others.begin(), others.end(), [&](const CodexRateLimitSnapshot& other) {
                return other.limitID == line.otherBucket;
            });
            if (seen) continue;
            // Another bucket's line that cannot be used, or that says nothing, is simply not
            // shown: it never decides, and an older line of that bucket still may be shown.
            try {
                auto bucket = readingOf(line).snapshot;
                if (bucket.primary || bucket.secondary || bucket.spendControl) others.push_back(std::move(bucket));
            } catch (const ProviderError&) {
            }
            continue;
        }
        if (deciding) break;  // the plan's line before: the deciding line's turn is complete
        CodexRateLimitReading reading;
        try {
            reading = readingOf(line);
        } catch (const ProviderError&) {
            // A newer line was passed over: what lies before it never fails the reading.
            if (!search.passedOver) throw;
            search.finished = true;
            break;
        }
        if (reading.snapshot.saysNothing) {
            passOver(std::move(reading));
            continue;
        }
        deciding = std::move(reading);
    }
    if (deciding) {
        deciding->otherBuckets = std::move(others);
    } else if (passedOverHere) {
        search.passedOver->otherBuckets = std::move(others);
    }
    return deciding;
}

std::optional<TimePoint> CodexRolloutParser::replayedThrough(std::string_view firstLine) {
    if (firstLine.find("forked_from_id") == std::string_view::npos) return std::nullopt;
    nlohmann::json envelope;
    try {
        envelope = jsondecode::parse(firstLine);
    } catch (const JsonDecodingError&) {
        return std::nullopt;
    }
    j::Problems ignored;
    if (j::string(envelope, "type", ignored) != std::optional<std::string>("session_meta")) return std::nullopt;
    const auto* payload = j::object(envelope, "payload", ignored);
    if (!payload) return std::nullopt;
    const auto* parent = j::present(*payload, "forked_from_id");
    if (!parent || (parent->is_string() && parent->get_ref<const std::string&>().empty())) return std::nullopt;
    // The fork's start: the record's own time, or the session's, whichever is later.
    std::optional<TimePoint> forkedAt;
    for (const nlohmann::json* object : {static_cast<const nlohmann::json*>(&envelope), payload}) {
        auto timestamp = j::string(*object, "timestamp", ignored);
        auto time = timestamp ? parseInternetDateTime(*timestamp) : std::nullopt;
        if (time && (!forkedAt || *time > *forkedAt)) forkedAt = time;
    }
    // A fork that does not say when it started replays as far as anyone can tell.
    if (!forkedAt) return TimePoint::max();
    return *forkedAt + replayWritingTime;
}

CodexRateLimitReading CodexRolloutParser::readingFromLine(std::string_view line) { return readingOf(decodeLine(line)); }

}  // namespace tallywick
