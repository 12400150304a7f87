#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tallywick::cli {

// Standard output written with write(2), so that the reason of a failed write is known: a
// full disk, a closed descriptor, or a reader that went away (EPIPE, the normal end of a
// status bar's feed or of `| head`). After the first failure it writes nothing more.
class DescriptorOutput : public std::streambuf {
public:
    explicit DescriptorOutput(int fd);
    ~DescriptorOutput() override;
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;

    // The errno of the first failed write; 0 while every write succeeded.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool writeBuffered();

    int fd_;
    int error_ = 0;
    char buffer_[1 << 14];
};

// Makes sure descriptors 0, 1 and 2 are open before anything else opens a file, so that no
// database or preferences file is ever given one of their numbers (and written to as
// standard output). A closed standard output stays unwritable: it is taken by /dev/null
// opened for reading, and every write to it fails as a closed descriptor would.
void keepStandardDescriptorsTaken();

// Flushes `out` and tells how the program ends: `exitCode` when everything was written or the
// reader went away; otherwise the reason on `err` and 1.
int finishOutput(std::ostream& out, const DescriptorOutput& output, std::ostream& err, int exitCode);

// "the device is full", "standard output is closed", …, in the language in use.
std::string writeFailureReason(int error);

}  // namespace tallywick::cli
