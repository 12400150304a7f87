#include "gui/ScreenFit.h"

#include <algorithm>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tallywick::gui::screenfit {

namespace {

// `value` moved into [low, high]; `low` wins when the range is empty (too big to fit: keep
// the leading edge on screen).
int clampInto(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// Whether the panel opens above or below the item (a tray in a bar along the top or bottom
// edge), or beside it (a bar along a side).
bool opensBeside(const QRect& anchor, const QRect& area) {
    QPoint c = anchor.center();
    int areaBottom = area.y() + area.height();
    int areaRight = area.x() + area.width();
    // A desktop leaves its bars out of the available geometry: outside it tells the edge.
    if (c.y() < area.y() || c.y() >= areaBottom) return false;
    if (c.x() < area.x() || c.x() >= areaRight) return true;
    // Otherwise the nearer edge decides; a corner counts as the top or bottom bar.
    int vertical = std::min(c.y() - area.y(), areaBottom - c.y());
    int horizontal = std::min(c.x() - area.x(), areaRight - c.x());
    return vertical > area.height() / 4 && horizontal <= area.width() / 4;
}

struct Room {
    int before;  // above, or left of, the item
    int after;   // below, or right of, it
};

// The room between the item and the area's edges, along one axis; an item outside the area
// (in a bar the desktop left out of it) leaves the whole area on that side.
Room roomAlong(int itemStart, int itemEnd, int areaStart, int areaEnd) {
    int low = areaStart + screenMargin;
    int high = areaEnd - screenMargin;
    return {std::min(itemStart - panelGap, high) - low, high - std::max(itemEnd + panelGap, low)};
}

Room roomAround(const QRect& anchor, const QRect& area, bool beside) {
    if (beside) return roomAlong(anchor.x(), anchor.x() + anchor.width(), area.x(), area.x() + area.width());
    return roomAlong(anchor.y(), anchor.y() + anchor.height(), area.y(), area.y() + area.height());
}

}  // namespace

bool compositorPlacesWindows() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

QScreen* screenFor(const QRect& anchor) {
    QScreen* screen = nullptr;
    if (!compositorPlacesWindows()) {
        if (anchor.isValid()) screen = QGuiApplication::screenAt(anchor.center());
        if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen;
}

int panelHeightLimit(const QRect& anchor, const QRect& area) {
    int whole = std::max(1, area.height() - 2 * screenMargin);
    if (!anchor.isValid() || opensBeside(anchor, area)) return whole;
    Room room = roomAround(anchor, area, false);
    return std::clamp(std::max(room.before, room.after), 1, whole);
}

int placedPanelHeightLimit(const QRect& screen, const QRect& available, QSize frame) {
    int share = static_cast<int>(screen.height() * placedPanelShare);
    int room = std::min(available.height(), share) - frame.height() - 2 * screenMargin;
    return std::max(1, room);
}

QPoint panelPosition(const QRect& anchor, const QRect& area, QSize size) {
    int left = area.x() + screenMargin;
    int top = area.y() + screenMargin;
    int right = area.x() + area.width() - screenMargin - size.width();
    int bottom = area.y() + area.height() - screenMargin - size.height();
    if (!anchor.isValid()) {
        return {clampInto(area.center().x() - size.width() / 2, left, right),
                clampInto(area.center().y() - size.height() / 2, top, bottom)};
    }
    bool beside = opensBeside(anchor, area);
    Room room = roomAround(anchor, area, beside);
    bool after = room.after >= room.before;
    if (beside) {
        int x = after ? anchor.x() + anchor.width() + panelGap : anchor.x() - panelGap - size.width();
        return {clampInto(x, left, right), clampInto(anchor.center().y() - size.height() / 2, top, bottom)};
    }
    int y = after ? anchor.y() + anchor.height() + panelGap : anchor.y() - panelGap - size.height();
    return {clampInto(anchor.center().x() - size.width() / 2, left, right), clampInto(y, top, bottom)};
}

WindowFit fitWindow(const QRect& area, QSize frame, QSize minimum, QSize preferred) {
    QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
    QSize fittedMinimum = minimum.boundedTo(room);
    return {fittedMinimum, preferred.boundedTo(room).expandedTo(fittedMinimum)};
}

QSize frameOf(const QWidget* window) {
    if (!window->isVisible()) return assumedFrame;
    return (window->frameGeometry().size() - window->geometry().size()).expandedTo(QSize(0, 0));
}

QPoint keepInside(const QRect& frameGeometry, const QRect& area) {
    return {clampInto(frameGeometry.x(), area.x(), area.x() + area.width() - frameGeometry.width()),
            clampInto(frameGeometry.y(), area.y(), area.y() + area.height() - frameGeometry.height())};
}

}  // namespace tallywick::gui::screenfit
