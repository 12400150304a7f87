#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/Color.h"
#include "presentation/Tint.h"

namespace tallywick::cli {

// What the terminal can show: colour only on a terminal, never with NO_COLOR or --no-color.
class Terminal {
public:
    explicit Terminal(bool colorAllowed);

    bool usesColor() const { return color_; }
    bool isDarkBackground() const { return dark_; }

    // Text in a palette colour or a neutral label colour (plain text without colour).
    std::string paint(std::string_view text, const Tint& tint) const;
    std::string bold(std::string_view text) const;
    std::string dim(std::string_view text) const;

    // A bar of `width` cells filled to `fraction` (absent: empty, dimmed), coloured.
    std::string bar(std::optional<double> fraction, const Color& fill, int width) const;

private:
    bool color_;
    bool dark_;
};

// Columns a text takes on a terminal: East Asian wide and full-width characters take two.
int displayWidth(std::string_view utf8);
// `text` followed by spaces up to `width` columns.
std::string padRight(const std::string& text, int width);
// A column `least` wide, or wider where one of `texts` needs it, with two spaces after the
// widest (names and labels are longer in English than in Chinese).
int columnWidth(int least, const std::vector<std::string>& texts);

// Reads all of standard input; on a terminal, one line without echoing it.
std::string readSecretFromStandardInput();

}  // namespace tallywick::cli
