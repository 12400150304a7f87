/*
 * Declares the file-backed snapshot source and its error, which keeps the missing file's path for
 * callers that want to show it.
 */
#pragma once

#include <filesystem>

#include "model/TallywickError.h"
#include "providers/claude_code/ClaudeCodeStatusLineSource.h"

namespace tallywick {

// Reads the snapshot file the bridge script writes; the file's modification time is when
// the snapshot was received.
class ClaudeCodeStatusLineFileSource final : public ClaudeCodeStatusLineSource {
public:
    class SourceError : public TallywickError {
    public:
        static SourceError missingSnapshot(const std::filesystem::path& url) { return SourceError(url); }
        const std::filesystem::path& url() const { return url_; }

    private:
        // Private, so missingSnapshot is the only way to build one; the message is fixed and the
        // path is kept apart in url_.
        explicit SourceError(std::filesystem::path url)
            : TallywickError(Message::of("No Claude Code statusLine snapshot yet; open Claude Code, let it answer "
                                         "once, then refresh")),
              url_(std::move(url)) {}
        std::filesystem::path url_;
    };

    explicit ClaudeCodeStatusLineFileSource(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path& url() const { return url_; }
    // Throws SourceError when the file is absent; the modification time falls back to now when it
    // cannot be read.
    ClaudeCodeStatusLinePayload loadStatusLinePayload() override;

private:
    std::filesystem::path url_;
};

}  // namespace tallywick
