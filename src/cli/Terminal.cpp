/*
 * Renders text for a terminal. A Terminal wraps text in ANSI styles only when colour is allowed,
 * and picks a palette colour's dark or light variant from COLORFGBG, read once at construction.
 * Free functions measure and pad text by display columns using ICU, and read a secret from
 * standard input, without echo on a terminal.
 */
#include "cli/Terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tallywick::cli {

namespace {

// COLORFGBG ("15;0") names the background colour; most terminals are dark when unset.
bool detectDarkBackground() {
    const char* value = std::getenv("COLORFGBG");
    if (!value) return true;
    std::string s = value;
    // Only the part after the last semicolon counts: "15;0" parses "0". A value with no semicolon
    // is parsed whole, and text atoi cannot read yields 0. Backgrounds 0 to 6 and 8 count as dark.
    auto pos = s.rfind(';');
    int background = std::atoi(s.substr(pos == std::string::npos ? 0 : pos + 1).c_str());
    return background <= 6 || background == 8;
}

std::string rgbEscape(const RGB& rgb) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "\x1b[38;2;%d;%d;%dm", rgb.red, rgb.green, rgb.blue);
    return buffer;
}

}  // namespace

Terminal::Terminal(bool colorAllowed) : color_(colorAllowed), dark_(detectDarkBackground()) {}

std::string Terminal::paint(std::string_view text, const Tint& tint) const {
    if (!color_) return std::string(text);
    if (auto color = tint.color()) {
        return rgbEscape(dark_ ? color->dark : color->light) + std::string(text) + "\x1b[0m";
    }
    // A tint without a palette colour is a label: primary stays plain text, and any other label is
    // dimmed.
    if (tint.isLabel(LabelColor::primary)) return std::string(text);
    return dim(text);
}

std::string Terminal::bold(std::string_view text) const {
    return color_ ? "\x1b[1m" + std::string(text) + "\x1b[0m" : std::string(text);
}

std::string Terminal::dim(std::string_view text) const {
    return color_ ? "\x1b[2m" + std::string(text) + "\x1b[0m" : std::string(text);
}

std::string Terminal::bar(std::optional<double> fraction, const Color& fill, int width) const {
    double f = fraction && std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0;
    // A width of 10 at 0.42 gives 4 full and 6 empty cells; a NaN or infinite fraction counts as
    // 0.
    int filled = static_cast<int>(std::lround(f * width));
    std::string full, empty;
    for (int i = 0; i < filled; ++i) full += "█";
    for (int i = filled; i < width; ++i) empty += "░";
    if (!fraction) return dim(full + empty);
    return paint(full, fill) + dim(empty);
}

int displayWidth(std::string_view utf8) {
    int width = 0;
    int32_t i = 0, length = static_cast<int32_t>(utf8.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, length, c);
        // U8_NEXT gives a negative code point for a malformed sequence, which is counted as one
        // column.
        if (c < 0) {
            ++width;
            continue;
        }
        // Combining marks, zero width space and variation selector 16 take no column, so "中a"
        // measures 3.
        if (u_getCombiningClass(c) > 0 || c == 0x200B || c == 0xFE0F) continue;
        int eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        width += (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) ? 2 : 1;
    }
    return width;
}

std::string padRight(const std::string& text, int width) {
    int pad = width - displayWidth(text);
    return pad > 0 ? text + std::string(static_cast<size_t>(pad), ' ') : text;
}

int columnWidth(int least, const std::vector<std::string>& texts) {
    int width = least;
    // Leaves two spaces of gap after the widest text: least 10 with a 12-column text gives 14.
    for (const auto& text : texts) width = std::max(width, displayWidth(text) + 2);
    return width;
}

std::string readSecretFromStandardInput() {
    if (!isatty(STDIN_FILENO)) {
        // Piped input is returned whole, with any trailing newline included.
        return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }
    termios original{};
    tcgetattr(STDIN_FILENO, &original);
    termios silent = original;
    silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // TCSAFLUSH also discards input typed before this point. The newline written afterwards stands
    // in for the Enter that was not echoed.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    std::string line;
    std::getline(std::cin, line);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &original);
    std::cerr << "\n";
    return line;
}

}  // namespace tallywick::cli
