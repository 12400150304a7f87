#pragma once

#include <functional>
#include <string>

namespace tallywick {

// Where a component sends its warnings; standard error when empty.
using WarningSink = std::function<void(const std::string& line)>;

// Writes one warning line: control characters (a path or a peer's message may hold them)
// become "?", so the warning stays one line whatever it quotes.
void writeWarningLine(const WarningSink& sink, std::string text);

}  // namespace tallywick
