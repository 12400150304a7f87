/*
 * Paints the window background and rounded glass cards. paintGlassSurface is the shared painter:
 * an optional layered shadow, the material fill, an optional tint, then the outline. It runs
 * inside save/restore, so the caller's painter state returns unchanged. GlassCard keeps
 * shadowDepth pixels free at its bottom when its style has a shadow, both in paintEvent and in the
 * bottom margin set by column, so content stays on the drawn surface.
 */
#include "gui/GlassCard.h"

#include <algorithm>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "gui/Style.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::gui {

BackgroundWidget::BackgroundWidget(QWidget* parent) : QWidget(parent) {}

void BackgroundWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Appearance appearance = currentAppearance();
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toQColor(TallywickGlass::sidebar, appearance));
    gradient.setColorAt(1, toQColor(TallywickGlass::editor, appearance));
    p.fillRect(rect(), gradient);
    QColor material = glassMaterial(appearance);
    // Scaling the material's own alpha lets the gradient show through.
    p.fillRect(rect(), withAlpha(material, material.alphaF() * TallywickGlass::backgroundMaterialOpacity));
}

void paintGlassSurface(QPainter& p, const QRectF& rect, const GlassSurfaceStyle& style) {
    Appearance appearance = currentAppearance();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF surface = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // Capping at half the shorter side keeps opposite corners from overlapping on small rects.
    double radius = std::min(style.cornerRadius, std::min(surface.width(), surface.height()) / 2);
    if (auto shadow = style.shadowColor(appearance)) {
        // A soft shadow under the card: a few widening layers that fade out.
        QColor color = toQColor(*shadow);
        p.setPen(Qt::NoPen);
        // Outer layers are drawn first. Layer i moves down 0.9·i, widens 0.3·i to each side and
        // below, and gets 0.55/i of the shadow alpha: i = 5 gives 0.11, i = 1 gives 0.55.
        for (int i = GlassCard::shadowDepth; i >= 1; --i) {
            QColor layer = withAlpha(color, color.alphaF() * 0.55 / i);
            p.setBrush(layer);
            QRectF r = surface.translated(0, i * 0.9).adjusted(-i * 0.3, 0, i * 0.3, i * 0.3);
            p.drawRoundedRect(r, radius + i * 0.3, radius + i * 0.3);
        }
    }
    QPainterPath path;
    path.addRoundedRect(surface, radius, radius);
    p.fillPath(path, glassMaterial(appearance));
    if (auto overlay = style.tintOverlay()) p.fillPath(path, toQColor(*overlay, appearance));
    QPen outline(toQColor(GlassSurfaceStyle::outlineColor(appearance)), GlassSurfaceStyle::outlineWidth + 0.3);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

GlassCard::GlassCard(GlassSurfaceStyle style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {}

void GlassCard::setSurface(GlassSurfaceStyle style) {
    style_ = std::move(style);
    update();
}

QVBoxLayout* GlassCard::column(int inset, int spacing) {
    auto* layout = new QVBoxLayout(this);
    // Installs a new layout on the card, so call it once per card because a widget holds one
    // layout.
    layout->setContentsMargins(inset, inset, inset, inset + (style_.shadow ? shadowDepth : 0));
    layout->setSpacing(spacing);
    return layout;
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRectF r = rect();
    if (style_.shadow) r.adjust(0, 0, 0, -shadowDepth);
    paintGlassSurface(p, r, style_);
}

}  // namespace tallywick::gui
