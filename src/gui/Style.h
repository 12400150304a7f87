#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QFont>
#include <QString>

#include "presentation/Color.h"
#include "presentation/Font.h"
#include "presentation/Tint.h"

class QWidget;

namespace tallywick::gui {

// Light or dark, as the desktop's palette has it: dark when its window colour is dark.
// TALLYWICK_APPEARANCE=light|dark overrides the desktop (screenshots of both looks).
Appearance currentAppearance();
// Tests and the screenshot mode pin the appearance; none returns to the desktop's.
void setAppearanceOverride(std::optional<Appearance> appearance);

QColor toQColor(const ResolvedColor& color);
QColor toQColor(const Color& color, Appearance appearance = currentAppearance());
QColor toQColor(const Tint& tint, Appearance appearance = currentAppearance());
// The toolkit's neutral text colours for our own light and dark backgrounds.
QColor labelColor(LabelColor label, Appearance appearance = currentAppearance());

// A text style at this toolkit's size; Chinese text needs a little more than the points
// the styles are named after.
QFont toQFont(const Font& font);
double pixelSize(TextStyle style);

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Gives a top-level window the text, base and highlight colours of the current appearance,
// so the toolkit's own controls (fields, scroll bars) match what we paint.
void applyWindowPalette(QWidget* window);

// Colours of our own surfaces that the palette records leave to the toolkit.
QColor glassMaterial(Appearance appearance = currentAppearance());
QColor withAlpha(QColor color, double opacity);

}  // namespace tallywick::gui
