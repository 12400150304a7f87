#pragma once

#include <filesystem>
#include <vector>

#include "platform/Environment.h"
#include "providers/codex/CodexRateLimitReading.h"

namespace tallywick {

// The rate limits in the newest rollout file below Codex's sessions directory that records any.
//
// The tree is walked once (hidden entries skipped, symbolic links neither followed nor taken
// as files); ".jsonl" files are tried newest first, and each is searched from its end for
// its last rate-limit line of the plan's own bucket (and the other buckets' lines back to
// the plan's line before that), so a fetch reads little more than the end of the newest file.
class FileSystemCodexRateLimitSource final : public CodexRateLimitSource {
public:
    explicit FileSystemCodexRateLimitSource(std::filesystem::path sessionsDirectory);

    // $CODEX_HOME/sessions when CODEX_HOME is set (as Codex itself does), else ~/.codex/sessions.
    static std::filesystem::path defaultSessionsDirectory(const EnvironmentProviding& environment);

    const std::filesystem::path& sessionsDirectory() const { return sessionsDirectory_; }

    // Regular ".jsonl" files, newest modification first; equal dates keep the walk's order
    // (depth first, names in byte order within each directory). Empty when the directory is
    // missing or cannot be opened; an entry whose attributes cannot be read fails the listing.
    std::vector<std::filesystem::path> rolloutFiles() const;

    // A file whose plan lines all say nothing, or were replayed by a forked session, is passed
    // over like one without rate limits; the newest such line is the reading only when no older
    // file has one that decides (see CodexRolloutParser).
    //
    // Throws ProviderError: authenticationRequired when no file records the plan's rate
    // limits, transportFailed when a file cannot be read as UTF-8 text, parsingFailed when the
    // decisive line is unusable (CodexRateLimitsMissingError when it records none; older
    // files are then not tried).
    CodexRateLimitReading loadLatestReading() override;

private:
    std::filesystem::path sessionsDirectory_;
};

}  // namespace tallywick
