#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/TallywickError.h"
#include "model/Time.h"

namespace tallywick {

// A file operation of the Claude Code adapters failed; the description names the file and
// the cause in words a user can act on.
class ClaudeCodeFileError : public TallywickError {
public:
    ClaudeCodeFileError(Message problem, int code) : TallywickError(std::move(problem)), code_(code) {}
    // The errno of the failure (0 when there was none).
    int code() const { return code_; }

private:
    int code_;
};

// The few file operations the bridge installer and the snapshot source need, on POSIX
// calls so that every failure can be reported with its cause.
class ClaudeCodeFileAccess {
public:
    // The whole file; none when it does not exist. Other failures throw.
    static std::optional<std::string> readIfPresent(const std::filesystem::path& path);

    // Creates the directory and any missing parents (mode 0700: they hold Claude Code's
    // credentials); existing directories are left as they are.
    static void createDirectories(const std::filesystem::path& directory);

    // Replaces the file's content so that no reader ever sees a partial file: a temporary
    // file in the same directory, fsync, rename, fsync of the directory. An existing file
    // keeps its permission bits; a new one gets `newFileMode`. A symbolic link is followed
    // and its target replaced, so a settings file kept in a dotfiles repository stays linked.
    // `stillCurrent`, when given, is asked right before the rename; when it returns false
    // nothing is replaced and the call returns false (someone else changed the file).
    static bool replaceAtomically(const std::filesystem::path& path, std::string_view content, mode_t newFileMode,
                                  const std::function<bool()>& stillCurrent = {});

    // The permission bits of the file (symbolic links followed).
    static mode_t permissions(const std::filesystem::path& path);
    static void setPermissions(const std::filesystem::path& path, mode_t mode);

    // The file's modification time; none when the file does not exist.
    static std::optional<TimePoint> modificationTime(const std::filesystem::path& path);

    // `sentence` (a catalogue text, marked with N_ where it is written) with the path as its
    // {path} and the cause of `code` as its {cause}.
    static ClaudeCodeFileError error(const char* sentence, const std::filesystem::path& path, int code);

    // The cause of a failed file operation (an errno value), in words a user can act on.
    static Message cause(int code);
};

}  // namespace tallywick
