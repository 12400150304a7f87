#pragma once

#include <string_view>

namespace tallywick {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is allowed.
bool isValidUtf8(std::string_view text);

}  // namespace tallywick
