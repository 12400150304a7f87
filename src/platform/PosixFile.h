#pragma once

#include <string>

namespace tallywick {

// Owns one file descriptor and closes it when it goes away.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd = -1);
    // Closes now, reporting the result: a failed close can mean written data never arrived.
    int close();

private:
    int fd_ = -1;
};

// The cause of a failed file operation (an errno value), in words a user can act on.
std::string describeFileError(int code);

}  // namespace tallywick
