#include "providers/codex/CodexRolloutFile.h"

#include "model/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Cancellation.h"

namespace tallywick {

namespace {

std::string fileName(const std::filesystem::path& file) { return file.filename().string(); }

Message reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return Message::of("no permission to read it");
        case ENOENT:
            return Message::of("the file does not exist");
        case EISDIR:
            return Message::of("this is a directory");
        case EIO:
            return Message::of("disk input/output error");
        case EMFILE:
        case ENFILE:
            return Message::of("too many open files");
        default:
            return Message::verbatim(std::strerror(error));
    }
}

CodexRolloutReadError cannotRead(const std::filesystem::path& file, int error) {
    return CodexRolloutReadError(
        Message::of("Cannot read the file “{path}”: {cause}", {{"path", fileName(file)}, {"cause", reason(error)}}));
}

class Descriptor {
public:
    explicit Descriptor(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0)
            throw CodexRolloutReadError(Message::of("Cannot open the file “{file}”: {reason}",
                                                    {{"file", fileName(file)}, {"reason", reason(errno)}}));
    }
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads exactly `length` bytes at `offset`; a file cut short meanwhile is a read failure.
void readAt(int fd, const std::filesystem::path& file, char* into, std::size_t length, off_t offset) {
    while (length > 0) {
        ssize_t got = ::pread(fd, into, length, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw cannotRead(file, errno);
        if (got == 0) {
            throw CodexRolloutReadError(
                Message::of("The file “{file}” was cut short while being read", {{"file", fileName(file)}}));
        }
        into += got;
        length -= static_cast<std::size_t>(got);
        offset += got;
    }
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Start of the last occurrence of `marker` in [data, data + size), or npos. Scans backwards
// with memrchr for one byte of the marker, its underscore when it has one: rarer in JSON than
// quotes or letters, so few candidates need comparing.
std::size_t lastOccurrence(const char* data, std::size_t size, std::string_view marker) {
    if (marker.empty() || size < marker.size()) return std::string_view::npos;
    const std::size_t pivot = marker.find('_') != std::string_view::npos ? marker.find('_') : 0;
    // A candidate pivot byte at p stands for a marker at p - pivot, which must fit in the data.
    std::size_t limit = size - marker.size() + pivot + 1;  // pivot positions below this fit at the end
    while (limit > pivot) {
        const void* hit = ::memrchr(data + pivot, marker[pivot], limit - pivot);
        if (!hit) break;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        if (std::memcmp(data + at - pivot, marker.data(), marker.size()) == 0) return at - pivot;
        limit = at;
    }
    return std::string_view::npos;
}

std::size_t lastNewline(const char* data, std::size_t size) {
    const void* hit = size ? ::memrchr(data, '\n', size) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : std::string_view::npos;
}

std::size_t firstNewline(const char* data, std::size_t size) {
    const void* hit = size ? std::memchr(data, '\n', size) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : std::string_view::npos;
}

}  // namespace

std::optional<std::string> CodexRolloutFile::lastLineContaining(const std::filesystem::path& file,
                                                                std::string_view marker, std::size_t blockSize) {
    auto line = lastLineBefore(file, marker, std::numeric_limits<std::uint64_t>::max(), blockSize);
    if (!line) return std::nullopt;
    return std::move(line->text);
}

std::optional<std::string> CodexRolloutFile::firstLine(const std::filesystem::path& file, std::size_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string line;
    std::optional<std::string> result;
    char block[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        const std::string_view data(block, static_cast<std::size_t>(got));
        const std::size_t newline = data.find('\n');
        line.append(data.substr(0, newline));
        if (line.size() > limit) break;
        if (got == 0 || newline != std::string_view::npos) {
            result = std::move(line);
            break;
        }
    }
    ::close(fd);
    return result;
}

std::optional<CodexRolloutFile::Line> CodexRolloutFile::lastLineBefore(const std::filesystem::path& file,
                                                                       std::string_view marker, std::uint64_t end,
                                                                       std::size_t blockSize) {
    Descriptor fd(file);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw cannotRead(file, errno);
    }
    const off_t size = static_cast<std::uint64_t>(info.st_size) < end ? info.st_size : static_cast<off_t>(end);
    const std::size_t overlapSize = marker.empty() ? 0 : marker.size() - 1;
    blockSize = std::max<std::size_t>(blockSize, 16);

    // Each block is followed in the buffer by the first bytes of the block after it, so a
    // marker that straddles the boundary is still found. The first up to three of those
    // bytes may be the tail of a character begun in this block; they are validated with it.
    const std::size_t headCapacity = std::max<std::size_t>(overlapSize, 3);
    // No block is longer than the part of the file still to scan, so a small file gets a small buffer.
    std::vector<char> buffer(std::min<std::size_t>(blockSize, static_cast<std::size_t>(size)) + headCapacity);
    std::string head;             // the first bytes of the block scanned last
    std::size_t carryLength = 0;  // leading continuation bytes of the later block, not yet validated

    off_t position = size;          // everything at and after this offset has been scanned
    off_t nextNewline = size;       // first line feed at or after `position`
    std::optional<off_t> markerAt;  // once found: scanning on only for the start of its line
    off_t lineEnd = size;
    off_t lineStart = 0;

    auto invalid = [&] {
        return CodexRolloutReadError(
            Message::of("The file “{file}” is not valid UTF-8 text", {{"file", fileName(file)}}));
    };
    // The decisive line is read whole into memory; no line Codex writes comes near this, and a
    // file of gigabytes without a line break must not be loaded.
    constexpr off_t longestLine = 16 << 20;
    auto tooLong = [&] {
        return CodexRolloutReadError(Message::of("The file “{file}” has a line over 16 MB, which is no Codex record",
                                                 {{"file", fileName(file)}}));
    };

    while (true) {
        if (markerAt && lineEnd - position > longestLine) throw tooLong();
        if (position == 0) {  // nothing before: the current line (if any) starts the file
            lineStart = 0;
            break;
        }
        Cancellation::throwIfRequested();
        const off_t start = std::max<off_t>(0, position - static_cast<off_t>(blockSize));
        const std::size_t length = static_cast<std::size_t>(position - start);
        char* data = buffer.data();
        readAt(fd.get(), file, data, length, start);
        std::memcpy(data + length, head.data(), head.size());

        std::size_t scopeBegin = 0;  // bytes before this belong to lines that do not matter
        bool lineStartFound = false;
        if (!markerAt) {
            std::size_t hit = lastOccurrence(data, length + std::min(head.size(), overlapSize), marker);
            if (hit != std::string_view::npos) {
                markerAt = start + static_cast<off_t>(hit);
                std::size_t end = firstNewline(data + hit, length - std::min(length, hit));
                lineEnd = end != std::string_view::npos ? start + static_cast<off_t>(hit + end) : nextNewline;
                std::size_t newline = lastNewline(data, hit);
                if (newline != std::string_view::npos) {
                    scopeBegin = newline + 1;
                    lineStartFound = true;
                }
            } else if (std::size_t newline = firstNewline(data, length); newline != std::string_view::npos) {
                nextNewline = start + static_cast<off_t>(newline);
            }
        } else {
            std::size_t newline = lastNewline(data, length);
            if (newline != std::string_view::npos) {
                scopeBegin = newline + 1;
                lineStartFound = true;
            }
        }

        std::size_t lead = 0;
        if (!lineStartFound && start > 0) {
            while (lead < 3 && lead < length && isContinuation(static_cast<unsigned char>(data[lead]))) ++lead;
            scopeBegin = lead;
        }
        const std::size_t scopeEnd = length + carryLength;
        if (!isValidUtf8(std::string_view(data + scopeBegin, scopeEnd - scopeBegin))) {
            throw invalid();
        }
        if (lineStartFound) {
            lineStart = start + static_cast<off_t>(scopeBegin);
            break;
        }
        carryLength = lead;
        head.assign(data, std::min(length, headCapacity));
        position = start;
    }

    if (!markerAt) return std::nullopt;
    if (lineEnd - lineStart > longestLine) throw tooLong();
    Line line{std::string(static_cast<std::size_t>(lineEnd - lineStart), '\0'), static_cast<std::uint64_t>(lineStart)};
    readAt(fd.get(), file, line.text.data(), line.text.size(), lineStart);
    return line;
}

}  // namespace tallywick
