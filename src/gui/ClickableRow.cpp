/*
 * Implements two small painted widgets: a clickable row and a one-pixel separator. The row draws
 * whatever color its caller's background function returns for the current hover state and adds a
 * brand-tinted focus ring while it has focus. It emits clicked for a left press and release that
 * both stay inside it, or for Return, Enter or Space. The separator fills one line between its two
 * insets, at an alpha scaled by its opacity.
 */
#include "gui/ClickableRow.h"

#include <algorithm>

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "gui/Painting.h"
#include "gui/Style.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::gui {

ClickableRow::ClickableRow(QWidget* parent) : QWidget(parent) {
    // Strong focus lets Tab or a click focus the row, which keyboard activation in keyPressEvent
    // and the focus ring in paintEvent both depend on.
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void ClickableRow::setBackground(Background background, double cornerRadius) {
    background_ = std::move(background);
    cornerRadius_ = cornerRadius;
    update();
}

void ClickableRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (background_) {
        // A nullopt from the caller's function means no fill for this hover state, so the parent
        // shows through.
        if (auto color = background_(hovered_)) {
            p.setPen(Qt::NoPen);
            p.setBrush(*color);
            p.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(toQColor(TallywickGlass::brand), 0.55), 1.4));
        p.setBrush(Qt::NoBrush);
        // The ring is inset by one pixel so the 1.4-pixel pen is not clipped at the widget's
        // edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius_, cornerRadius_);
    }
}

void ClickableRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ClickableRow::leaveEvent(QEvent*) {
    hovered_ = false;
    // Dropping pressed_ on leave means a press that drags out and comes back does not count as a
    // click on release.
    pressed_ = false;
    update();
}

void ClickableRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    bool wasPressed = pressed_;
    pressed_ = false;
    // pressed_ is reset before the test so each press yields at most one click; the release must
    // be the left button and land inside the row.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void ClickableRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

Hairline::Hairline(double insetLeading, QWidget* parent, double trailingInset, double opacity)
    : QWidget(parent), leading_(insetLeading), trailing_(trailingInset), opacity_(opacity) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The width is clamped at zero when the insets exceed the widget, e.g. width 30 with insets 20
    // and 16 gives 30 − 36, drawn as 0; opacity 1.4 gives alpha 0.112.
    p.fillRect(QRectF(leading_, 0, std::max(0.0, width() - leading_ - trailing_), 1), neutral(0.08 * opacity_));
}

}  // namespace tallywick::gui
