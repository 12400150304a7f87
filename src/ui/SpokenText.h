#pragma once

#include <string>
#include <string_view>

#include "model/Translation.h"

namespace tallywick {

// Two texts read aloud as one accessibility element ("Codex, Tight"), joined the way the
// language in use joins them.
inline std::string spokenPair(std::string_view first, std::string_view second) {
    return formatText(trc("read aloud", "{first}, {second}"), {{"first", first}, {"second", second}});
}

}  // namespace tallywick
