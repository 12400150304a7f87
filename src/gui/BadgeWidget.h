#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "presentation/Font.h"
#include "presentation/QuotaStatusBadge.h"

namespace tallywick::gui {

// The capsule label of a status: icon and text in the tint over a glass capsule tinted at
// 10 % (plain for the secondary tint).
class BadgeWidget : public QWidget {
    Q_OBJECT
public:
    explicit BadgeWidget(QuotaStatusBadge badge, QWidget* parent = nullptr);
    const QuotaStatusBadge& badge() const { return badge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuotaStatusBadge badge_;
};

// A small capsule tag (the "默认" and "最紧张" tags).
class TagWidget : public QWidget {
    Q_OBJECT
public:
    TagWidget(QString text, Font font, QColor textColor, QColor fill, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor textColor_;
    QColor fill_;
};

}  // namespace tallywick::gui
