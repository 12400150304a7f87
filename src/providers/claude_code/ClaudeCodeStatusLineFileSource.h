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
        explicit SourceError(std::filesystem::path url)
            : TallywickError("尚未收到 Claude Code statusLine 快照；请打开 Claude Code 并完成一次响应后刷新"),
              url_(std::move(url)) {}
        std::filesystem::path url_;
    };

    explicit ClaudeCodeStatusLineFileSource(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path& url() const { return url_; }
    ClaudeCodeStatusLinePayload loadStatusLinePayload() override;

private:
    std::filesystem::path url_;
};

}  // namespace tallywick
