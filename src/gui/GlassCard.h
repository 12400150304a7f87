#pragma once

#include <QWidget>

#include "presentation/GlassSurfaceStyle.h"

class QPainter;
class QRectF;
class QVBoxLayout;

namespace tallywick::gui {

// The window background: a top-to-bottom gradient from `sidebar` to `editor` under a
// faint material.
class BackgroundWidget : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

void paintGlassSurface(QPainter& painter, const QRectF& rect, const GlassSurfaceStyle& style);

// A rounded translucent card. A shadowed card keeps a few pixels below its surface for the
// shadow, so shadowed and plain cards still line up side to side.
class GlassCard : public QWidget {
    Q_OBJECT
public:
    explicit GlassCard(GlassSurfaceStyle style, QWidget* parent = nullptr);
    void setSurface(GlassSurfaceStyle style);
    const GlassSurfaceStyle& surface() const { return style_; }
    // A column inside the card, inset on every side.
    QVBoxLayout* column(int inset, int spacing);

    static constexpr int shadowDepth = 5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlassSurfaceStyle style_;
};

}  // namespace tallywick::gui
