/*
 * Turns icon identifiers into tinted square pixmaps, preferring a desktop theme icon and otherwise
 * painting a vector glyph on a 24 × 24 grid. pixmap() is the central path: it builds a cache key,
 * tries themeName() and QIcon, and falls back to drawnPixmap(), which scales a painter to the grid
 * and hands it to drawGlyph(). Glyph bundles the painter and an opaque colour with stroke, fill
 * and punch helpers; the shape helpers above drawGlyph build on it. A process-wide flag set by
 * setUsesThemeIcons() decides whether the theme is consulted, and it is part of every cache key.
 * paint() sizes and centres such a pixmap inside a rectangle.
 */
#include "gui/Symbols.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

namespace tallywick::gui {

namespace {

// Function-local static holding the theme-icon preference; it starts true, setUsesThemeIcons()
// writes it and pixmap() reads it on every call.
bool& usesThemeIcons() {
    static bool value = true;
    return value;
}

constexpr double pi = 3.14159265358979323846;

// Glyphs are drawn on a 24 × 24 grid; the painter is scaled to the requested size. A
// painter's pen is the glyph colour; marks inside filled shapes are punched out.
struct Glyph {
    // Borrowed painter; a Glyph must not outlive the QPainter it wraps.
    QPainter& p;
    // drawnPixmap() passes the tint with its alpha stripped, so everything drawn here is opaque
    // and translucency is applied once afterwards.
    QColor color;

    // Widths are in grid units; the painter's scale turns 1.9 into about 1.27 device pixels on a
    // 16-pixel pixmap. Round caps and joins soften line ends and corners.
    QPen pen(double width = 1.9) const {
        QPen result(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        return result;
    }
    void stroke(const QPainterPath& path, double width = 1.9) {
        // The brush is cleared first because an earlier fill() or dot() leaves the painter's brush
        // set, which would otherwise fill the path.
        p.setBrush(Qt::NoBrush);
        p.setPen(pen(width));
        p.drawPath(path);
    }
    void fill(const QPainterPath& path) {
        // The pen is cleared so a filled shape gets no outline from an earlier stroke.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(path);
    }
    void line(double x1, double y1, double x2, double y2, double width = 1.9) {
        // Only the pen matters for a line, so the brush is left as it was.
        p.setPen(pen(width));
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    void dot(double x, double y, double r) {
        // Same brush-only drawing as fill(); r is the radius in grid units.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(x, y), r, r);
    }
    // Draws `mark` transparent: a cut-out inside a filled shape.
    void punch(const std::function<void()>& mark) {
        // save() and restore() bracket the Clear mode, so pens and brushes the mark sets up are
        // also undone. Under Clear whatever the mark draws sets pixels to transparent, whatever
        // its colour.
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        mark();
        p.restore();
    }
};

QPainterPath circlePath(double cx, double cy, double r) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

QPainterPath roundedRect(double x, double y, double w, double h, double r) {
    QPainterPath path;
    // The corner radius is given in grid units, the same as the rectangle.
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

// Marks that sit inside a circle, sized for the 24-grid circle of radius ~10.
void checkMark(Glyph& g, double width = 2.3) {
    // Coordinates fit the circle of radius 10.2 used by circle() in drawGlyph; the default width
    // 2.3 suits the filled variant and callers pass 2.0 for outlines.
    QPainterPath path(QPointF(7.2, 12.4));
    path.lineTo(10.6, 15.8);
    path.lineTo(16.9, 8.7);
    g.stroke(path, width);
}
// The defaults centre the mark in a circle; the warning triangle passes 8.6, 13.9 and 17.4 to move
// it down into the triangle's wider lower part.
void exclamationMark(Glyph& g, double top = 6.6, double bottom = 13.2, double dotY = 17.2) {
    g.line(12, top, 12, bottom, 2.5);
    g.dot(12, dotY, 1.45);
}
void questionMark(Glyph& g) {
    QPainterPath path(QPointF(9.2, 9.6));
    path.cubicTo(9.2, 5.9, 14.8, 5.9, 14.8, 9.3);
    path.cubicTo(14.8, 11.4, 12, 11.6, 12, 14.0);
    g.stroke(path, 2.2);
    g.dot(12, 17.4, 1.35);
}
void infoMark(Glyph& g) {
    g.dot(12, 7.6, 1.45);
    g.line(12, 11, 12, 17, 2.4);
}
void minusMark(Glyph& g) { g.line(7.5, 12, 16.5, 12, 2.3); }
void pauseMark(Glyph& g) {
    g.line(10, 8.5, 10, 15.5, 2.3);
    g.line(14, 8.5, 14, 15.5, 2.3);
}
// r is half the extent of each diagonal, so the cross spans 2 × r on both axes around (cx, cy).
void xMark(Glyph& g, double cx, double cy, double r, double width) {
    g.line(cx - r, cy - r, cx + r, cy + r, width);
    g.line(cx - r, cy + r, cx + r, cy - r, width);
}

// An arc on a circle with an arrowhead at its end, turning clockwise on screen.
void clockwiseArrow(Glyph& g, double cx, double cy, double r, double startDegrees, double sweepDegrees, double width,
                    bool filledHead = true) {
    // Qt arc angles are in degrees, counterclockwise from three o'clock, so the negative sweep on
    // the next lines turns the arc clockwise on screen.
    QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    QPainterPath arc;
    arc.arcMoveTo(box, startDegrees);
    arc.arcTo(box, startDegrees, -sweepDegrees);
    g.stroke(arc, width);
    // The arc's end angle in radians; for "arrow.clockwise" it is (40 − 300) = −260 degrees.
    double end = (startDegrees - sweepDegrees) * pi / 180;
    // Qt's arc angles count with y pointing up, so the sine is subtracted to get the screen y of
    // the arc's end.
    QPointF tip(cx + r * std::cos(end), cy - r * std::sin(end));
    // The derivative of (cos θ, −sin θ) as θ decreases, that is, the direction the arc is
    // travelling at its end.
    QPointF tangent(std::sin(end), std::cos(end));  // clockwise direction on screen
    // The outward radial direction at the tip, used to spread the arrowhead's base across the arc.
    QPointF normal(std::cos(end), -std::sin(end));
    // The arrowhead scales with the stroke: a width of 2.1 gives a half-base of 3.57 and a point
    // 3.93 ahead of the arc's end.
    double head = width * 1.7;
    QPainterPath arrow(tip + tangent * head * 1.1);
    arrow.lineTo(tip + normal * head);
    arrow.lineTo(tip - normal * head);
    arrow.closeSubpath();
    if (filledHead) {
        // A thin round-joined outline around the filled triangle rounds its corners to match the
        // stroked arc.
        g.p.setPen(g.pen(width * 0.6));
        g.p.setBrush(g.color);
        g.p.drawPath(arrow);
    }
}

// Places corners points evenly on a circle, starting at rotationDegrees; y uses +sin, so angles
// turn clockwise on screen. For the octagon, 8 corners rotated 22.5 degrees put a flat edge at the
// top, bottom and both sides.
QPainterPath polygonPath(int corners, double cx, double cy, double r, double rotationDegrees) {
    QPainterPath path;
    for (int i = 0; i < corners; ++i) {
        double a = (rotationDegrees + 360.0 * i / corners) * pi / 180;
        QPointF point(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// A 24-point star alternating between radii 10.6 and 9.0, giving 12 outer tips; it starts at −π/2,
// straight above the centre. The loop runs to i == points, which lands back on the first point.
QPainterPath sealPath() {
    QPainterPath path;
    const int points = 24;
    for (int i = 0; i <= points; ++i) {
        double a = 2 * pi * i / points - pi / 2;
        double r = i % 2 == 0 ? 10.6 : 9.0;
        QPointF point(12 + r * std::cos(a), 12 + r * std::sin(a));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void person(Glyph& g, double cx, double cy, double scale) {
    // Translate, scale, then translate back by 12 so the person drawn around the grid centre (12,
    // 12) appears centred on (cx, cy) at the given scale; restore() removes that transform.
    g.p.save();
    g.p.translate(cx, cy);
    g.p.scale(scale, scale);
    g.p.translate(-12, -12);
    QPainterPath head = circlePath(12, 9.3, 3.4);
    g.stroke(head, 1.8);
    QPainterPath body(QPointF(5.9, 18.6));
    body.cubicTo(7.2, 15.4, 9.4, 14.4, 12, 14.4);
    body.cubicTo(14.6, 14.4, 16.8, 15.4, 18.1, 18.6);
    g.stroke(body, 1.8);
    g.p.restore();
}

// Selects the drawing by exact name in one if/else chain; any name without a branch reaches the
// final fallback, so some glyph is always drawn.
void drawGlyph(std::string_view name, Glyph& g) {
    // Filled circles use radius 10.2 and punch the mark out; outlined ones use radius 9.4 with a
    // 1.8 stroke, whose outer edge at 9.4 + 0.9 = 10.3 roughly matches the filled disc's size.
    auto circle = [&](bool filled, const std::function<void()>& mark) {
        if (filled) {
            g.fill(circlePath(12, 12, 10.2));
            g.punch(mark);
        } else {
            g.stroke(circlePath(12, 12, 9.4), 1.8);
            mark();
        }
    };

    if (name == "checkmark") {
        QPainterPath path(QPointF(5.2, 12.6));
        path.lineTo(10.0, 17.4);
        path.lineTo(19.0, 6.8);
        g.stroke(path, 2.6);
    } else if (name == "checkmark.circle.fill") {
        circle(true, [&] { checkMark(g); });
    } else if (name == "checkmark.circle") {
        circle(false, [&] { checkMark(g, 2.0); });
    } else if (name == "exclamationmark.circle.fill") {
        circle(true, [&] { exclamationMark(g); });
    } else if (name == "exclamationmark.circle") {
        circle(false, [&] { exclamationMark(g); });
    } else if (name == "questionmark.circle") {
        circle(false, [&] { questionMark(g); });
    } else if (name == "questionmark.circle.fill") {
        circle(true, [&] { questionMark(g); });
    } else if (name == "info.circle") {
        circle(false, [&] { infoMark(g); });
    } else if (name == "minus.circle") {
        circle(false, [&] { minusMark(g); });
    } else if (name == "pause.circle") {
        circle(false, [&] { pauseMark(g); });
    } else if (name == "ellipsis.circle") {
        circle(false, [&] {
            g.dot(7.6, 12, 1.4);
            g.dot(12, 12, 1.4);
            g.dot(16.4, 12, 1.4);
        });
    } else if (name == "exclamationmark.triangle.fill") {
        QPainterPath triangle;
        triangle.moveTo(12, 2.6);
        triangle.lineTo(22.4, 20.6);
        triangle.lineTo(1.6, 20.6);
        triangle.closeSubpath();
        // Pen and brush together fill the triangle and round its corners; the 2.2 pen pushes the
        // outline 1.1 past the path.
        g.p.setPen(g.pen(2.2));
        g.p.setBrush(g.color);
        g.p.drawPath(triangle);
        g.punch([&] { exclamationMark(g, 8.6, 13.9, 17.4); });
    } else if (name == "exclamationmark.octagon.fill") {
        g.fill(polygonPath(8, 12, 12, 10.6, 22.5));
        g.punch([&] { exclamationMark(g); });
    } else if (name == "checkmark.seal.fill") {
        g.fill(sealPath());
        g.punch([&] { checkMark(g); });
    } else if (name == "checkmark.seal") {
        g.stroke(sealPath(), 1.6);
        checkMark(g, 2.0);
    } else if (name == "arrow.clockwise") {
        clockwiseArrow(g, 12, 12.6, 7.6, 40, 300, 2.1);
    } else if (name == "arrow.clockwise.circle.fill") {
        g.fill(circlePath(12, 12, 10.2));
        g.punch([&] { clockwiseArrow(g, 12, 12.4, 5.0, 40, 300, 1.9); });
    } else if (name == "arrow.triangle.2.circlepath") {
        clockwiseArrow(g, 12, 12, 7.4, 170, 140, 1.9);
        clockwiseArrow(g, 12, 12, 7.4, -10, 140, 1.9);
    } else if (name == "clock") {
        g.stroke(circlePath(12, 12, 9.4), 1.8);
        g.line(12, 12, 12, 7.0, 1.9);
        g.line(12, 12, 15.6, 14.2, 1.9);
    } else if (name == "timer") {
        g.stroke(circlePath(12, 13.2, 8.6), 1.8);
        g.line(12, 2.6, 12, 4.6, 2.0);
        g.line(9.8, 2.6, 14.2, 2.6, 2.0);
        g.line(12, 13.2, 12, 8.6, 2.0);
    } else if (name == "gearshape" || name == "gearshape.fill") {
        QPainterPath gear;
        const int teeth = 8;
        // Thirty-two points, four per tooth, each 11.25 degrees apart: points with i % 4 of 0 or 1
        // sit at the tooth tip radius 10.4, the others at the root radius 7.9. The −0.5 offset
        // centres tooth 0 on the three o'clock direction.
        for (int i = 0; i < teeth * 4; ++i) {
            double a = 2 * pi * (i - 0.5) / (teeth * 4);
            double r = (i % 4 == 0 || i % 4 == 1) ? 10.4 : 7.9;
            QPointF point(12 + r * std::cos(a), 12 + r * std::sin(a));
            if (i == 0)
                gear.moveTo(point);
            else
                gear.lineTo(point);
        }
        gear.closeSubpath();
        g.fill(gear);
        // Clears a hole of radius 3.4 in the gear's hub.
        g.punch([&] { g.fill(circlePath(12, 12, 3.4)); });
    } else if (name == "macwindow") {
        g.stroke(roundedRect(2.8, 4.6, 18.4, 14.8, 2.6), 1.8);
        g.line(2.8, 8.8, 21.2, 8.8, 1.6);
        g.dot(5.6, 6.7, 0.8);
        g.dot(7.9, 6.7, 0.8);
    } else if (name == "sidebar.left") {
        g.stroke(roundedRect(2.8, 4.6, 18.4, 14.8, 2.6), 1.8);
        g.line(9.2, 4.6, 9.2, 19.4, 1.7);
        g.line(4.9, 8.2, 7.1, 8.2, 1.4);
        g.line(4.9, 10.8, 7.1, 10.8, 1.4);
        g.line(4.9, 13.4, 7.1, 13.4, 1.4);
    } else if (name == "key" || name == "key.fill") {
        // The filled key has a solid bow with a punched hole and heavier teeth; the outlined one
        // has a stroked ring and a solid dot.
        bool filled = name == "key.fill";
        if (filled) {
            g.fill(circlePath(7.6, 12, 5.0));
            g.punch([&] { g.dot(6.2, 12, 1.5); });
        } else {
            g.stroke(circlePath(7.6, 12, 4.4), 1.8);
            g.dot(6.4, 12, 1.2);
        }
        g.line(12.2, 12, 21, 12, filled ? 2.6 : 2.0);
        g.line(18.2, 12, 18.2, 15.8, filled ? 2.4 : 2.0);
        g.line(20.8, 12, 20.8, 14.8, filled ? 2.4 : 2.0);
    } else if (name == "trash") {
        g.line(4.2, 6.4, 19.8, 6.4, 1.8);
        QPainterPath handle(QPointF(9.4, 6.4));
        handle.lineTo(9.4, 3.8);
        handle.lineTo(14.6, 3.8);
        handle.lineTo(14.6, 6.4);
        g.stroke(handle, 1.7);
        QPainterPath bin(QPointF(6.2, 6.6));
        bin.lineTo(7.3, 20.2);
        bin.lineTo(16.7, 20.2);
        bin.lineTo(17.8, 6.6);
        g.stroke(bin, 1.8);
        g.line(10.2, 10, 10.4, 16.6, 1.5);
        g.line(13.8, 10, 13.6, 16.6, 1.5);
    } else if (name == "safari") {
        g.stroke(circlePath(12, 12, 9.4), 1.8);
        QPainterPath needle;
        needle.moveTo(16.4, 7.6);
        needle.lineTo(13.4, 13.4);
        needle.lineTo(7.6, 16.4);
        needle.lineTo(10.6, 10.6);
        needle.closeSubpath();
        g.fill(needle);
    } else if (name == "tray.and.arrow.down") {
        QPainterPath tray(QPointF(3.4, 13.2));
        tray.lineTo(3.4, 19.6);
        tray.lineTo(20.6, 19.6);
        tray.lineTo(20.6, 13.2);
        g.stroke(tray, 1.9);
        g.line(12, 3.4, 12, 14.2, 2.0);
        QPainterPath head(QPointF(8.2, 10.6));
        head.lineTo(12, 14.6);
        head.lineTo(15.8, 10.6);
        g.stroke(head, 2.0);
    } else if (name == "square.grid.2x2") {
        // Four 7.4-unit squares at offsets 3.4 and 13.2, leaving a 2.4-unit gap between them.
        for (double x : {3.4, 13.2})
            for (double y : {3.4, 13.2}) g.stroke(roundedRect(x, y, 7.4, 7.4, 1.8), 1.7);
    } else if (name == "line.3.horizontal") {
        for (double y : {6.8, 12.0, 17.2}) g.line(4.2, y, 19.8, y, 2.0);
    } else if (name == "slider.horizontal.3") {
        // Each row is {track y, knob x}.
        const double rows[3][2] = {{6.2, 8.4}, {12.0, 15.6}, {17.8, 10.8}};
        for (const auto& row : rows) {
            g.line(3.4, row[0], 20.6, row[0], 1.6);
            // The knob is drawn with brush only and no pen, covering its track rather than
            // punching it.
            g.p.setBrush(g.color);
            g.p.setPen(Qt::NoPen);
            g.p.drawEllipse(QPointF(row[1], row[0]), 2.3, 2.3);
        }
    } else if (name == "chart.bar.xaxis") {
        g.line(3.0, 20.2, 21.0, 20.2, 1.8);
        g.fill(roundedRect(5.0, 12.0, 3.4, 6.4, 1.0));
        g.fill(roundedRect(10.3, 6.0, 3.4, 12.4, 1.0));
        g.fill(roundedRect(15.6, 9.4, 3.4, 9.0, 1.0));
    } else if (name == "dot.radiowaves.up.forward") {
        g.dot(6.0, 18.0, 2.2);
        // Two quarter arcs around the dot, each from straight up (90 degrees) clockwise to three
        // o'clock.
        for (double r : {6.6, 12.2}) {
            QRectF box(6.0 - r, 18.0 - r, 2 * r, 2 * r);
            QPainterPath arc;
            arc.arcMoveTo(box, 90);
            arc.arcTo(box, 90, -90);
            g.stroke(arc, 1.9);
        }
    } else if (name == "lock.shield") {
        QPainterPath shield(QPointF(12, 2.4));
        shield.cubicTo(15, 4.2, 17.6, 4.8, 20.2, 5.0);
        shield.cubicTo(20.2, 13.2, 17.4, 18.6, 12, 21.6);
        shield.cubicTo(6.6, 18.6, 3.8, 13.2, 3.8, 5.0);
        shield.cubicTo(6.4, 4.8, 9.0, 4.2, 12, 2.4);
        g.stroke(shield, 1.8);
        // The lock body is a solid rounded rectangle inside the stroked shield.
        g.fill(roundedRect(8.8, 11.2, 6.4, 5.2, 1.1));
        QRectF shackle(9.9, 7.6, 4.2, 6.0);
        QPainterPath arc;
        arc.arcMoveTo(shackle, 0);
        // Sweeping 180 degrees counterclockwise from three o'clock draws the upper half of the
        // box, the shackle.
        arc.arcTo(shackle, 0, 180);
        g.stroke(arc, 1.5);
    } else if (name == "terminal") {
        g.stroke(roundedRect(2.8, 4.2, 18.4, 15.6, 2.6), 1.8);
        QPainterPath prompt(QPointF(6.8, 9.0));
        prompt.lineTo(9.8, 12.0);
        prompt.lineTo(6.8, 15.0);
        g.stroke(prompt, 1.8);
        g.line(11.8, 15.2, 16.4, 15.2, 1.8);
    } else if (name == "theatermasks") {
        QPainterPath back = roundedRect(9.6, 3.2, 11.6, 12.8, 5.2);
        g.stroke(back, 1.6);
        QPainterPath front = roundedRect(2.8, 7.6, 11.6, 13.2, 5.4);
        // Clearing the front mask's area first hides the back mask's outline where the two
        // overlap; the front outline is then stroked over the cleared area.
        g.p.save();
        g.p.setCompositionMode(QPainter::CompositionMode_Clear);
        g.fill(front);
        g.p.restore();
        g.stroke(front, 1.6);
        g.dot(6.4, 12.6, 1.0);
        g.dot(10.8, 12.6, 1.0);
        QRectF mouth(6.2, 13.2, 4.8, 4.2);
        QPainterPath smile;
        smile.arcMoveTo(mouth, 200);
        // From 200 through 340 degrees runs along the lower part of the box, so the arc curves up
        // like a smile.
        smile.arcTo(mouth, 200, 140);
        g.stroke(smile, 1.4);
    } else if (name == "cursorarrow.click" || name == "cursorarrow") {
        QPainterPath arrow(QPointF(8.4, 7.6));
        arrow.lineTo(8.4, 21.0);
        arrow.lineTo(11.6, 17.6);
        arrow.lineTo(14.2, 22.0);
        arrow.lineTo(16.0, 21.0);
        arrow.lineTo(13.6, 16.8);
        arrow.lineTo(18.4, 16.4);
        arrow.closeSubpath();
        g.stroke(arrow, 1.6);
        // Only the clicking variant gets the four short rays above and left of the pointer.
        if (name == "cursorarrow.click") {
            g.line(8.4, 2.4, 8.4, 4.6, 1.6);
            g.line(3.0, 7.6, 5.2, 7.6, 1.6);
            g.line(4.4, 3.6, 5.8, 5.0, 1.6);
            g.line(12.4, 3.6, 11.0, 5.0, 1.6);
        }
    } else if (name == "gauge.with.dots.needle.bottom.50percent" || name == "gauge") {
        // A box centred on (12, 14) with radius 9.4; the arc runs clockwise from 200 degrees
        // through the top to −20 degrees.
        QRectF box(2.6, 4.6, 18.8, 18.8);
        QPainterPath arc;
        arc.arcMoveTo(box, 200);
        arc.arcTo(box, 200, -220);
        g.stroke(arc, 1.8);
        // Five dots at 200, 145, 90, 35 and −20 degrees on radius 6.6, spaced evenly along the
        // arc; y is subtracted for the screen's downward y.
        for (int i = 0; i <= 4; ++i) {
            double a = (200 - 55.0 * i) * pi / 180;
            g.dot(12 + 6.6 * std::cos(a), 14 - 6.6 * std::sin(a), 0.9);
        }
        g.line(12, 14, 12, 8.2, 2.0);
        g.dot(12, 14, 1.8);
    } else if (name.rfind("person.crop.circle.badge.", 0) == 0 || name == "person.crop.circle") {
        bool badged = name != "person.crop.circle";
        g.p.save();
        if (badged) {
            // Leave room for the badge at the lower right.
            g.p.setClipPath([] {
                // The path holds the full grid and a circle; with QPainterPath's default odd-even
                // fill the circle becomes a hole, so the clip keeps the avatar out of a radius-6.6
                // area around the badge.
                QPainterPath outside;
                outside.addRect(QRectF(0, 0, 24, 24));
                outside.addEllipse(QPointF(18.2, 18.2), 6.6, 6.6);
                return outside;
            }());
        }
        g.stroke(circlePath(11, 11, 9.0), 1.7);
        person(g, 11, 11.4, 0.78);
        // Restoring here drops the clip, so the badge itself is drawn unclipped.
        g.p.restore();
        if (badged) {
            // The badge disc has radius 5.2 inside the 6.6 cleared ring, leaving a 1.4-unit gap
            // around it.
            g.fill(circlePath(18.2, 18.2, 5.2));
            // For "person.crop.circle.badge.xmark" this leaves "xmark"; it is only reached when
            // badged is true, so the name is always longer than the prefix.
            std::string_view badge = name.substr(std::string_view("person.crop.circle.badge.").size());
            g.punch([&] {
                if (badge == "checkmark") {
                    QPainterPath check(QPointF(15.8, 18.3));
                    check.lineTo(17.6, 20.0);
                    check.lineTo(20.6, 16.5);
                    g.stroke(check, 1.6);
                } else if (badge == "xmark") {
                    xMark(g, 18.2, 18.2, 1.9, 1.6);
                } else {
                    g.line(18.2, 15.6, 18.2, 18.9, 1.7);
                    g.dot(18.2, 20.9, 0.95);
                }
            });
        }
    } else if (name == "circle.fill") {
        // Radius 11.5 nearly fills the 24-unit grid.
        g.fill(circlePath(12, 12, 11.5));
    } else if (name == "chevron.right") {
        QPainterPath chevron(QPointF(9.0, 5.0));
        chevron.lineTo(16.0, 12.0);
        chevron.lineTo(9.0, 19.0);
        g.stroke(chevron, 2.3);
    } else if (name == "chevron.down") {
        QPainterPath chevron(QPointF(5.0, 9.0));
        chevron.lineTo(12.0, 16.0);
        chevron.lineTo(19.0, 9.0);
        g.stroke(chevron, 2.3);
    } else if (name == "xmark") {
        xMark(g, 12, 12, 6.4, 2.3);
    } else if (name == "xmark.circle.fill") {
        circle(true, [&] { xMark(g, 12, 12, 4.2, 2.2); });
    } else if (name == "plus") {
        g.line(12, 5, 12, 19, 2.3);
        g.line(5, 12, 19, 12, 2.3);
    } else if (name == "hammer") {
        g.fill(roundedRect(4.0, 4.4, 12.4, 5.2, 1.4));
        g.line(11.0, 9.4, 16.4, 20.4, 2.6);
    } else if (name == "sparkles") {
        // Four quadratic curves, each with its control point at the centre, bow inward and make a
        // four-pointed star that reaches r from (cx, cy).
        auto sparkle = [&](double cx, double cy, double r) {
            QPainterPath star(QPointF(cx, cy - r));
            star.quadTo(cx, cy, cx + r, cy);
            star.quadTo(cx, cy, cx, cy + r);
            star.quadTo(cx, cy, cx - r, cy);
            star.quadTo(cx, cy, cx, cy - r);
            g.fill(star);
        };
        sparkle(10, 13, 8);
        sparkle(18.4, 5.6, 3.6);
    } else if (name == "moon") {
        QPainterPath moon = circlePath(12, 12, 8.8);
        // Removing an offset circle leaves a crescent; its whole outline is stroked, not filled.
        moon = moon.subtracted(circlePath(17.4, 8.4, 7.4));
        g.stroke(moon, 1.8);
    } else if (name == "bolt.horizontal.circle") {
        g.stroke(circlePath(12, 12, 9.4), 1.8);
        QPainterPath bolt(QPointF(5.8, 12.6));
        bolt.lineTo(11.4, 7.6);
        bolt.lineTo(11.0, 11.4);
        bolt.lineTo(18.2, 11.4);
        bolt.lineTo(12.6, 16.4);
        bolt.lineTo(13.0, 12.6);
        bolt.closeSubpath();
        g.fill(bolt);
    } else if (name == "brain.head.profile") {
        QPainterPath head(QPointF(7.0, 21.0));
        head.lineTo(7.0, 17.0);
        head.cubicTo(3.6, 14.6, 3.4, 9.6, 5.6, 6.8);
        head.cubicTo(8.8, 2.6, 16.2, 2.4, 18.4, 7.6);
        head.lineTo(20.6, 12.6);
        head.lineTo(18.6, 13.2);
        head.lineTo(18.6, 16.4);
        head.cubicTo(18.6, 17.6, 17.6, 18.2, 16.4, 18.0);
        head.lineTo(14.6, 17.8);
        head.lineTo(14.6, 21.0);
        g.stroke(head, 1.7);
        g.stroke(circlePath(11.4, 10.0, 2.6), 1.4);
    } else if (name == "waveform.path.ecg") {
        QPainterPath wave(QPointF(2.4, 12.4));
        wave.lineTo(7.0, 12.4);
        wave.lineTo(9.0, 7.0);
        wave.lineTo(12.0, 18.4);
        wave.lineTo(14.8, 4.6);
        wave.lineTo(17.0, 12.4);
        wave.lineTo(21.6, 12.4);
        g.stroke(wave, 1.8);
    } else if (name == "m.square") {
        g.stroke(roundedRect(3.2, 3.2, 17.6, 17.6, 4.0), 1.8);
        QPainterPath m(QPointF(7.6, 16.6));
        m.lineTo(7.6, 7.6);
        m.lineTo(12.0, 13.0);
        m.lineTo(16.4, 7.6);
        m.lineTo(16.4, 16.6);
        g.stroke(m, 1.8);
    } else {
        // A neutral stand-in for an identifier we do not know: never an empty slot.
        g.stroke(roundedRect(4.0, 4.0, 16.0, 16.0, 4.0), 1.8);
        g.dot(12, 12, 2.2);
    }
}

// Built once on first use; keys view string literals with static storage. Several identifiers
// share one theme icon, and identifiers absent here get no theme lookup at all.
const std::map<std::string_view, const char*>& themeNames() {
    static const std::map<std::string_view, const char*> names{
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"arrow.clockwise.circle.fill", "view-refresh-symbolic"},
        {"arrow.triangle.2.circlepath", "emblem-synchronizing-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"checkmark.circle.fill", "emblem-ok-symbolic"},
        {"checkmark.seal.fill", "emblem-default-symbolic"},
        {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
        {"exclamationmark.octagon.fill", "dialog-error-symbolic"},
        {"exclamationmark.circle.fill", "dialog-information-symbolic"},
        {"questionmark.circle", "dialog-question-symbolic"},
        {"info.circle", "dialog-information-symbolic"},
        {"gearshape", "emblem-system-symbolic"},
        {"macwindow", "window-new-symbolic"},
        {"sidebar.left", "view-dual-symbolic"},
        {"clock", "alarm-symbolic"},
        {"timer", "alarm-symbolic"},
        {"key", "dialog-password-symbolic"},
        {"key.fill", "dialog-password-symbolic"},
        {"trash", "user-trash-symbolic"},
        {"safari", "web-browser-symbolic"},
        {"tray.and.arrow.down", "document-save-symbolic"},
        {"square.grid.2x2", "view-app-grid-symbolic"},
        {"line.3.horizontal", "open-menu-symbolic"},
        {"slider.horizontal.3", "preferences-system-symbolic"},
        {"ellipsis.circle", "view-more-symbolic"},
        {"minus.circle", "list-remove-symbolic"},
        {"pause.circle", "media-playback-pause-symbolic"},
        {"terminal", "utilities-terminal-symbolic"},
        {"lock.shield", "security-high-symbolic"},
        {"dot.radiowaves.up.forward", "network-wireless-symbolic"},
        {"person.crop.circle.badge.checkmark", "avatar-default-symbolic"},
        {"person.crop.circle.badge.exclamationmark", "avatar-default-symbolic"},
        {"person.crop.circle.badge.xmark", "avatar-default-symbolic"},
        {"cursorarrow.click", "input-mouse-symbolic"},
        {"chart.bar.xaxis", "org.gnome.Usage-symbolic"},
    };
    return names;
}

// Lists the identifiers drawGlyph has its own branch for; hasDrawnGlyph() consults only this set,
// so a branch added there without an entry here would draw but be reported as the fallback.
const std::set<std::string_view>& drawnGlyphs() {
    static const std::set<std::string_view> names{
        "checkmark",
        "checkmark.circle",
        "checkmark.circle.fill",
        "exclamationmark.circle",
        "exclamationmark.circle.fill",
        "questionmark.circle",
        "questionmark.circle.fill",
        "info.circle",
        "minus.circle",
        "pause.circle",
        "ellipsis.circle",
        "exclamationmark.triangle.fill",
        "exclamationmark.octagon.fill",
        "checkmark.seal",
        "checkmark.seal.fill",
        "arrow.clockwise",
        "arrow.clockwise.circle.fill",
        "arrow.triangle.2.circlepath",
        "clock",
        "timer",
        "gearshape",
        "gearshape.fill",
        "macwindow",
        "sidebar.left",
        "key",
        "key.fill",
        "trash",
        "safari",
        "tray.and.arrow.down",
        "square.grid.2x2",
        "line.3.horizontal",
        "slider.horizontal.3",
        "chart.bar.xaxis",
        "dot.radiowaves.up.forward",
        "lock.shield",
        "terminal",
        "theatermasks",
        "cursorarrow",
        "cursorarrow.click",
        "gauge",
        "gauge.with.dots.needle.bottom.50percent",
        "person.crop.circle",
        "person.crop.circle.badge.checkmark",
        "person.crop.circle.badge.exclamationmark",
        "person.crop.circle.badge.xmark",
        "xmark",
        "chevron.right",
        "chevron.down",
        "circle.fill",
        "xmark.circle.fill",
        "plus",
        "hammer",
        "sparkles",
        "moon",
        "bolt.horizontal.circle",
        "brain.head.profile",
        "waveform.path.ecg",
        "m.square",
    };
    return names;
}

// Every input that changes the pixels is in the key. Opaque black at size 16, ratio 2 with themes
// allowed gives "name|16|ff000000|2|0"; the alpha is in the hex, so translucent tints get their
// own entries.
QString cacheKey(std::string_view name, double size, const QColor& color, qreal dpr, bool drawnOnly) {
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())))
        .arg(size)
        .arg(color.rgba(), 0, 16)
        .arg(dpr)
        .arg(drawnOnly ? 1 : 0);
}

QPixmap recoloured(const QPixmap& source, const QColor& color) {
    QPixmap result = source;
    QPainter p(&result);
    // SourceIn keeps the theme icon's alpha as a mask and replaces its colours with the tint; a
    // translucent tint also scales that alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(result.rect(), color);
    return result;
}

}  // namespace

QString Symbols::themeName(std::string_view systemImage) {
    auto it = themeNames().find(systemImage);
    // The stored names are plain ASCII literals, so Latin-1 conversion is exact; a miss gives a
    // null, empty QString.
    return it == themeNames().end() ? QString() : QString::fromLatin1(it->second);
}

// Tells callers whether drawGlyph() has a real drawing for the name rather than the rounded-square
// fallback.
bool Symbols::hasDrawnGlyph(std::string_view systemImage) { return drawnGlyphs().count(systemImage) > 0; }

// Affects later pixmap() calls only; entries cached under the other setting stay and are not
// returned, because the flag is part of the key.
void Symbols::setUsesThemeIcons(bool uses) { usesThemeIcons() = uses; }

QPixmap Symbols::drawnPixmap(std::string_view systemImage, double size, const QColor& color, qreal devicePixelRatio) {
    // Device pixels, rounded up and at least one: size 16 at ratio 1.25 gives 20, and size 0 gives
    // a 1 × 1 pixmap.
    int pixels = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        // The painter lives only inside this block, so painting on the pixmap has ended before it
        // is read or copied below.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling by pixels / 24 maps the grid onto the pixmap; at 20 pixels a 1.9 stroke becomes
        // about 1.58 pixels.
        painter.scale(pixels / 24.0, pixels / 24.0);
        // Only the RGB channels are passed; alpha is handled after drawing.
        Glyph glyph{painter, QColor(color.red(), color.green(), color.blue())};
        drawGlyph(systemImage, glyph);
    }
    // Translucent tints are applied to the whole glyph, so overlapping strokes stay even.
    if (color.alpha() < 255) {
        QPixmap faded(pixels, pixels);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        // Drawing the finished opaque glyph once at the tint's opacity fades it as a whole.
        painter.setOpacity(color.alphaF());
        painter.drawPixmap(0, 0, pixmap);
        // The painter is ended before the pixmap it painted on is assigned away.
        painter.end();
        pixmap = faded;
    }
    // Setting the ratio makes the pixmap report its logical size, so it is drawn at `size` rather
    // than at its pixel count.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QPixmap Symbols::pixmap(std::string_view systemImage, double size, const QColor& color, qreal devicePixelRatio) {
    // One cache shared by all calls for the life of the process.
    static QHash<QString, QPixmap> cache;
    bool drawnOnly = !usesThemeIcons();
    QString key = cacheKey(systemImage, size, color, devicePixelRatio, drawnOnly);
    // A hit returns the stored pixmap without touching the theme or drawing.
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

    QPixmap result;
    // With theme icons turned off the lookup is skipped and the drawn glyph is always used.
    QString theme = drawnOnly ? QString() : themeName(systemImage);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) {
        // QIcon::pixmap takes a logical size together with the device pixel ratio, so only the
        // logical size is rounded up here.
        int pixels = static_cast<int>(std::ceil(size));
        QPixmap themed = QIcon::fromTheme(theme).pixmap(QSize(pixels, pixels), devicePixelRatio);
        // A null themed pixmap leaves result null, which triggers the drawn fallback on the next
        // line.
        if (!themed.isNull()) result = recoloured(themed, color);
    }
    if (result.isNull()) result = drawnPixmap(systemImage, size, color, devicePixelRatio);
    // Past 2000 entries the whole cache is emptied rather than trimmed, then refilled as icons are
    // requested again.
    if (cache.size() > 2000) cache.clear();
    cache.insert(key, result);
    return result;
}

void Symbols::paint(QPainter& painter, std::string_view systemImage, const QRectF& rect, const QColor& color) {
    // The icon is square, sized to the rectangle's shorter side.
    double size = std::min(rect.width(), rect.height());
    // Drawing at the target device's ratio keeps the glyph sharp on high-density screens; without
    // a device it is treated as 1.
    qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPixmap pm = pixmap(systemImage, size, color, dpr);
    // Centres the square in the rectangle, so a wide rectangle leaves equal space at both ends.
    QRectF target(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    // The target is in logical units and the source covers every device pixel, so a pixmap made at
    // ratio 2 is shown at half its pixel size.
    painter.drawPixmap(target, pm, QRectF(0, 0, pm.width(), pm.height()));
}

}  // namespace tallywick::gui
