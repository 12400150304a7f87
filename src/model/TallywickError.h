#pragma once

#include <stdexcept>
#include <string>

#include "model/Message.h"

namespace tallywick {

// Base of every failure the system reports. problem() is the failure as facts (a message the
// front ends draw in the viewer's language); description() and what() are that message drawn
// when the error was made, for logs and callers that only need some text.
class TallywickError : public std::runtime_error {
public:
    explicit TallywickError(const std::string& description)
        : std::runtime_error(description), problem_(Message::verbatim(description)) {}
    explicit TallywickError(const char* description) : TallywickError(std::string(description ? description : "")) {}
    explicit TallywickError(Message problem);
    std::string description() const { return what(); }
    const Message& problem() const { return problem_; }

private:
    Message problem_;
};

// The readable text of any exception: ours carry a description, foreign ones their what().
std::string describeError(const std::exception& error);
// The same for the exception being handled; call it only inside a catch block.
std::string describeCurrentException();
// The failure as a message: ours carry one, a foreign one's what() is kept as it is.
Message errorMessage(const std::exception& error);
Message currentExceptionMessage();

// A message drawn with what the model alone can draw: catalogue texts, texts, whole numbers and
// nested messages (counts, money and times show their bare numbers). For what() and logs;
// screens use textOf.
std::string plainText(const Message& message);

}  // namespace tallywick
