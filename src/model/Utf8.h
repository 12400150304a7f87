#pragma once

#include <string>
#include <string_view>

namespace tallywick {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is allowed.
bool isValidUtf8(std::string_view text);

// The text with every byte that does not begin a valid sequence replaced by U+FFFD, so that
// outside text (a program's output, a pasted panel) can go into a snapshot, which is written
// as JSON, whatever bytes it held. Valid text comes back unchanged.
std::string withValidUtf8(std::string_view text);

}  // namespace tallywick
