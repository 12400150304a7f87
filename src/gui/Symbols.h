#pragma once

#include <string_view>

#include <QColor>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace tallywick::gui {

// The screens name their icons by SF Symbols identifiers. Each maps to a freedesktop
// symbolic theme icon, recoloured to the tint; where the desktop's theme has none (or there
// is no theme at all, as offscreen) we draw the glyph ourselves, so no icon is ever missing.
class Symbols {
public:
    // The freedesktop icon name for an identifier; empty when there is no good match.
    static QString themeName(std::string_view systemImage);
    // Whether we draw this identifier ourselves rather than a generic stand-in.
    static bool hasDrawnGlyph(std::string_view systemImage);

    // The glyph in `color`, `size` logical pixels square, at the device pixel ratio.
    static QPixmap pixmap(std::string_view systemImage, double size, const QColor& color, qreal devicePixelRatio = 1);
    static void paint(QPainter& painter, std::string_view systemImage, const QRectF& rect, const QColor& color);

    // Our own drawing, without looking at the theme (tests and the tray gauge).
    static QPixmap drawnPixmap(std::string_view systemImage, double size, const QColor& color,
                               qreal devicePixelRatio = 1);

    // Prefer the theme's icons (the default) or always draw our own (screenshots, so the
    // pictures do not depend on the machine's theme).
    static void setUsesThemeIcons(bool uses);
};

}  // namespace tallywick::gui
