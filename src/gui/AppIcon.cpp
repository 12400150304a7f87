/*
 * Draws the application icon and the tray gauge with QPainter. The icon is drawn in a fixed
 * 128-unit space, scaled into the largest centred square of the target, and applicationIcon
 * renders it at seven pixel sizes into one QIcon. The tray gauge is a ring drawn in logical units
 * on an image whose pixel size follows the device pixel ratio.
 */
#include "gui/AppIcon.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tallywick::gui {

void paintApplicationIcon(QPainter& p, const QRectF& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    double s = std::min(rect.width(), rect.height());
    QRectF square(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    p.translate(square.topLeft());
    // At 16 pixels the scale is 0.125, so the 120-unit body becomes 15 pixels.
    p.scale(s / 128.0, s / 128.0);

    QLinearGradient background(0, 0, 0, 128);
    background.setColorAt(0, QColor(0x2C, 0x7F, 0xB8));
    background.setColorAt(1, QColor(0x1A, 0x4F, 0x75));
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    p.fillPath(body, background);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1.5));
    p.drawPath(body);

    // A 240° dial: a faint track, then the remaining share.
    QRectF dial(26, 30, 76, 76);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 60), 11, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are sixteenths of a degree, counter-clockwise from three o'clock. The track runs
    // clockwise from 210° through 240° to -30°, and the fill runs through 165° to 45°.
    p.drawArc(dial, 210 * 16, -240 * 16);
    p.setPen(QPen(QColor(0xA3, 0xBE, 0x8C), 11, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(dial, 210 * 16, -165 * 16);
    // The needle.
    double angle = (210 - 165) * 3.14159265358979 / 180;
    QPointF centre = dial.center();
    // The needle points at the fill's end, 45°. Its tip sits about 21.2 units right of and above
    // the centre, with y subtracted because y grows downwards.
    QPointF tip(centre.x() + 30 * std::cos(angle), centre.y() - 30 * std::sin(angle));
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 8, 8);
    p.restore();
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintApplicationIcon(p, QRectF(0, 0, size, size));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QImage trayGaugeImage(std::optional<double> ratio, const QColor& color, const QColor& track, int size,
                      qreal devicePixelRatio) {
    // Size 22 at ratio 2 gives a 44-pixel image, while drawing still uses 22 logical units.
    int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    double width = std::max(2.0, size * 0.17);
    // The ring is inset by half the stroke plus half a pixel so the pen stays inside the image;
    // size 22 gives a 3.74-wide stroke.
    QRectF ring(width / 2 + 0.5, width / 2 + 0.5, size - width - 1, size - width - 1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(track, width, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    if (ratio) {
        // A NaN ratio counts as 0: no arc is drawn, but the dot of the known state still is.
        double share = std::isnan(*ratio) ? 0.0 : std::clamp(*ratio, 0.0, 1.0);
        if (share > 0) {
            p.setPen(QPen(color, width, Qt::SolidLine, share < 1 ? Qt::RoundCap : Qt::FlatCap));
            // From twelve o'clock, clockwise.
            p.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(share * 360 * 16)));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(ring.center(), size * 0.13, size * 0.13);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(ring.center(), size * 0.11, size * 0.11);
    }
    p.end();
    return image;
}

}  // namespace tallywick::gui
