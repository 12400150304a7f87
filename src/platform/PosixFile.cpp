#include "platform/PosixFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tallywick {

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int FileDescriptor::close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
}

std::string describeFileError(int code) {
    switch (code) {
        case EACCES:
        case EPERM: return "没有访问权限";
        case ENOENT: return "文件或目录不存在";
        case EROFS: return "文件系统是只读的";
        case ENOSPC: return "磁盘空间不足";
        case EDQUOT: return "超出磁盘配额";
        case ENOTDIR: return "路径中有一级不是目录";
        case EISDIR: return "该位置是一个目录";
        case ENAMETOOLONG: return "路径过长";
        case ELOOP: return "符号链接层数过多";
        case EIO: return "读写设备出错";
        default: return std::string("系统错误：") + std::strerror(code);
    }
}

}  // namespace tallywick
