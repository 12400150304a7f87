#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

namespace tallywick::gui {

// A full-width clickable area with a hover state; the background comes from the caller.
class ClickableRow : public QWidget {
    Q_OBJECT
public:
    using Background = std::function<std::optional<QColor>(bool hovered)>;
    explicit ClickableRow(QWidget* parent = nullptr);
    void setBackground(Background background, double cornerRadius = 0);
    bool isHovered() const { return hovered_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Background background_;
    double cornerRadius_ = 0;
    bool hovered_ = false;
    bool pressed_ = false;
};

// A separator line of primary at 6 %, indented on the leading side.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(double insetLeading = 0, QWidget* parent = nullptr, double trailingInset = 0, double opacity = 1);
    QSize sizeHint() const override { return {10, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double leading_;
    double trailing_;
    double opacity_;
};

}  // namespace tallywick::gui
