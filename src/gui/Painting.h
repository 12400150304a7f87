#pragma once

#include <algorithm>

#include <QColor>
#include <QPainterPath>
#include <QRectF>

#include "gui/Style.h"

// Shapes and tones shared by the painted pieces every window is made of (GlassCard, BadgeWidget,
// ProgressBarWidget, GlassButton …). Each of those draws one presentation record and decides
// nothing about what it shows.
namespace tallywick::gui {

inline QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

inline QColor neutral(double opacity) {
    return withAlpha(isDark(currentAppearance()) ? QColor(255, 255, 255) : QColor(0, 0, 0), opacity);
}

}  // namespace tallywick::gui
