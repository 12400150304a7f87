#include "platform/WarningLine.h"

#include <cstdio>

namespace tallywick {

void writeWarningLine(const WarningSink& sink, std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    if (sink) {
        sink(text);
    } else {
        std::fprintf(stderr, "Tallywick 警告：%s\n", text.c_str());
    }
}

}  // namespace tallywick
