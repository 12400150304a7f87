#include "providers/codex/FileSystemCodexRateLimitSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "model/ProviderError.h"
#include "platform/Cancellation.h"
#include "platform/Paths.h"
#include "providers/codex/CodexRolloutFile.h"
#include "providers/codex/CodexRolloutParser.h"

namespace tallywick {

namespace {

// A session's first record (session_meta) carries its instructions, some kilobytes; a first line
// beyond this is no such record.
constexpr std::size_t longestSessionRecord = 4 << 20;

struct RolloutFile {
    std::filesystem::path path;
    TimePoint modified;
};

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryHandle = std::unique_ptr<DIR, CloseDirectory>;

TimePoint modificationTime(const struct stat& info) {
    auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

struct Entry {
    std::string name;
    bool isDirectory = false;
    std::optional<TimePoint> modified;  // set for rollout files only
};

// The non-hidden entries of one directory in byte order of their names: subdirectories and
// regular ".jsonl" files with their modification dates; everything else is of no interest
// and not even looked at. None when the directory cannot be opened (a walk that cannot start
// is an empty walk, an unreadable subdirectory is skipped). An entry whose attributes cannot
// be read fails the walk.
std::vector<Entry> sortedEntries(const std::filesystem::path& directory) {
    std::vector<Entry> entries;
    DirectoryHandle handle(::opendir(directory.c_str()));
    if (!handle) return entries;
    const int directoryFd = ::dirfd(handle.get());
    while (dirent* item = ::readdir(handle.get())) {
        std::string_view name = item->d_name;
        if (name.front() == '.') continue;  // hidden, and "." and ".."
        const bool rollout = name.ends_with(".jsonl");
        if (item->d_type == DT_DIR) {
            entries.push_back({std::string(name), true, std::nullopt});
            continue;
        }
        if (item->d_type != DT_UNKNOWN && (item->d_type != DT_REG || !rollout)) continue;
        struct stat info {};
        if (::fstatat(directoryFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed since the listing: nothing left to read
            int error = errno;
            Message cause =
                error == EACCES ? Message::of("no permission to access it") : Message::verbatim(std::strerror(error));
            throw TallywickError(Message::of("Cannot read the file attributes of “{path}”: {cause}",
                                             {{"path", (directory / item->d_name).string()}, {"cause", cause}}));
        }
        if (S_ISDIR(info.st_mode)) {
            entries.push_back({std::string(name), true, std::nullopt});
        } else if (S_ISREG(info.st_mode) && rollout) {
            entries.push_back({std::string(name), false, modificationTime(info)});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

void walk(const std::filesystem::path& directory, std::vector<RolloutFile>& files) {
    // An explicit stack keeps deep trees off the call stack; the order is a depth-first
    // pre-order walk, so every directory's contents come where the directory stands.
    struct Level {
        std::filesystem::path directory;
        std::vector<Entry> entries;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    stack.push_back({directory, sortedEntries(directory)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        Entry entry = std::move(level.entries[level.next++]);
        std::filesystem::path path = level.directory / entry.name;
        if (entry.isDirectory) {
            auto entries = sortedEntries(path);
            stack.push_back({std::move(path), std::move(entries)});
        } else {
            files.push_back({std::move(path), *entry.modified});
        }
    }
}

}  // namespace

FileSystemCodexRateLimitSource::FileSystemCodexRateLimitSource(std::filesystem::path sessionsDirectory)
    : sessionsDirectory_(std::move(sessionsDirectory)) {}

std::filesystem::path FileSystemCodexRateLimitSource::defaultSessionsDirectory(
    const EnvironmentProviding& environment) {
    if (auto codexHome = environment.value("CODEX_HOME"); codexHome && !codexHome->empty()) {
        return std::filesystem::path(*codexHome) / "sessions";
    }
    return homeDirectory(environment) / ".codex" / "sessions";
}

std::vector<std::filesystem::path> FileSystemCodexRateLimitSource::rolloutFiles() const {
    std::vector<RolloutFile> files;
    struct stat info {};
    if (::stat(sessionsDirectory_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) walk(sessionsDirectory_, files);
    std::stable_sort(files.begin(), files.end(),
                     [](const RolloutFile& a, const RolloutFile& b) { return a.modified > b.modified; });
    std::vector<std::filesystem::path> paths;
    paths.reserve(files.size());
    for (auto& file : files) paths.push_back(std::move(file.path));
    return paths;
}

CodexRateLimitReading FileSystemCodexRateLimitSource::loadLatestReading() {
    CodexRolloutParser::Search search;
    for (const auto& file : rolloutFiles()) {
        Cancellation::throwIfRequested();
        // A forked session's file begins with its parent's lines; its first line says so.
        std::optional<TimePoint> replayedThrough;
        if (auto first = CodexRolloutFile::firstLine(file, longestSessionRecord)) {
            replayedThrough = CodexRolloutParser::replayedThrough(*first);
        }
        // The file's rate-limit lines from its end; each search stops where the last one began.
        std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
        auto earlierLine = [&]() -> std::optional<std::string> {
            if (end == 0) return std::nullopt;
            auto line = CodexRolloutFile::lastLineBefore(file, CodexRolloutParser::rateLimitsMarker, end);
            if (!line) return std::nullopt;
            end = line->start;
            return std::move(line->text);
        };
        std::optional<CodexRateLimitReading> reading;
        try {
            reading = CodexRolloutParser::latestReading(earlierLine, replayedThrough, search);
        } catch (const CodexRolloutReadError& error) {
            // A local file that cannot be read as rollout text: no request went anywhere.
            throw ProviderError::transportFailed(
                ProductID::codex,
                Message::of("reading the rollout file failed: {reason}", {{"reason", error.problem()}}),
                ProviderErrorCode::unreadableAnswer);
        }
        if (reading) return std::move(*reading);
        if (search.finished) break;
    }
    // Only lines that say nothing, or that a fork replayed: the newest of them is all there is.
    if (search.passedOver) return std::move(*search.passedOver);
    throw ProviderError::authenticationRequired(ProductID::codex);
}

}  // namespace tallywick
