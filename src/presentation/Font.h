#pragma once

#include <optional>

namespace tallywick {

// The toolkit's standard text styles; another toolkit maps each to its nearest style.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    subheadline,
    body,
    callout,
    footnote,
    caption,
    caption2
};

enum class FontWeight { regular, medium, semibold, bold };

// A font as the presentation asks for it; the renderer picks the face.
struct Font {
    TextStyle style = TextStyle::body;
    std::optional<double> pointSize;  // a fixed system-font size instead of the style's
    FontWeight weight = FontWeight::regular;
    bool rounded = false;
    bool monospacedDigits = false;

    static Font styled(TextStyle style, FontWeight weight = FontWeight::regular) { return {style, {}, weight}; }
    static Font system(double pointSize, FontWeight weight = FontWeight::regular) {
        return {TextStyle::body, pointSize, weight};
    }

    bool operator==(const Font&) const = default;
};

}  // namespace tallywick
