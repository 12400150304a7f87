/*
 * Implements descriptor ownership for FileDescriptor and turns common errno values into translated
 * reasons, with the system's strerror text for any other code.
 */
#include "platform/PosixFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/Translation.h"

namespace tallywick {

void FileDescriptor::reset(int fd) {
    // Replacing a descriptor closes the old one first and ignores the result. Call close() instead
    // when the result matters.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int FileDescriptor::close() {
    // fd_ becomes -1 even when close fails, so the destructor never closes the same number a
    // second time.
    int result = ::close(fd_);
    fd_ = -1;
    return result;
}

std::string describeFileError(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return trc("file error", "permission denied");
        case ENOENT:
            return trc("file error", "no such file or directory");
        case EROFS:
            return trc("file error", "the file system is read-only");
        case ENOSPC:
            return trc("file error", "the disk is full");
        case EDQUOT:
            return trc("file error", "the disk quota is used up");
        case ENOTDIR:
            return trc("file error", "a part of the path is not a directory");
        case EISDIR:
            return trc("file error", "it is a directory");
        case ENAMETOOLONG:
            return trc("file error", "the path is too long");
        case ELOOP:
            return trc("file error", "too many levels of symbolic links");
        case EIO:
            return trc("file error", "input/output error on the device");
        default:
            return formatText(tr("system error: {error}"), {{"error", std::strerror(code)}});
    }
}

}  // namespace tallywick
