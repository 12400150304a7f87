/*
 * Paints a checkable pill-shaped toggle of fixed 34×20 size. It has a brand-coloured or neutral
 * track, a white knob with a faint shadow that sits left when off and right when checked, and a
 * brand-tinted outline while focused. Checking, clicks and keys come from QAbstractButton.
 */
#include "gui/SwitchButton.h"

#include <QPainter>

#include "gui/Painting.h"
#include "gui/Style.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::gui {

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchButton::sizeHint() const { return {34, 20}; }

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    Appearance appearance = currentAppearance();
    QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor on = toQColor(TallywickGlass::brand, appearance);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : neutral(isDark(appearance) ? 0.22 : 0.16));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is 4 smaller than the track, leaving a 2-pixel margin. At 34×20 the track spans
    // 1..33 and is 18 tall, so the 14-pixel knob starts at 17 when checked and at 3 when off.
    double knob = track.height() - 4;
    double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // The shadow is drawn 0.6 lower first, so the white knob covers all but its bottom edge.
    p.setBrush(withAlpha(Qt::black, 0.12));
    p.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(on, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

}  // namespace tallywick::gui
