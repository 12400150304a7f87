#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// Where the tray's windows go on the screen. The arithmetic is kept apart from the widgets so
// every placement can be checked without a display.
namespace tallywick::gui::screenfit {

// Pixels between the panel and the tray item, and between the panel and the screen's edge.
constexpr int panelGap = 6;
constexpr int screenMargin = 4;
// What a desktop's frame usually adds to a window before the real frame is known.
constexpr QSize assumedFrame{8, 40};
// Of a screen's height, the most a panel that the desktop places may take: the rest is left
// for bars that the screen's available geometry does not leave out (layer-shell bars such as
// waybar's on Wayland).
constexpr double placedPanelShare = 0.8;

// Whether the compositor places every window and the application cannot read the pointer's
// position or the tray item's place (Wayland).
bool compositorPlacesWindows();

// The screen a window opened from the tray belongs on: the one holding the tray item, else
// the one under the pointer, else the primary screen. Where the compositor places windows,
// neither is known: the primary screen.
QScreen* screenFor(const QRect& anchor);

// How tall the panel may be when it drops from `anchor` (the tray item; invalid when the tray
// does not say where its item is) within `area` (the screen's available geometry): the room
// on the side of the item where it opens, so the panel never covers the item or leaves the
// screen.
int panelHeightLimit(const QRect& anchor, const QRect& area);

// How tall the panel may be as a window the desktop places (no tray item to drop from, or a
// compositor that places windows itself), given the screen's whole and available geometry and
// the window's frame: within the available geometry with a margin on each side, and never
// more than `placedPanelShare` of the screen, so that it fits between any bars wherever the
// desktop puts it.
int placedPanelHeightLimit(const QRect& screen, const QRect& available, QSize frame);

// Where the panel of `size` goes: beside the item on the side with more room (below or above
// an item at the top or bottom edge, right or left of one at a side edge), centred on the
// item along that edge, always inside `area`.
QPoint panelPosition(const QRect& anchor, const QRect& area, QSize size);

// A window's size within `area` given its frame: `preferred` and `minimum` shrink to what fits
// and no further; nothing grows.
struct WindowFit {
    QSize minimum;
    QSize size;
    bool operator==(const WindowFit&) const = default;
};
WindowFit fitWindow(const QRect& area, QSize frame, QSize minimum, QSize preferred);

// The frame the desktop draws around `window`: known once it has been shown, else assumed.
QSize frameOf(const QWidget* window);

// Keeps a shown window (frame included) inside `area`, moving it as little as possible.
QPoint keepInside(const QRect& frameGeometry, const QRect& area);

}  // namespace tallywick::gui::screenfit
