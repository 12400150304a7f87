/*
 * Draws a product's icon as a monogram in a tinted rounded square, or else as a symbol glyph, and
 * provides a square widget for one named symbol. paintIcon is static so other painters can reuse
 * it with any rect; the widget only applies its opacity and passes its own rect. An empty monogram
 * selects the symbol path.
 */
#include "gui/ProviderIconWidget.h"

#include "providers/ProductModule.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include <QPainter>

#include "gui/Style.h"
#include "gui/Symbols.h"
#include "model/Translation.h"

namespace tallywick::gui {

ProviderIconWidget::ProviderIconWidget(ProviderIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    // The icon's size is rounded to the nearest pixel and fixed as a square.
    int size = static_cast<int>(std::lround(icon_.size));
    setFixedSize(size, size);
}

void ProviderIconWidget::setOpacity(double opacity) {
    // The new opacity takes effect at the next paintEvent, which update schedules.
    opacity_ = opacity;
    update();
}

QSize ProviderIconWidget::sizeHint() const {
    int size = static_cast<int>(std::lround(icon_.size));
    return {size, size};
}

QString ProviderIconWidget::monogram(const ProviderIcon& icon) {
    // Without an asset image there is no monogram, and paintIcon falls back to the symbol.
    if (!icon.descriptor.assetImageName) return {};
    // Neutral monograms of our own stand in for the products' images; Zhipu's follows the
    // language of its name ("Zhipu" / 智谱).
    const auto& module = tallywick::productModule(icon.descriptor.id);
    // The product module's own monogram wins. Otherwise the first letter of the short name, or of
    // the display name when the short name is empty, is upper-cased.
    if (module.monogram) return qs(module.monogram());
    QString name = qs(icon.descriptor.shortName.empty() ? icon.descriptor.displayName : icon.descriptor.shortName);
    return name.left(1).toUpper();
}

void ProviderIconWidget::paintIcon(QPainter& p, const QRectF& rect, const ProviderIcon& icon) {
    QColor tint = toQColor(icon.fallbackTint);
    QString letters = monogram(icon);
    if (letters.isEmpty()) {
        // The glyph is 1.25 times the style's pixel size, or 1.1 times an explicit point size. It
        // is never wider than the rect and is centred in it.
        double glyph = std::min(rect.width(), pixelSize(icon.symbolFont.style) * 1.25);
        if (icon.symbolFont.pointSize) glyph = std::min(rect.width(), *icon.symbolFont.pointSize * 1.1);
        Symbols::paint(p, icon.imageName(), QRectF(rect.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
                       tint);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF square = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    double radius = square.width() * 0.26;
    QColor opaque = tint;
    // The tint's alpha is split off and reapplied as a factor, so a tint at alpha 0.5 gives a fill
    // at 0.07 and an outline at 0.19.
    opaque.setAlphaF(1);
    p.setPen(QPen(withAlpha(opaque, 0.38 * tint.alphaF()), 1));
    p.setBrush(withAlpha(opaque, 0.14 * tint.alphaF()));
    p.drawRoundedRect(square, radius, radius);
    QFont font = toQFont(Font::styled(TextStyle::body, FontWeight::bold));
    bool wide = letters.size() > 1;
    // Two or more letters use 0.42 of the square's width, one letter 0.5, never below 6 pixels. A
    // 19 pixel square gives 7 and 9.
    font.setPixelSize(std::max(6, static_cast<int>(square.width() * (wide ? 0.42 : 0.5))));
    p.setFont(font);
    p.setPen(tint);
    p.drawText(square, Qt::AlignCenter, letters);
    p.restore();
}

void ProviderIconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(opacity_);
    paintIcon(p, rect(), icon_);
}

SymbolWidget::SymbolWidget(std::string systemImage, double size, Tint tint, QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), size_(size), tint_(tint) {
    setFixedSize(sizeHint());
}

SymbolWidget::SymbolWidget(std::string systemImage, double size, QColor color, QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), size_(size), color_(color) {
    setFixedSize(sizeHint());
}

QSize SymbolWidget::sizeHint() const {
    int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void SymbolWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the Tint constructor sets tint_; the QColor constructor leaves it empty and color_ is
    // used.
    Symbols::paint(p, systemImage_, rect(), tint_ ? toQColor(*tint_) : color_);
}

}  // namespace tallywick::gui
