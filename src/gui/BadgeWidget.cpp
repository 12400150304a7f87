/*
 * Paints two fixed-size capsule widgets, each sized from its font's metrics. A badge has a glass
 * background, an optional surface tint, an outline, and a symbol with its text in the badge's
 * tint. A tag is plain text on a filled capsule.
 */
#include "gui/BadgeWidget.h"

#include <QPainter>
#include <QPainterPath>

#include "gui/Painting.h"
#include "gui/Style.h"
#include "gui/Symbols.h"
#include "presentation/GlassSurfaceStyle.h"

namespace tallywick::gui {

BadgeWidget::BadgeWidget(QuotaStatusBadge badge, QWidget* parent) : QWidget(parent), badge_(std::move(badge)) {
    setAccessibleName(qs(badge_.text));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BadgeWidget::sizeHint() const {
    QFontMetrics fm(toQFont(QuotaStatusBadge::font()));
    int icon = fm.height() - 3;
    // The width is a left margin of 9, an icon square 3 less than the line height, a gap of 4, the
    // text and 10 on the right. A line height of 17 and a 40-wide text give 77 by 24.
    int width = 9 + icon + 4 + fm.horizontalAdvance(qs(badge_.text)) + 10;
    return {width, fm.height() + 7};
}

void BadgeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The rectangle is inset by half a pixel so the outline lies within the widget.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path = capsule(r);
    p.fillPath(path, glassMaterial());
    if (auto surface = badge_.surfaceTint()) p.fillPath(path, toQColor(*surface));
    p.setPen(QPen(toQColor(GlassSurfaceStyle::outlineColor(currentAppearance())), 0.8));
    p.drawPath(path);

    QFont font = toQFont(QuotaStatusBadge::font());
    QFontMetrics fm(font);
    QColor color = toQColor(badge_.tint);
    int icon = fm.height() - 3;
    QRectF iconRect(9, (height() - icon) / 2.0, icon, icon);
    Symbols::paint(p, badge_.systemImage, iconRect, color);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(iconRect.right() + 4, 0, width() - iconRect.right() - 4, height()),
               Qt::AlignVCenter | Qt::AlignLeft, qs(badge_.text));
}

TagWidget::TagWidget(QString text, Font font, QColor textColor, QColor fill, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(toQFont(font)), textColor_(textColor), fill_(fill) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TagWidget::sizeHint() const {
    QFontMetrics fm(font_);
    // Leaves seven pixels on either side of the text and two above and below.
    return {fm.horizontalAdvance(text_) + 14, fm.height() + 4};
}

void TagWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule(QRectF(rect())), fill_);
    p.setFont(font_);
    p.setPen(textColor_);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace tallywick::gui
