/*
 * Maps the presentation layer's colours, tints, label levels and text styles onto Qt colours and
 * fonts for a light or dark appearance. The appearance comes from a programmatic override first,
 * then from TALLYWICK_APPEARANCE, which is read once, then from the lightness of the desktop
 * palette's window colour. applyWindowPalette pushes these colours and the body font onto a
 * top-level window, so the stock controls match what is painted by hand.
 */
#include "gui/Style.h"

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

#include "presentation/TallywickGlass.h"

namespace tallywick::gui {

namespace {

// A function-local static that holds the value set by setAppearanceOverride. nullopt means no
// override.
std::optional<Appearance>& appearanceOverride() {
    static std::optional<Appearance> value;
    return value;
}

std::optional<Appearance> environmentAppearance() {
    const char* value = std::getenv("TALLYWICK_APPEARANCE");
    if (!value) return std::nullopt;
    // Only the exact lowercase words count. Any other value, such as "Dark", falls back to the
    // desktop.
    if (std::strcmp(value, "dark") == 0) return Appearance::dark;
    if (std::strcmp(value, "light") == 0) return Appearance::light;
    return std::nullopt;
}

// CJK text reads best in Noto Sans CJK where it is installed; otherwise the desktop's font.
const QString& uiFamily() {
    static const QString family = [] {
        for (const char* candidate : {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC"}) {
            // The first installed family in this list wins, so the list order is the order of
            // preference. The lookup runs once, on the first call.
            if (QFontDatabase::hasFamily(QString::fromLatin1(candidate))) return QString::fromLatin1(candidate);
        }
        return QApplication::font().family();
    }();
    return family;
}

}  // namespace

Appearance currentAppearance() {
    if (appearanceOverride()) return *appearanceOverride();
    // The variable is read once per process, so changing it later has no effect. The override
    // above is still checked on every call.
    static const std::optional<Appearance> fromEnvironment = environmentAppearance();
    if (fromEnvironment) return *fromEnvironment;
    // We never replace the application palette, so this is the desktop's own.
    QColor window = QGuiApplication::palette().color(QPalette::Window);
    // QColor lightness runs from 0 to 255. A window colour of lightness 240 reads as light, and
    // one of 40 reads as dark.
    return window.lightness() < 128 ? Appearance::dark : Appearance::light;
}

void setAppearanceOverride(std::optional<Appearance> appearance) { appearanceOverride() = appearance; }

QColor toQColor(const ResolvedColor& color) {
    QColor result(color.rgb.red, color.rgb.green, color.rgb.blue);
    // Opacity outside 0..1 is clamped, so 1.3 becomes fully opaque and -0.2 fully transparent.
    result.setAlphaF(static_cast<float>(std::clamp(color.opacity, 0.0, 1.0)));
    return result;
}

QColor toQColor(const Color& color, Appearance appearance) { return toQColor(color.resolved(appearance)); }

QColor labelColor(LabelColor label, Appearance appearance) {
    bool dark = isDark(appearance);
    QColor base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    switch (label) {
        case LabelColor::primary:
            return withAlpha(base, dark ? 0.88 : 0.86);
        case LabelColor::secondary:
            return withAlpha(base, dark ? 0.58 : 0.54);
        case LabelColor::tertiary:
            return withAlpha(base, dark ? 0.36 : 0.32);
    }
    // Reached only for a value outside the listed labels, and then returns the opaque base.
    return base;
}

QColor toQColor(const Tint& tint, Appearance appearance) {
    // A tint with a colour uses that colour. Otherwise its label is dereferenced unchecked, and
    // labelOpacity scales the label's alpha: secondary in dark (0.58) with 0.5 gives 0.29.
    if (auto color = tint.color()) return toQColor(*color, appearance);
    QColor result = labelColor(*tint.label(), appearance);
    return withAlpha(result, result.alphaF() * tint.labelOpacity());
}

QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

double pixelSize(TextStyle style) {
    switch (style) {
        case TextStyle::largeTitle:
            return 28;
        case TextStyle::title:
            return 24;
        case TextStyle::title2:
            return 20;
        case TextStyle::title3:
            return 17;
        case TextStyle::headline:
            return 14.5;
        case TextStyle::subheadline:
            return 13;
        case TextStyle::body:
            return 14;
        case TextStyle::callout:
            return 13.5;
        case TextStyle::footnote:
            return 12;
        case TextStyle::caption:
            return 12;
        case TextStyle::caption2:
            return 11;
    }
    // A value outside the switch gets the body size.
    return 14;
}

QFont toQFont(const Font& font) {
    QFont result(uiFamily());
    // Explicit point sizes are enlarged by 8%: 13 becomes 14.04 and rounds to 14 pixels. The max
    // keeps a zero or tiny size at 1 pixel.
    double size = font.pointSize ? *font.pointSize * 1.08 : pixelSize(font.style);
    result.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    QFont::Weight weight = QFont::Normal;
    switch (font.weight) {
        case FontWeight::regular:
            // A regular-weight headline is drawn DemiBold, so headlines stand out without asking
            // for a weight.
            weight = font.style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
            break;
        case FontWeight::medium:
            weight = QFont::Medium;
            break;
        case FontWeight::semibold:
            weight = QFont::DemiBold;
            break;
        case FontWeight::bold:
            weight = QFont::Bold;
            break;
    }
    result.setWeight(weight);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

QColor glassMaterial(Appearance appearance) {
    // The regular material: a frosted sheet that lets the window background show through.
    return isDark(appearance) ? QColor(44, 44, 46, 150) : QColor(255, 255, 255, 165);
}

void applyWindowPalette(QWidget* window) {
    Appearance appearance = currentAppearance();
    bool dark = isDark(appearance);
    // Starts from the window's palette, so any role not set below keeps its current value.
    QPalette palette = window->palette();
    QColor text = labelColor(LabelColor::primary, appearance);
    // Fields, buttons and tooltips get opaque text, while WindowText keeps the translucent primary
    // label colour.
    QColor opaqueText = dark ? QColor(232, 232, 232) : QColor(28, 28, 30);
    QColor background = toQColor(TallywickGlass::editor, appearance);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, opaqueText);
    palette.setColor(QPalette::ButtonText, opaqueText);
    palette.setColor(QPalette::Base, dark ? QColor(30, 30, 32) : QColor(255, 255, 255));
    palette.setColor(QPalette::AlternateBase, toQColor(TallywickGlass::sidebar, appearance));
    palette.setColor(QPalette::Button, dark ? QColor(52, 52, 54) : QColor(236, 236, 238));
    palette.setColor(QPalette::Highlight, toQColor(TallywickGlass::brand, appearance));
    palette.setColor(QPalette::HighlightedText, dark ? QColor(20, 20, 20) : QColor(255, 255, 255));
    palette.setColor(QPalette::PlaceholderText, labelColor(LabelColor::tertiary, appearance));
    palette.setColor(QPalette::Link, toQColor(TallywickGlass::brand, appearance));
    palette.setColor(QPalette::ToolTipBase, dark ? QColor(48, 48, 50) : QColor(250, 250, 250));
    palette.setColor(QPalette::ToolTipText, opaqueText);
    window->setPalette(palette);
    window->setFont(toQFont(Font::styled(TextStyle::body)));
}

}  // namespace tallywick::gui
