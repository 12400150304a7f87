#pragma once

#include <QWidget>

#include "ui/UsageHistoryChartModel.h"

namespace tallywick::gui {

// The plot of UsageHistoryChartModel: each window's remaining share over the last seven days,
// a guide and date at every midnight, the share scale on the left, and the resets marked
// where they happened (the line rises straight up at the reset, with a ring at the top).
class HistoryPlotWidget : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPlotWidget(UsageHistoryChartModel model, QWidget* parent = nullptr);
    const UsageHistoryChartModel& model() const { return model_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where a reading is drawn inside `plot` (the area within the scale and the dates).
    static QPointF place(const UsageHistoryChartModel& model, const QRectF& plot, TimePoint time, double ratio);
    QRectF plotArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UsageHistoryChartModel model_;
};

// The card around it: the section header, the plot (or the text shown while there is not
// enough history) and a legend of the windows.
QWidget* makeHistoryCard(const UsageHistoryChartModel& model);

}  // namespace tallywick::gui
