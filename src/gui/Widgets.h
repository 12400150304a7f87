#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include "ui/ActionButton.h"
#include "ui/presentation/DashboardSectionHeader.h"
#include "ui/presentation/GlassSurfaceStyle.h"
#include "ui/presentation/InfoLine.h"
#include "ui/presentation/ProviderIcon.h"
#include "ui/presentation/QuotaProgressBar.h"
#include "ui/presentation/QuotaStatusBadge.h"
#include "ui/presentation/RemainingQuotaReadout.h"

class QVBoxLayout;
class QHBoxLayout;
class QTimer;

// The painted pieces every window is made of. Each draws one presentation record and
// decides nothing about what it shows.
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

// A product's logo: a monogram we draw for products with an image of their own, else its
// symbol; in the icon's fallback tint. Decorative.
class ProviderIconWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProviderIconWidget(ProviderIcon icon, QWidget* parent = nullptr);
    void setOpacity(double opacity);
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
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    QColor textColor_;
    QColor fill_;
};

// The remaining-quota capsule bar, with an optional pace mark: a short upright line where
// the fill would end if the use were spread evenly over the window (0…1 from the leading edge).
class ProgressBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBarWidget(QuotaProgressBar bar, QWidget* parent = nullptr);
    const QuotaProgressBar& bar() const { return bar_; }
    void setPaceMark(std::optional<double> fraction);
    std::optional<double> paceMark() const { return paceMark_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuotaProgressBar bar_;
    std::optional<double> paceMark_;
};

// The big percentage figure followed by "剩余".
class ReadoutWidget : public QWidget {
    Q_OBJECT
public:
    explicit ReadoutWidget(RemainingQuotaReadout readout, QWidget* parent = nullptr);
    QString figureText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RemainingQuotaReadout readout_;
};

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

// A small on/off switch in the accent colour.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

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
    explicit Hairline(double insetLeading = 0, QWidget* parent = nullptr, double trailingInset = 0,
                      double opacity = 1);
    QSize sizeHint() const override { return {10, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double leading_;
    double trailing_;
    double opacity_;
};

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

// A header that opens and closes the content under it.
class DisclosureGroup : public QWidget {
    Q_OBJECT
public:
    DisclosureGroup(QWidget* header, QWidget* content, bool expanded, QColor chevronColor, QWidget* parent = nullptr);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    ClickableRow* headerRow() const { return headerRow_; }

signals:
    void toggled(bool expanded);

private:
    ClickableRow* headerRow_;
    QWidget* content_;
    QWidget* chevron_;
    QColor chevronColor_;
    bool expanded_;
};

// Removes and deletes every item of a layout (widgets later, so a click that caused the
// rebuild finishes first).
void clearLayout(QLayout* layout);

}  // namespace tallywick::gui
