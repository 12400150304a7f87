#pragma once

#include <QAbstractButton>

#include "ui/ActionButton.h"

namespace tallywick::gui {

class SpinnerWidget;

// A button as an ActionButton describes it: prominent glass (filled with the accent), plain
// glass, or borderless; three control sizes; a destructive role paints its label red.
class GlassButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GlassButton(const ActionButton& button, QWidget* parent = nullptr);
    void setButton(const ActionButton& button);
    const ActionButton& button() const { return button_; }
    // An icon slot that shows a spinner instead (the toolbar's refresh button).
    void setLoading(bool loading);
    void setIconOnly(bool iconOnly, double slotSize = 18);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ActionButton button_;
    bool loading_ = false;
    bool iconOnly_ = false;
    double slotSize_ = 18;
    bool hovered_ = false;
    SpinnerWidget* spinner_ = nullptr;
};

}  // namespace tallywick::gui
