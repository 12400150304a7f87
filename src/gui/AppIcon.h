#pragma once

#include <optional>

#include <QIcon>
#include <QImage>

class QPainter;
class QRectF;

namespace tallywick::gui {

// The application's own icon: a gauge on a rounded square in the brand colour (the same
// drawing as data/tallywick.svg).
void paintApplicationIcon(QPainter& painter, const QRectF& rect);
QIcon applicationIcon();

// The tray item: a ring gauge of the tightest product's remaining share, in `color`; an
// empty ring with a dot while nothing is known.
QImage trayGaugeImage(std::optional<double> ratio, const QColor& color, const QColor& track, int size,
                      qreal devicePixelRatio = 1);

}  // namespace tallywick::gui
