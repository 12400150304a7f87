#pragma once

#include <QWidget>

class QTimer;

namespace tallywick::gui {

// A small indeterminate spinner; it animates only while shown.
class SpinnerWidget : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerWidget(double size = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double size_;
    int step_ = 0;
    QTimer* timer_;
};

}  // namespace tallywick::gui
