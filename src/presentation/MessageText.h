#pragma once

#include <string>

#include "model/Message.h"
#include "presentation/FormatContext.h"

namespace tallywick {

// A message as the viewer reads it: its text in the language in use, with each value filled in
// (counts, money and times in the context's locale). A verbatim text comes back as it is.
std::string textOf(const Message& message, const FormatContext& context = FormatContext::current());

// A value alone, drawn as textOf draws it inside a sentence.
std::string textOf(const MessageValue& value, const FormatContext& context = FormatContext::current());

}  // namespace tallywick
