#include "providers/claude_code/ClaudeCodeStatusLineFileSource.h"

#include <chrono>

#include "providers/claude_code/ClaudeCodeFileAccess.h"

namespace tallywick {

ClaudeCodeStatusLinePayload ClaudeCodeStatusLineFileSource::loadStatusLinePayload() {
    auto data = ClaudeCodeFileAccess::readIfPresent(url_);
    if (!data) throw SourceError::missingSnapshot(url_);
    // The script renames a complete file into place, so the time read here belongs to the
    // content read above unless a newer snapshot arrived in between, which is newer still.
    auto modified = ClaudeCodeFileAccess::modificationTime(url_);
    return {std::move(*data), modified.value_or(std::chrono::system_clock::now())};
}

}  // namespace tallywick
