/*
 * Draws a twelve-spoke indeterminate spinner whose brightest spoke moves one place every 80 ms.
 * The timer runs only between show and hide events, and each tick bumps the step and asks for a
 * repaint.
 */
#include "gui/SpinnerWidget.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTimer>

#include "gui/Style.h"

namespace tallywick::gui {

SpinnerWidget::SpinnerWidget(double size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setFixedSize(sizeHint());
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Wraps at 12 so the step always names one of the twelve spokes.
        step_ = (step_ + 1) % 12;
        update();
    });
}

QSize SpinnerWidget::sizeHint() const {
    int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void SpinnerWidget::showEvent(QShowEvent*) { timer_->start(); }
void SpinnerWidget::hideEvent(QHideEvent*) { timer_->stop(); }

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    double r = std::min(width(), height()) / 2.0;
    QColor base = labelColor(LabelColor::secondary);
    for (int i = 0; i < 12; ++i) {
        // How many ticks ago spoke i led, with +12 keeping the operand non-negative. With step_ 3,
        // spoke 3 has age 0 and full alpha, and spoke 4 has age 11, so its alpha is scaled by
        // about 0.15.
        int age = (step_ - i + 12) % 12;
        p.setPen(QPen(withAlpha(base, base.alphaF() * (1.0 - age / 13.0)), std::max(1.2, r * 0.2), Qt::SolidLine,
                      Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.92));
        p.rotate(30);
    }
}

}  // namespace tallywick::gui
