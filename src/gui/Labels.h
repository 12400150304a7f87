#pragma once

#include <string>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "presentation/DashboardSectionHeader.h"
#include "presentation/Font.h"
#include "presentation/InfoLine.h"

namespace tallywick::gui {

// One line of text cut at the tail with an ellipsis when it does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const std::string& text, const Font& font, const QColor& color, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor color_;
};

// A title over a caption.
QWidget* makeSectionHeader(const DashboardSectionHeader& header, QWidget* parent = nullptr);
// A small caption title over a selectable value.
QWidget* makeInfoLine(const InfoLine& line, const Font& valueFont, QWidget* parent = nullptr);

QLabel* makeLabel(const std::string& text, const Font& font, const QColor& color, QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);

}  // namespace tallywick::gui
