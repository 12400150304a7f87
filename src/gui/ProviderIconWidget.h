#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QString>
#include <QWidget>

#include "presentation/ProviderIcon.h"
#include "presentation/Tint.h"

class QPainter;
class QRectF;

namespace tallywick::gui {

// A product's logo: a monogram we draw for products with an image of their own, else its
// symbol; in the icon's fallback tint. Decorative.
class ProviderIconWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProviderIconWidget(ProviderIcon icon, QWidget* parent = nullptr);
    void setOpacity(double opacity);
    const ProviderIcon& icon() const { return icon_; }
    QSize sizeHint() const override;
    static void paintIcon(QPainter& painter, const QRectF& rect, const ProviderIcon& icon);
    // The letters drawn for a product image ("Cl" for Claude Code); empty for none.
    static QString monogram(const ProviderIcon& icon);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProviderIcon icon_;
    double opacity_ = 1;
};

// One symbol in a square, in a tint.
class SymbolWidget : public QWidget {
    Q_OBJECT
public:
    SymbolWidget(std::string systemImage, double size, Tint tint, QWidget* parent = nullptr);
    SymbolWidget(std::string systemImage, double size, QColor color, QWidget* parent = nullptr);
    const std::string& systemImage() const { return systemImage_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string systemImage_;
    double size_;
    std::optional<Tint> tint_;
    QColor color_;
};

}  // namespace tallywick::gui
