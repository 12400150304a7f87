/*
 * Draws remaining share over time for several windows and wraps the plot in a card with a header
 * and legend. plotArea reserves a left gutter for the share labels. place maps a time and ratio
 * into that area. paintEvent draws share rules, midnight guides with dates, then each series' line
 * and reset markers, so lines sit above the grid. makeHistoryCard shows the model's empty text
 * instead of the plot and legend when there is one.
 */
#include "gui/HistoryChart.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "gui/GlassCard.h"
#include "gui/Labels.h"
#include "gui/Style.h"

namespace tallywick::gui {

namespace {

// One font for sizeHint, plotArea and paintEvent keeps the measurements consistent.
QFont scaleFont() { return toQFont(Font::styled(TextStyle::caption2)); }

constexpr double topPadding = 7;
constexpr double rightPadding = 8;
constexpr double ringRadius = 3.2;

// A colour swatch and the window's title.
QWidget* legendItem(const UsageHistoryChartModel::Series& series) {
    auto* item = new QWidget;
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* swatch = new QWidget;
    swatch->setFixedSize(14, 4);
    // The swatch is a 14x4 widget filled through its palette with the series colour.
    swatch->setAutoFillBackground(true);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, toQColor(series.color));
    swatch->setPalette(palette);
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    row->addWidget(makeLabel(series.title, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary)));
    return item;
}

}  // namespace

HistoryPlotWidget::HistoryPlotWidget(UsageHistoryChartModel model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("historyPlot"));
    setAccessibleName(qs(model_.accessibilityLabel));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Height is fixed from sizeHint, while width follows the layout.
    setFixedHeight(sizeHint().height());
}

QSize HistoryPlotWidget::sizeHint() const {
    QFontMetrics fm(scaleFont());
    // Plot height plus top padding, rounded up, then one label line and 8 px for the date row. The
    // width of 480 is only a preference.
    return {480, static_cast<int>(std::ceil(topPadding + UsageHistoryChartModel::height)) + fm.height() + 8};
}

QSize HistoryPlotWidget::minimumSizeHint() const { return {200, sizeHint().height()}; }

QRectF HistoryPlotWidget::plotArea() const {
    QFontMetrics fm(scaleFont());
    double gutter = 0;
    // Gutter is the widest share label plus 8, because labels are right-aligned 6 px short of the
    // plot.
    for (const auto& label : model_.shareLabels) gutter = std::max<double>(gutter, fm.horizontalAdvance(qs(label)));
    gutter += 8;
    // Width is kept at least 1 so a narrow widget never yields a negative plot.
    return QRectF(gutter, topPadding, std::max(1.0, width() - gutter - rightPadding), UsageHistoryChartModel::height);
}

QPointF HistoryPlotWidget::place(const UsageHistoryChartModel& model, const QRectF& plot, TimePoint time,
                                 double ratio) {
    double span = std::chrono::duration<double>(model.end - model.start).count();
    // A zero or negative span puts every time at the left edge.
    double at = span > 0 ? std::chrono::duration<double>(time - model.start).count() / span : 0;
    // Non-finite ratios go to the bottom. Example: a 10 h span, a time 2.5 h in and ratio 0.8 give
    // left + 0.25·width and top + 0.2·height.
    double share = std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 0;
    return {plot.left() + std::clamp(at, 0.0, 1.0) * plot.width(), plot.top() + (1 - share) * plot.height()};
}

void HistoryPlotWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Appearance appearance = currentAppearance();
    QRectF plot = plotArea();
    QColor ink = labelColor(LabelColor::primary, appearance);
    QColor secondary = labelColor(LabelColor::secondary, appearance);
    QFont font = scaleFont();
    QFontMetrics fm(font);
    p.setFont(font);

    // The share scale: 0 %, 50 %, 100 %, with faint rules across.
    const double levels[] = {0, 0.5, 1};
    // At most three labels are drawn, paired in order with shares 0, 0.5 and 1. Fewer labels give
    // fewer rules.
    for (size_t i = 0; i < model_.shareLabels.size() && i < 3; ++i) {
        double y = plot.top() + (1 - levels[i]) * plot.height();
        p.setPen(QPen(withAlpha(ink, levels[i] == 0 ? 0.16 : 0.08), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(secondary);
        QString label = qs(model_.shareLabels[i]);
        p.drawText(QRectF(0, y - fm.height() / 2.0, plot.left() - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   label);
    }

    // A dotted guide at every midnight, its date below; a date that would run into the
    // previous one is left out.
    double lastLabelRight = -1e9;
    for (const auto& tick : model_.timeTicks) {
        QPointF at = place(model_, plot, tick.time, 0);
        p.setPen(QPen(withAlpha(ink, 0.09), 1, Qt::DotLine));
        p.drawLine(QPointF(at.x(), plot.top()), QPointF(at.x(), plot.bottom()));
        QString label = qs(tick.label);
        double labelWidth = fm.horizontalAdvance(label);
        // Each date is centred on its tick but kept inside the plot's left edge and the widget's
        // right edge.
        double left = std::clamp(at.x() - labelWidth / 2, plot.left(), width() - labelWidth - 1);
        // The guide is still drawn. Only the date is dropped if it starts within 6 px of the last
        // drawn date. The -1e9 start means the first date always shows.
        if (left < lastLabelRight + 6) continue;
        p.setPen(secondary);
        p.drawText(QPointF(left, plot.bottom() + 4 + fm.ascent()), label);
        lastLabelRight = left + labelWidth;
    }

    p.save();
    // The clip is widened by the ring radius so rings at the plot's edges stay whole.
    p.setClipRect(plot.adjusted(-ringRadius - 1, -ringRadius - 1, ringRadius + 1, 1));
    for (const auto& series : model_.series) {
        QColor color = toQColor(series.color, appearance);
        // Sorting the copy means the earliest reset in each interval is the one that makes the
        // jump.
        std::vector<TimePoint> resets = series.resetPoints;
        std::sort(resets.begin(), resets.end());

        // The line: a reset between two readings rises straight up to full where it happened.
        QPainterPath path;
        for (size_t i = 0; i < series.points.size(); ++i) {
            const auto& point = series.points[i];
            if (i == 0) {
                path.moveTo(place(model_, plot, point.time, point.remainingRatio));
                continue;
            }
            const auto& previous = series.points[i - 1];
            for (TimePoint reset : resets) {
                // A reset counts when it falls after the previous reading and no later than this
                // one.
                if (reset <= previous.time || reset > point.time) continue;
                // Flat at the previous share to the reset, then straight up to full. Example: 0.3
                // at 10:00, reset 11:00, 0.9 at 12:00 gives a flat run to 11:00, a rise to 1, then
                // a line down to 0.9.
                path.lineTo(place(model_, plot, reset, previous.remainingRatio));
                path.lineTo(place(model_, plot, reset, 1));
                break;
            }
            path.lineTo(place(model_, plot, point.time, point.remainingRatio));
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);

        // The resets: a faint upright guide in the window's colour and a ring at full.
        for (TimePoint reset : resets) {
            QPointF top = place(model_, plot, reset, 1);
            p.setPen(QPen(withAlpha(color, 0.35), 1, Qt::DashLine));
            p.drawLine(top, QPointF(top.x(), plot.bottom()));
            p.setPen(QPen(color, 1.6));
            // The opaque fill hides the line and guide beneath the ring.
            p.setBrush(isDark(appearance) ? QColor(30, 30, 32) : QColor(255, 255, 255));
            p.drawEllipse(top, ringRadius, ringRadius);
        }
    }
    p.restore();
}

QWidget* makeHistoryCard(const UsageHistoryChartModel& model) {
    auto* card = new GlassCard(GlassSurfaceStyle{18, std::nullopt, false, false});
    card->setObjectName(QStringLiteral("historyCard"));
    auto* column = card->column(20, 10);
    column->addWidget(makeSectionHeader(model.header));
    // With empty text the card holds only the header and message, and no plot or legend is built.
    if (model.emptyText) {
        auto* empty = makeLabel(*model.emptyText, Font::styled(TextStyle::callout), labelColor(LabelColor::secondary));
        empty->setObjectName(QStringLiteral("historyEmpty"));
        empty->setWordWrap(true);
        column->addWidget(empty);
        return card;
    }
    column->addSpacing(2);
    column->addWidget(new HistoryPlotWidget(model));
    auto* legend = new QHBoxLayout;
    legend->setSpacing(16);
    // One item per series in model order, with the stretch pushing them to the left.
    for (const auto& series : model.series) legend->addWidget(legendItem(series));
    legend->addStretch(1);
    column->addLayout(legend);
    return card;
}

}  // namespace tallywick::gui
