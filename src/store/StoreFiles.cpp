/*
 * Checks and tightens the files of the store's databases before they are used.
 * resolvedDatabasePath resolves symbolic links only above the database's directory, leaving the
 * directory and file name as given. problemWithDirectory then vets that directory by lstat, and
 * problemWithFile vets an already open descriptor by fstat. Each check returns a translated reason
 * when the path must be refused, and none when it may be used, removing group and other permission
 * bits on the way.
 */
#include "store/StoreFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "model/Translation.h"
#include "platform/PosixFile.h"

namespace fs = std::filesystem;

namespace tallywick::store_files {

fs::path resolvedDatabasePath(const fs::path& path) {
    const fs::path directory = path.parent_path();
    const fs::path above = directory.parent_path();
    // A bare file name or a one-level relative path such as "d/readings.sqlite3" has an empty
    // `above`, so it comes back unchanged.
    if (above.empty() || directory.filename().empty()) return path;
    std::error_code error;
    // Only `above` is canonicalized; the directory and the file name are appended as they were, so
    // a link there is still caught later by lstat and the no-follow open.
    fs::path resolved = fs::weakly_canonical(above, error);
    if (error || resolved.empty()) return path;
    return resolved / directory.filename() / path.filename();
}

std::optional<std::string> problemWithDirectory(const fs::path& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) return describeFileError(errno);
    if (S_ISLNK(info.st_mode)) return tr("it is a symbolic link; make it a directory of your own");
    if (!S_ISDIR(info.st_mode)) return tr("it is not a directory");
    if (info.st_uid != ::geteuid()) return tr("it belongs to another user");
    // Only group or other bits lead to a chmod: mode 0755 becomes 0700, while 0700 is left alone.
    // A failing chmod refuses the directory.
    if ((info.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0) return describeFileError(errno);
    return std::nullopt;
}

std::optional<std::string> problemWithFile(int descriptor, const fs::path& path) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return describeFileError(errno);
    if (!S_ISREG(info.st_mode)) return tr("it is not a regular file");
    if (info.st_uid != ::geteuid()) return tr("it belongs to another user");
    // The -wal and -shm files are tightened only when the main file was loose, and a failure on
    // them is ignored.
    if ((info.st_mode & 077) != 0) {
        if (::fchmod(descriptor, 0600) != 0) return describeFileError(errno);
        for (const char* suffix : {"-wal", "-shm"}) {
            const std::string journal = path.string() + suffix;
            struct stat existing {};
            if (::lstat(journal.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
                existing.st_uid == ::geteuid() && (existing.st_mode & 077) != 0) {
                ::chmod(journal.c_str(), 0600);
            }
        }
    }
    return std::nullopt;
}

}  // namespace tallywick::store_files
