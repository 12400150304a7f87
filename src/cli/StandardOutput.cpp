/*
 * A streambuf over a raw descriptor that collects up to 16 KiB, writes it with write(2), and keeps
 * the errno of the first failure. A failure stops all later writing. Helpers keep descriptors 0–2
 * occupied, turn an errno into a message, and pick the exit code at the end: finishOutput flushes
 * the stream, reads the kept errno, and reports it unless it is EPIPE.
 */
#include "cli/StandardOutput.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/Translation.h"

namespace tallywick::cli {

// The whole buffer is the put area; overflow runs only once it is full.
DescriptorOutput::DescriptorOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

// Pending bytes are written on destruction, but a failure here can no longer reach an exit code.
DescriptorOutput::~DescriptorOutput() { writeBuffered(); }

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
    // Returning eof when the flush fails makes the stream set badbit, which callers see as `!out`.
    if (!writeBuffered()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorOutput::sync() { return writeBuffered() ? 0 : -1; }

bool DescriptorOutput::writeBuffered() {
    const char* data = pbase();
    auto left = static_cast<size_t>(pptr() - pbase());
    // The buffer is reset before writing, so unwritten bytes are dropped on failure, and later
    // flushes skip the loop because error_ is set.
    setp(buffer_, buffer_ + sizeof buffer_);
    while (left > 0 && error_ == 0) {
        ssize_t written = ::write(fd_, data, left);
        if (written >= 0) {
            data += written;
            left -= static_cast<size_t>(written);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor someone left non-blocking: wait until it takes more.
            pollfd ready{fd_, POLLOUT, 0};
            (void)poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            // EINTR falls through and the write is retried; any other errno is kept and ends the
            // loop.
            error_ = errno;
        }
    }
    return error_ == 0;
}

void keepStandardDescriptorsTaken() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Open descriptors are skipped, and so is any fcntl failure other than EBADF.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one: 0, 1 and 2 are taken in order.
        int opened = ::open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        // A descriptor that did not land on the wanted number is closed again, so no stray one is
        // left open.
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

std::string writeFailureReason(int error) {
    switch (error) {
        case ENOSPC:
            return trc("writing the output", "the device is full");
        case EDQUOT:
            return trc("writing the output", "the disk quota is used up");
        case EBADF:
            return trc("writing the output", "standard output is closed");
        case EFBIG:
            return trc("writing the output", "the file is too large");
        case EIO:
            return trc("writing the output", "input/output error");
        default:
            return std::strerror(error);
    }
}

int finishOutput(std::ostream& out, const DescriptorOutput& output, std::ostream& err, int exitCode) {
    out.flush();
    const int error = output.error();
    // EPIPE means the reader went away, which is a normal end, so the exit code is left unchanged.
    if (error == 0 || error == EPIPE) return exitCode;
    err << "tallywick: " << formatText(tr("cannot write the output: {reason}"), {{"reason", writeFailureReason(error)}})
        << "\n";
    // A nonzero code is kept; e.g. exit code 0 with ENOSPC becomes 1, and 2 stays 2.
    return exitCode != 0 ? exitCode : 1;
}

}  // namespace tallywick::cli
