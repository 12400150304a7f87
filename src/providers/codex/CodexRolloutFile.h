#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "model/TallywickError.h"

namespace tallywick {

// A rollout file that could not be read as UTF-8 text. Its problem names the file and the
// cause.
class CodexRolloutReadError : public TallywickError {
public:
    using TallywickError::TallywickError;
};

// Finds the last line of a rollout file that contains a marker, reading the file backwards
// in blocks from its end: rollout files grow to many megabytes, and the line that matters is
// almost always near the end.
//
// Every byte from the start of that line to the end of the file is checked to be UTF-8, so
// the outcome equals reading the whole file as text and searching its lines from the last,
// except that bytes before the decisive line are never read (and so never judged).
class CodexRolloutFile {
public:
    static constexpr std::size_t defaultBlockSize = 1 << 20;

    // The line without its line feed; none when no line contains `marker` (the file has then
    // been read whole). Throws CodexRolloutReadError. `marker` must not contain a line feed.
    static std::optional<std::string> lastLineContaining(const std::filesystem::path& file, std::string_view marker,
                                                         std::size_t blockSize = defaultBlockSize);

    struct Line {
        std::string text;     // without its line feed
        std::uint64_t start;  // offset of its first byte in the file
    };
    // The same search over the file's first `end` bytes only, as if the file ended there: with
    // the start of a line found before, it finds the line before that one, checking only the
    // bytes not checked yet.
    static std::optional<Line> lastLineBefore(const std::filesystem::path& file, std::string_view marker,
                                              std::uint64_t end = std::numeric_limits<std::uint64_t>::max(),
                                              std::size_t blockSize = defaultBlockSize);

    // The file's first line without its line feed (the whole file when it has none), read up to
    // `limit` bytes; none when the line is longer or the file cannot be read. Not checked to be
    // UTF-8: the caller decodes it as JSON, which is.
    static std::optional<std::string> firstLine(const std::filesystem::path& file, std::size_t limit);
};

}  // namespace tallywick
