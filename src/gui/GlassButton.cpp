/*
 * Paints a QAbstractButton from an ActionButton description. setButton copies the description into
 * button_ and mirrors its label, enabled flag and tooltip onto the widget. sizeHint and paintEvent
 * both read button_ together with the icon-only, slot-size and loading flags. paintEvent draws the
 * rounded background by style, then a focus ring, then either a centred symbol or an
 * icon-and-label row. setLoading creates its spinner from slotSize_ the first time, so a later
 * setIconOnly does not resize an existing spinner.
 */
#include "gui/GlassButton.h"

#include <algorithm>

#include <QEnterEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "gui/Painting.h"
#include "gui/SpinnerWidget.h"
#include "gui/Style.h"
#include "gui/Symbols.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::gui {

namespace {

// Fixed pixel height and text style for one control size.
struct ButtonMetrics {
    int height;
    TextStyle style;
};

ButtonMetrics metrics(ActionButton::ControlSize size) {
    switch (size) {
        case ActionButton::ControlSize::small:
            return {24, TextStyle::caption};
        case ActionButton::ControlSize::regular:
            return {28, TextStyle::callout};
        case ActionButton::ControlSize::large:
            return {34, TextStyle::body};
    }
    // Reached only for a value outside the three named sizes; it falls back to the regular
    // metrics.
    return {28, TextStyle::callout};
}

}  // namespace

GlassButton::GlassButton(const ActionButton& button, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setButton(button);
}

// updateGeometry is needed because label, icon, style and size all feed sizeHint; update repaints
// with the new style.
void GlassButton::setButton(const ActionButton& button) {
    button_ = button;
    setText(qs(button.label));
    setEnabled(button.isEnabled);
    // An empty QString clears any tooltip left by an earlier description.
    setToolTip(button.tooltip ? qs(*button.tooltip) : QString());
    setAccessibleName(qs(button.label));
    updateGeometry();
    update();
}

// The spinner is built only when loading is first turned on and is shown or hidden after that. It
// is centred against the widget size at this call.
void GlassButton::setLoading(bool loading) {
    loading_ = loading;
    if (loading && !spinner_) {
        // Spinner diameter is 0.82 of the slot, e.g. 18 gives 14.76.
        spinner_ = new SpinnerWidget(slotSize_ * 0.82, this);
    }
    if (spinner_) {
        spinner_->setVisible(loading);
        QSize s = spinner_->size();
        spinner_->move((width() - s.width()) / 2, (height() - s.height()) / 2);
    }
    update();
}

void GlassButton::setIconOnly(bool iconOnly, double slotSize) {
    iconOnly_ = iconOnly;
    slotSize_ = slotSize;
    updateGeometry();
}

QSize GlassButton::sizeHint() const {
    auto m = metrics(button_.controlSize);
    if (iconOnly_) {
        // Square of slot plus 12, stretched to the size's height if that is taller: slot 18 with
        // large gives 30x34.
        int side = static_cast<int>(slotSize_) + 12;
        return {side, std::max(side, m.height)};
    }
    QFontMetrics fm(toQFont(Font::styled(m.style, FontWeight::medium)));
    // Symbol side fm.height() - 2 plus a 6 px gap, the same terms paintEvent uses to lay out the
    // row.
    int icon = button_.systemImage.empty() ? 0 : fm.height() - 2 + 6;
    // Borderless buttons get 4 px on each side, filled styles 14.
    int padding = button_.style == ActionButton::Style::plain ? 4 : 14;
    return {padding * 2 + icon + fm.horizontalAdvance(text()), m.height};
}

void GlassButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void GlassButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void GlassButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Appearance appearance = currentAppearance();
    bool dark = isDark(appearance);
    // Opacity also dims the label and symbol drawn later.
    if (!isEnabled()) p.setOpacity(0.45);
    // The half-pixel inset keeps the outline strokes inside the widget and on pixel centres.
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // Text buttons use half the height capped at 10, e.g. a 28 px button gives min(13.5, 10) = 10.
    double radius = iconOnly_ ? 8 : std::min(r.height() / 2, 10.0);
    path.addRoundedRect(r, radius, radius);

    QColor brand = toQColor(TallywickGlass::brand, appearance);
    QColor label = labelColor(LabelColor::primary, appearance);
    switch (button_.style) {
        case ActionButton::Style::prominentGlass: {
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, brand.lighter(hovered_ && isEnabled() ? 112 : 106));
            fill.setColorAt(1, brand);
            p.fillPath(path, fill);
            p.setPen(QPen(withAlpha(Qt::white, 0.22), 0.8));
            p.drawPath(path);
            // Fixed contrast colour on the brand fill, replacing the primary label colour.
            label = dark ? QColor(16, 24, 30) : QColor(255, 255, 255);
            break;
        }
        case ActionButton::Style::glass:
            p.fillPath(path, glassMaterial(appearance));
            if (hovered_ && isEnabled()) p.fillPath(path, toQColor(TallywickGlass::selectionOverlay, appearance));
            p.setPen(QPen(neutral(dark ? 0.14 : 0.12), 0.9));
            p.drawPath(path);
            break;
        case ActionButton::Style::plain:
            label = brand;
            if (hovered_ && isEnabled()) p.fillPath(path, toQColor(TallywickGlass::selectionOverlay, appearance));
            break;
    }
    // The destructive colour overrides whatever the style chose.
    if (button_.isDestructive) label = toQColor(TallywickGlass::StatusPalette::depleted, appearance);
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(brand, 0.7), 1.6));
        p.setBrush(Qt::NoBrush);
        // The ring sits 1 px inside the outline, so its radius shrinks by 1 to stay parallel.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    auto m = metrics(button_.controlSize);
    if (iconOnly_) {
        // While loading, the glyph is skipped so the spinner shows alone. Icon-only buttons never
        // draw text.
        if (!loading_) {
            // Glyph is 3 px smaller than the slot but at least 8 px.
            double glyph = std::max(slotSize_ - 3, 8.0);
            Symbols::paint(p, button_.systemImage, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph),
                           label);
        }
        return;
    }
    QFont font = toQFont(Font::styled(m.style, FontWeight::medium));
    QFontMetrics fm(font);
    int icon = button_.systemImage.empty() ? 0 : fm.height() - 2;
    int contentWidth = (icon ? icon + 6 : 0) + fm.horizontalAdvance(text());
    // Icon, gap and text are centred as one block, then x advances past the icon and its gap.
    double x = (width() - contentWidth) / 2.0;
    if (icon) {
        Symbols::paint(p, button_.systemImage, QRectF(x, (height() - icon) / 2.0, icon, icon), label);
        x += icon + 6;
    }
    p.setFont(font);
    p.setPen(label);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace tallywick::gui
