/*
 * Replaces control characters in one warning, then hands it to the sink or prints it to standard
 * error with a translated prefix.
 */
#include "platform/WarningLine.h"

#include <cstdio>

#include "model/Translation.h"

namespace tallywick {

void writeWarningLine(const WarningSink& sink, std::string text) {
    for (char& c : text) {
        // The unsigned cast leaves UTF-8 bytes above 0x7F untouched; only C0 controls and DEL
        // change.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    if (sink) {
        sink(text);
    } else {
        const std::string line = formatText(tr("Tallywick warning: {text}"), {{"text", text}}) + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace tallywick
