/*
 * Wraps the POSIX calls the Claude Code adapters use to read, create and atomically replace files,
 * so that each failure becomes a ClaudeCodeFileError naming the path and a cause a user can act
 * on. Every throwing operation builds its exception through error(), which pairs a catalogue
 * sentence with cause() of the errno. replaceAtomically first resolves symbolic links, writes and
 * syncs a temporary sibling, asks the caller whether the write is still wanted, then renames it
 * over the target and syncs the directory. A missing file is an empty optional in readIfPresent
 * and modificationTime, not an error.
 */
#include "providers/claude_code/ClaudeCodeFileAccess.h"

#include "model/Translation.h"
#include "platform/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tallywick {

namespace fs = std::filesystem;

namespace {

// Loops because write may take fewer bytes than asked; EINTR retries without advancing. A
// zero-byte write sets errno to EIO, because callers read errno after a false return and would
// otherwise report whatever stale errno was left.
bool writeAll(int fd, std::string_view content) {
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Where a write to `path` really lands: symbolic links are followed (even a dangling one, so
// that the file appears where the link points), at most 40 levels as the kernel does.
fs::path resolvedTarget(const fs::path& path) {
    fs::path current = path;
    // Each pass follows one link, so a chain of 39 links resolves while a chain of 40 or more ends
    // in the ELOOP error below.
    for (int level = 0; level < 40; ++level) {
        struct stat info {};
        // When lstat fails, for instance with ENOENT at the end of a dangling link, the path is
        // returned as it is, so a new file is created where the link points.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code ec;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) return current;
        // A relative link target is relative to the link's own directory: ~/.claude/settings.json
        // pointing at ../dotfiles/settings.json resolves to ~/.claude/../dotfiles/settings.json.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    throw ClaudeCodeFileAccess::error(N_("Cannot write the file “{path}”: {cause}"), path, ELOOP);
}

// Makes a rename durable; a directory that cannot be opened or synced only costs durability.
void syncDirectory(const fs::path& directory) {
    // An empty parent path, from a bare file name, means the current directory.
    FileDescriptor fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

ClaudeCodeFileError ClaudeCodeFileAccess::error(const char* sentence, const fs::path& path, int code) {
    return ClaudeCodeFileError(Message::of(sentence, {{"path", path.string()}, {"cause", cause(code)}}), code);
}

// Known errno values map to fixed phrases in the "file error" context; any other code falls back
// to the text of strerror.
Message ClaudeCodeFileAccess::cause(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return Message::inContext("file error", "permission denied");
        case ENOENT:
            return Message::inContext("file error", "no such file or directory");
        case EROFS:
            return Message::inContext("file error", "the file system is read-only");
        case ENOSPC:
            return Message::inContext("file error", "the disk is full");
        case EDQUOT:
            return Message::inContext("file error", "the disk quota is used up");
        case ENOTDIR:
            return Message::inContext("file error", "a part of the path is not a directory");
        case EISDIR:
            return Message::inContext("file error", "it is a directory");
        case ENAMETOOLONG:
            return Message::inContext("file error", "the path is too long");
        case ELOOP:
            return Message::inContext("file error", "too many levels of symbolic links");
        case EIO:
            return Message::inContext("file error", "input/output error on the device");
        default:
            return Message::of("system error: {error}", {{"error", std::strerror(code)}});
    }
}

// Only ENOENT from open yields no content; any other open failure, such as EACCES, throws.
std::optional<std::string> ClaudeCodeFileAccess::readIfPresent(const fs::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        int failure = errno;
        if (failure == ENOENT) return std::nullopt;
        throw error(N_("Cannot read the file “{path}”: {cause}"), path, failure);
    }
    struct stat info {};
    // Opening a directory read-only can succeed, so it is turned into EISDIR here before any read
    // is tried.
    if (::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode))
        throw error(N_("Cannot read the file “{path}”: {cause}"), path, EISDIR);
    std::string content;
    char buffer[16384];
    // Reads 16 KiB chunks until read returns 0 at end of file; EINTR retries the same read.
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw error(N_("Cannot read the file “{path}”: {cause}"), path, errno);
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

// Tries mkdir first. EEXIST is accepted only when the entry, with links followed, is a directory.
// ENOENT recurses on the parent and retries: for /a/b/c with only /a present, mkdir c fails, /a/b
// is created, then mkdir c succeeds. The umask further narrows the 0700 mode.
void ClaudeCodeFileAccess::createDirectories(const fs::path& directory) {
    if (directory.empty()) return;
    if (::mkdir(directory.c_str(), 0700) == 0) return;
    int failure = errno;
    if (failure == EEXIST) {
        struct stat info {};
        if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
        throw error(N_("Cannot create the directory “{path}”: {cause}"), directory, ENOTDIR);
    }
    const fs::path parent = directory.parent_path();
    // Recursion stops at a path with no distinct parent, such as "/" or a bare name, so a missing
    // root reports the original errno.
    if (failure != ENOENT || parent.empty() || parent == directory)
        throw error(N_("Cannot create the directory “{path}”: {cause}"), directory, failure);
    createDirectories(parent);
    // EEXIST on the retry is accepted, so a directory created concurrently between the two calls
    // is not an error.
    if (::mkdir(directory.c_str(), 0700) == 0 || errno == EEXIST) return;
    throw error(N_("Cannot create the directory “{path}”: {cause}"), directory, errno);
}

bool ClaudeCodeFileAccess::replaceAtomically(const fs::path& path, std::string_view content, mode_t newFileMode,
                                             const std::function<bool()>& stillCurrent) {
    const fs::path target = resolvedTarget(path);
    const fs::path directory = target.parent_path();

    mode_t mode = newFileMode;
    struct stat existing {};
    // Keeps the existing file's bits masked to 07777, including setuid, setgid and sticky; stat
    // follows links, but target is already resolved.
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) throw error(N_("Cannot write the file “{path}”: {cause}"), target, EISDIR);
        mode = existing.st_mode & 07777;
    }

    // The temporary sits in the target's directory so the rename stays within one file system; for
    // settings.json it is .settings.json.tallywick- followed by six characters that mkostemp fills
    // in.
    std::string temporaryName = (directory / ("." + target.filename().string() + ".tallywick-XXXXXX")).string();
    FileDescriptor file(::mkostemp(temporaryName.data(), O_CLOEXEC));
    if (file.get() < 0) throw error(N_("Cannot write the file “{path}”: {cause}"), target, errno);
    const fs::path temporary = temporaryName;
    // Removes the temporary file and returns the error for the caller to throw, so no failed
    // attempt leaves a stray file behind.
    auto fail = [&](int code) {
        ::unlink(temporary.c_str());
        return error(N_("Cannot write the file “{path}”: {cause}"), target, code);
    };

    // The temporary file starts as 0600 (mkstemp), so the content is never readable by
    // others before the final bits are set.
    if (::fchmod(file.get(), mode) != 0) throw fail(errno);
    if (!writeAll(file.get(), content)) throw fail(errno);
    // Syncs the data before the rename so that after a crash the target's name never points at
    // content not yet on disk.
    if (::fsync(file.get()) != 0) throw fail(errno);
    // Closing is checked because close can report a write error deferred from earlier.
    if (file.close() != 0) throw fail(errno);
    // Asked only once the data is durable and just before the rename; on false the temporary is
    // removed and the target is left untouched.
    if (stillCurrent && !stillCurrent()) {
        ::unlink(temporary.c_str());
        return false;
    }
    // rename replaces the target in one step, so a reader sees either the old content or the new,
    // never a mix.
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw fail(errno);
    syncDirectory(directory);
    return true;
}

mode_t ClaudeCodeFileAccess::permissions(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw error(N_("Cannot read the attributes of “{path}”: {cause}"), path, errno);
    return info.st_mode & 07777;
}

void ClaudeCodeFileAccess::setPermissions(const fs::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0)
        throw error(N_("Cannot set the permissions of “{path}”: {cause}"), path, errno);
}

// Seconds and nanoseconds of st_mtim are added, then cast to TimePoint's duration, which truncates
// if that duration is coarser than a nanosecond.
std::optional<TimePoint> ClaudeCodeFileAccess::modificationTime(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw error(N_("Cannot read the attributes of “{path}”: {cause}"), path, errno);
    }
    auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since));
}

}  // namespace tallywick
