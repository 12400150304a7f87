#pragma once

#include <QAbstractButton>

namespace tallywick::gui {

// A small on/off switch in the accent colour.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tallywick::gui
