/*
 * Paints two presentation models as Qt widgets: a capsule quota bar with an optional pace mark,
 * and a percentage figure followed by a caption. ProgressBarWidget draws the track, then the fill
 * with a glow, a horizontal gradient and a vertical sheen, then the outline, and last the pace
 * mark so it sits above everything else. ReadoutWidget draws the figure and the caption on one
 * shared baseline. Its sizeHint and paintEvent measure with the same fonts and spacing, so the
 * hinted width matches what is drawn.
 */
#include "gui/ProgressBarWidget.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "gui/Painting.h"
#include "gui/Style.h"

namespace tallywick::gui {

ProgressBarWidget::ProgressBarWidget(QuotaProgressBar bar, QWidget* parent) : QWidget(parent), bar_(std::move(bar)) {
    setAccessibleName(qs(QuotaProgressBar::accessibilityLabel()));
    setAccessibleDescription(qs(bar_.accessibilityValue()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is locked to the hint: the bar height rounded up plus 6, so a 7.5 pixel bar gives
    // a 14 pixel widget; only the width follows the layout.
    setFixedHeight(sizeHint().height());
}

// A little room above and below the capsule for its glow.
QSize ProgressBarWidget::sizeHint() const { return {120, static_cast<int>(std::ceil(bar_.height)) + 6}; }
// The bar may shrink to 20 pixels wide but never below its fixed height.
QSize ProgressBarWidget::minimumSizeHint() const { return {20, sizeHint().height()}; }

void ProgressBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(bar_.opacity());
    Appearance appearance = currentAppearance();
    // Starting 3 pixels down centres the capsule in the 6 spare pixels. Half a pixel is left at
    // each end, so the track is one pixel narrower than the widget.
    QRectF track(0.5, 3, width() - 1.0, bar_.height);
    QPainterPath trackPath = capsule(track);
    p.fillPath(trackPath, toQColor(QuotaProgressBar::trackColor, appearance));

    double fillWidth = bar_.fillWidth(track.width());
    if (fillWidth > 0) {
        QColor fill = toQColor(bar_.fillColor(false), appearance);
        // The fill rect is at least as wide as the smaller of the track's height and width, so the
        // capsule can still form its round ends; an 8 pixel tall track with 3 pixels of fill gets
        // an 8 pixel wide capsule.
        QRectF fillRect(track.left(), track.top(), std::max(fillWidth, std::min(track.height(), track.width())),
                        track.height());
        QPainterPath fillPath = capsule(fillRect);
        p.save();
        // That widened capsule is then clipped back to the real fill width, so a 3 pixel fill
        // shows only 3 pixels of a rounded shape. The clip spans the widget's full height so the
        // glow above and below survives.
        if (fillWidth < track.height()) p.setClipRect(QRectF(track.left(), 0, fillWidth, height()));
        // A soft glow of the fill colour.
        for (int i = 3; i >= 1; --i) {
            // The widest layer, at 2.4 pixels out, is drawn first at a third of the alpha; each
            // narrower layer is stronger, so the stacked layers brighten toward the fill's edge.
            QRectF glow = fillRect.adjusted(-i * 0.8, -i * 0.8, i * 0.8, i * 0.8);
            p.fillPath(capsule(glow), withAlpha(fill, QuotaProgressBar::shadowOpacity * 0.28 / i));
        }
        QLinearGradient across(fillRect.topLeft(), fillRect.topRight());
        across.setColorAt(0, withAlpha(fill, QuotaProgressBar::fillGradientStartOpacity));
        across.setColorAt(1, fill);
        p.fillPath(fillPath, across);
        QLinearGradient sheen(fillRect.topLeft(), fillRect.bottomLeft());
        sheen.setColorAt(0, withAlpha(Qt::white, QuotaProgressBar::sheenStartOpacity));
        sheen.setColorAt(1, withAlpha(Qt::white, 0));
        p.fillPath(fillPath, sheen);
        // Restoring drops the clip, so the outline and pace mark are never cut by a short fill.
        p.restore();
    }
    // The outline is stroked after the fill so it also covers the fill's edge.
    p.setPen(QPen(toQColor(QuotaProgressBar::outlineColor, appearance), QuotaProgressBar::outlineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trackPath);

    if (paceMark_) {
        // Over the fill and the track alike: a dark line with a light halo (the reverse in
        // dark appearance), from the top of the widget to its bottom.
        double x = track.left() + std::clamp(*paceMark_, 0.0, 1.0) * track.width();
        x = std::clamp(x, track.left() + 1.0, track.right() - 1.0);
        QColor ink = labelColor(LabelColor::primary, appearance);
        QColor halo = isDark(appearance) ? QColor(0, 0, 0) : QColor(255, 255, 255);
        // Full opacity here, so the mark stays strong even when the bar's own opacity dims the
        // track and fill.
        p.setOpacity(1);
        // The wide halo is drawn first and the narrower ink line over it. Both stop 1.2 pixels
        // short of the edges so their round caps stay inside the widget.
        p.setPen(QPen(withAlpha(halo, 0.85), 3.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 1.2), QPointF(x, height() - 1.2));
        p.setPen(QPen(withAlpha(ink, 0.78), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 1.2), QPointF(x, height() - 1.2));
    }
}

void ProgressBarWidget::setPaceMark(std::optional<double> fraction) {
    // A NaN or infinite fraction counts as no mark. An unchanged value returns early, without a
    // repaint.
    if (fraction && !std::isfinite(*fraction)) fraction.reset();
    if (paceMark_ == fraction) return;
    paceMark_ = fraction;
    update();
}

ReadoutWidget::ReadoutWidget(RemainingQuotaReadout readout, QWidget* parent)
    : QWidget(parent), readout_(std::move(readout)) {
    setAccessibleName(qs(RemainingQuotaReadout::accessibilityLabel()));
    setAccessibleDescription(qs(readout_.accessibilityValue()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ReadoutWidget::figureText() const { return qs(readout_.figure()); }

QSize ReadoutWidget::sizeHint() const {
    QFontMetrics figure(toQFont(readout_.figureFont()));
    QFontMetrics caption(toQFont(RemainingQuotaReadout::captionFont()));
    // Width is the figure's advance, the spacing, the caption's advance and 2 pixels of slack;
    // height is the figure font's alone, since the caption shares its baseline.
    int width = figure.horizontalAdvance(figureText()) + static_cast<int>(RemainingQuotaReadout::spacing) +
                caption.horizontalAdvance(qs(RemainingQuotaReadout::caption())) + 2;
    return {width, figure.height()};
}

void ReadoutWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont figureFont = toQFont(readout_.figureFont());
    QFont captionFont = toQFont(RemainingQuotaReadout::captionFont());
    QFontMetrics figure(figureFont);
    // A baseline at the figure's ascent puts the figure's top at y = 0; the caption below is drawn
    // on this same baseline in its smaller font.
    int baseline = figure.ascent();
    p.setFont(figureFont);
    p.setPen(toQColor(readout_.accent));
    p.drawText(QPointF(0, baseline), figureText());
    p.setFont(captionFont);
    p.setPen(toQColor(RemainingQuotaReadout::captionTint()));
    // The caption's x repeats the sizeHint arithmetic, so the caption lands where the width was
    // reserved for it.
    p.drawText(QPointF(figure.horizontalAdvance(figureText()) + RemainingQuotaReadout::spacing, baseline),
               qs(RemainingQuotaReadout::caption()));
}

}  // namespace tallywick::gui
