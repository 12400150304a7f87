#pragma once

#include <stdexcept>
#include <string>

namespace tallywick {

// Base of every failure the system reports. description() is the user-readable Chinese
// text that the store shows; what() returns the same text.
class TallywickError : public std::runtime_error {
public:
    explicit TallywickError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

// The readable text of any exception: ours carry a description, foreign ones their what().
std::string describeError(const std::exception& error);
// The same for the exception being handled; call it only inside a catch block.
std::string describeCurrentException();

}  // namespace tallywick
