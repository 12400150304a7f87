/*
 * Paints the application's own widgets with QPainter: the window background, glass cards, provider
 * icons and symbols, badges, tags, the quota progress bar with its pace mark, the remaining-quota
 * readout, a spinner, buttons, a switch, clickable rows, hairlines, labels and disclosure groups.
 * Every paint event reads `currentAppearance()` again, so colours follow a light or dark change on
 * the next repaint without extra state. `GlassCard` draws through `paintGlassSurface`, and its
 * `column` layout reserves the same bottom strip that its paint event leaves for the shadow.
 * `GlassButton` creates a `SpinnerWidget` on the first `setLoading(true)`, and `DisclosureGroup`
 * is built from a `ClickableRow` and a `SymbolWidget`.
 */
#include "gui/Widgets.h"

#include <algorithm>
#include <cmath>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/Style.h"
#include "gui/Symbols.h"
#include "ui/presentation/TallywickGlass.h"

namespace tallywick::gui {

namespace {

// The corner radius is half the shorter side, so the ends are fully round: a 40×10 rect gets 5 px
// corners, and a square becomes a circle.
QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

// White in dark appearance and black in light, at the given opacity; hairlines, the glass button
// outline and the switch's off track use it.
QColor neutral(double opacity) {
    return withAlpha(isDark(currentAppearance()) ? QColor(255, 255, 255) : QColor(0, 0, 0), opacity);
}

}  // namespace

// MARK: - Background

BackgroundWidget::BackgroundWidget(QWidget* parent) : QWidget(parent) {}

// A vertical gradient from the sidebar colour at the top to the editor colour at the bottom, then
// the glass material laid over it with its alpha scaled by `backgroundMaterialOpacity`.
void BackgroundWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Appearance appearance = currentAppearance();
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toQColor(TallywickGlass::sidebar, appearance));
    gradient.setColorAt(1, toQColor(TallywickGlass::editor, appearance));
    p.fillRect(rect(), gradient);
    QColor material = glassMaterial(appearance);
    p.fillRect(rect(), withAlpha(material, material.alphaF() * TallywickGlass::backgroundMaterialOpacity));
}

// MARK: - Glass

void paintGlassSurface(QPainter& p, const QRectF& rect, const GlassSurfaceStyle& style) {
    Appearance appearance = currentAppearance();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the outline on pixel centres and inside the widget.
    QRectF surface = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius is capped at half the short side: a 20 px high rect with `cornerRadius` 16 gives
    // 19 px of surface and a radius of 9.5.
    double radius = std::min(style.cornerRadius, std::min(surface.width(), surface.height()) / 2);
    if (auto shadow = style.shadowColor(appearance)) {
        // A soft shadow under the card: a few widening layers that fade out.
        QColor color = toQColor(*shadow);
        p.setPen(Qt::NoPen);
        // Painted from the deepest layer to the nearest so the strongest one ends on top. Layer i
        // is shifted down 0.9·i, widened 0.3·i at each side and the bottom, and has alpha 0.55/i
        // of the shadow colour's alpha: i=1 gives 55 % at 0.9 px, i=2 gives 27.5 % at 1.8 px.
        for (int i = GlassCard::shadowDepth; i >= 1; --i) {
            QColor layer = withAlpha(color, color.alphaF() * 0.55 / i);
            p.setBrush(layer);
            QRectF r = surface.translated(0, i * 0.9).adjusted(-i * 0.3, 0, i * 0.3, i * 0.3);
            p.drawRoundedRect(r, radius + i * 0.3, radius + i * 0.3);
        }
    }
    QPainterPath path;
    path.addRoundedRect(surface, radius, radius);
    // The surface is built in this order: material, then the optional tint, then the outline drawn
    // 0.3 px wider than `outlineWidth`.
    p.fillPath(path, glassMaterial(appearance));
    if (auto overlay = style.tintOverlay()) p.fillPath(path, toQColor(*overlay, appearance));
    QPen outline(toQColor(GlassSurfaceStyle::outlineColor(appearance)), GlassSurfaceStyle::outlineWidth + 0.3);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

GlassCard::GlassCard(GlassSurfaceStyle style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {}

void GlassCard::setSurface(GlassSurfaceStyle style) {
    style_ = std::move(style);
    update();
}

// The layout is installed on the card itself. With a shadow, the bottom margin grows by
// `shadowDepth`, matching the strip that `paintEvent` leaves below the surface, so content never
// sits over the shadow.
QVBoxLayout* GlassCard::column(int inset, int spacing) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset + (style_.shadow ? shadowDepth : 0));
    layout->setSpacing(spacing);
    return layout;
}

void GlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRectF r = rect();
    // The surface is drawn `shadowDepth` shorter so the shadow layers below it stay inside the
    // widget.
    if (style_.shadow) r.adjust(0, 0, 0, -shadowDepth);
    paintGlassSurface(p, r, style_);
}

// MARK: - Icons

ProviderIconWidget::ProviderIconWidget(ProviderIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    // The model's size is rounded to the nearest pixel and fixed, so layouts neither stretch nor
    // squeeze the icon.
    int size = static_cast<int>(std::lround(icon_.size));
    setFixedSize(size, size);
}

void ProviderIconWidget::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

QSize ProviderIconWidget::sizeHint() const {
    int size = static_cast<int>(std::lround(icon_.size));
    return {size, size};
}

// Returns an empty string when the descriptor has no asset image name, and `paintIcon` then draws
// the symbol image instead. Asset names in the table map to fixed letters. Any other name gives
// the first character, upper-cased, of the short name, or of the display name when the short name
// is empty: short name "foo" gives "F". If both names are empty the result is empty too.
QString ProviderIconWidget::monogram(const ProviderIcon& icon) {
    if (!icon.descriptor.assetImageName) return {};
    // Neutral monograms of our own stand in for the products' images.
    static const std::map<std::string, const char*> letters{
        {"provider-claude-code", "Cl"}, {"provider-codex", "Cx"},   {"provider-gemini-antigravity", "Ag"},
        {"provider-cursor", "Cu"},      {"provider-kimi", "Ki"},    {"provider-grok", "Gk"},
        {"provider-zhipu", "智"},       {"provider-minimax", "MM"}, {"provider-xiaomi-mimo", "Mi"},
    };
    // The `if` initialiser keeps the lookup iterator local to this check.
    if (auto it = letters.find(*icon.descriptor.assetImageName); it != letters.end()) return QString::fromUtf8(it->second);
    QString name = qs(icon.descriptor.shortName.empty() ? icon.descriptor.displayName : icon.descriptor.shortName);
    return name.left(1).toUpper();
}

void ProviderIconWidget::paintIcon(QPainter& p, const QRectF& rect, const ProviderIcon& icon) {
    QColor tint = toQColor(icon.fallbackTint);
    QString letters = monogram(icon);
    if (letters.isEmpty()) {
        // The glyph square is 1.25× the style's pixel size, or 1.1× an explicit point size when
        // one is set, never wider than the rect, and centred in it.
        double glyph = std::min(rect.width(), pixelSize(icon.symbolFont.style) * 1.25);
        if (icon.symbolFont.pointSize) glyph = std::min(rect.width(), *icon.symbolFont.pointSize * 1.1);
        Symbols::paint(p, icon.imageName(), QRectF(rect.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
                       tint);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF square = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // Corners are 26 % of the width: a 20 px icon has a 19 px square and a radius of about 4.9.
    double radius = square.width() * 0.26;
    QColor opaque = tint;
    opaque.setAlphaF(1);
    // The tint is made opaque and its own alpha is folded into the outline (38 %) and the fill (14
    // %), so a half-transparent tint gives a 19 % outline and a 7 % fill.
    p.setPen(QPen(withAlpha(opaque, 0.38 * tint.alphaF()), 1));
    p.setBrush(withAlpha(opaque, 0.14 * tint.alphaF()));
    p.drawRoundedRect(square, radius, radius);
    QFont font = toQFont(Font::styled(TextStyle::body, FontWeight::bold));
    bool wide = letters.size() > 1;
    // Two-letter monograms use 42 % of the square's width and one letter uses 50 %, never under 6
    // px: a 19 px square gives 7 px or 9 px.
    font.setPixelSize(std::max(6, static_cast<int>(square.width() * (wide ? 0.42 : 0.5))));
    p.setFont(font);
    p.setPen(tint);
    p.drawText(square, Qt::AlignCenter, letters);
    p.restore();
}

void ProviderIconWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The opacity covers the whole painter, so it dims the monogram chip and the symbol alike.
    p.setOpacity(opacity_);
    paintIcon(p, rect(), icon_);
}

SymbolWidget::SymbolWidget(std::string systemImage, double size, Tint tint, QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), size_(size), tint_(tint) {
    // Fixed to the rounded-up size; this constructor leaves `tint_` empty, so paint uses `color_`
    // instead.
    setFixedSize(sizeHint());
}

SymbolWidget::SymbolWidget(std::string systemImage, double size, QColor color, QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), size_(size), color_(color) {
    setFixedSize(sizeHint());
}

QSize SymbolWidget::sizeHint() const {
    int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

void SymbolWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A tint set at construction wins over the fixed colour.
    Symbols::paint(p, systemImage_, rect(), tint_ ? toQColor(*tint_) : color_);
}

// MARK: - Badges and tags

BadgeWidget::BadgeWidget(QuotaStatusBadge badge, QWidget* parent) : QWidget(parent), badge_(std::move(badge)) {
    setAccessibleName(qs(badge_.text));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BadgeWidget::sizeHint() const {
    // Layout: 9 px lead, an icon square of the font height minus 3, a 4 px gap, the text, then 10
    // px trail. With a font height of 14 the badge is 34 px plus the text wide and 21 px high.
    QFontMetrics fm(toQFont(QuotaStatusBadge::font()));
    int icon = fm.height() - 3;
    int width = 9 + icon + 4 + fm.horizontalAdvance(qs(badge_.text)) + 10;
    return {width, fm.height() + 7};
}

void BadgeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path = capsule(r);
    p.fillPath(path, glassMaterial());
    if (auto surface = badge_.surfaceTint()) p.fillPath(path, toQColor(*surface));
    p.setPen(QPen(toQColor(GlassSurfaceStyle::outlineColor(currentAppearance())), 0.8));
    p.drawPath(path);

    QFont font = toQFont(QuotaStatusBadge::font());
    QFontMetrics fm(font);
    QColor color = toQColor(badge_.tint);
    int icon = fm.height() - 3;
    // Uses the same 9 px lead and icon size as `sizeHint`, so the text starts where the width was
    // computed for it.
    QRectF iconRect(9, (height() - icon) / 2.0, icon, icon);
    Symbols::paint(p, badge_.systemImage, iconRect, color);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(iconRect.right() + 4, 0, width() - iconRect.right() - 4, height()),
               Qt::AlignVCenter | Qt::AlignLeft, qs(badge_.text));
}

TagWidget::TagWidget(QString text, Font font, QColor textColor, QColor fill, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(toQFont(font)), textColor_(textColor), fill_(fill) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TagWidget::sizeHint() const {
    QFontMetrics fm(font_);
    // 7 px of padding at each side and 2 px above and below.
    return {fm.horizontalAdvance(text_) + 14, fm.height() + 4};
}

void TagWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(capsule(QRectF(rect())), fill_);
    p.setFont(font_);
    p.setPen(textColor_);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

// MARK: - Progress bar and readout

ProgressBarWidget::ProgressBarWidget(QuotaProgressBar bar, QWidget* parent) : QWidget(parent), bar_(std::move(bar)) {
    setAccessibleName(qs(QuotaProgressBar::accessibilityLabel));
    setAccessibleDescription(qs(bar_.accessibilityValue()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height is fixed from `sizeHint` while the width expands with the layout.
    setFixedHeight(sizeHint().height());
}

// A little room above and below the capsule for its glow.
QSize ProgressBarWidget::sizeHint() const { return {120, static_cast<int>(std::ceil(bar_.height)) + 6}; }
QSize ProgressBarWidget::minimumSizeHint() const { return {20, sizeHint().height()}; }

void ProgressBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(bar_.opacity());
    Appearance appearance = currentAppearance();
    // The track starts 3 px down, leaving room for the glow above and below; it is inset half a
    // pixel at each side.
    QRectF track(0.5, 3, width() - 1.0, bar_.height);
    QPainterPath trackPath = capsule(track);
    p.fillPath(trackPath, toQColor(QuotaProgressBar::trackColor, appearance));

    double fillWidth = bar_.fillWidth(track.width());
    if (fillWidth > 0) {
        QColor fill = toQColor(bar_.fillColor(false), appearance);
        // The drawn fill is at least as wide as the track is high, so it keeps its round ends; a
        // narrower real fill is clipped below. With a 6 px track and a 2 px fill, a 6 px capsule
        // is drawn and only its left 2 px show.
        QRectF fillRect(track.left(), track.top(), std::max(fillWidth, std::min(track.height(), track.width())),
                        track.height());
        QPainterPath fillPath = capsule(fillRect);
        p.save();
        // The clip spans the widget's full height, so only the width is cut and the glow above and
        // below survives.
        if (fillWidth < track.height()) p.setClipRect(QRectF(track.left(), 0, fillWidth, height()));
        // A soft glow of the fill colour.
        for (int i = 3; i >= 1; --i) {
            // Three layers grow 0.8·i px on every side with opacity `shadowOpacity`·0.28/i, the
            // widest and faintest painted first.
            QRectF glow = fillRect.adjusted(-i * 0.8, -i * 0.8, i * 0.8, i * 0.8);
            p.fillPath(capsule(glow), withAlpha(fill, QuotaProgressBar::shadowOpacity * 0.28 / i));
        }
        // A left-to-right gradient from a faded start to the full colour, then a white sheen
        // fading downwards; `restore` drops the clip before the outline is drawn.
        QLinearGradient across(fillRect.topLeft(), fillRect.topRight());
        across.setColorAt(0, withAlpha(fill, QuotaProgressBar::fillGradientStartOpacity));
        across.setColorAt(1, fill);
        p.fillPath(fillPath, across);
        QLinearGradient sheen(fillRect.topLeft(), fillRect.bottomLeft());
        sheen.setColorAt(0, withAlpha(Qt::white, QuotaProgressBar::sheenStartOpacity));
        sheen.setColorAt(1, withAlpha(Qt::white, 0));
        p.fillPath(fillPath, sheen);
        p.restore();
    }
    // The outline is drawn last, over the fill, along the whole track.
    p.setPen(QPen(toQColor(QuotaProgressBar::outlineColor, appearance), QuotaProgressBar::outlineWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trackPath);

    if (paceMark_) {
        // Over the fill and the track alike: a dark line with a light halo (the reverse in
        // dark appearance), from the top of the widget to its bottom.
        double x = track.left() + std::clamp(*paceMark_, 0.0, 1.0) * track.width();
        // The fraction is clamped to 0…1, then x is kept 1 px inside the track's ends: with the
        // track starting at 0.5, a fraction of 0 gives x = 1.5.
        x = std::clamp(x, track.left() + 1.0, track.right() - 1.0);
        QColor ink = labelColor(LabelColor::primary, appearance);
        QColor halo = isDark(appearance) ? QColor(0, 0, 0) : QColor(255, 255, 255);
        // Resets the bar's own opacity so a dimmed bar still shows a fully visible pace mark.
        p.setOpacity(1);
        // The wide halo goes first and the thin ink line on top, so the mark reads on both the
        // fill and the empty track.
        p.setPen(QPen(withAlpha(halo, 0.85), 3.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 1.2), QPointF(x, height() - 1.2));
        p.setPen(QPen(withAlpha(ink, 0.78), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 1.2), QPointF(x, height() - 1.2));
    }
}

void ProgressBarWidget::setPaceMark(std::optional<double> fraction) {
    // NaN or infinite fractions mean no mark; an unchanged value returns early without a repaint.
    if (fraction && !std::isfinite(*fraction)) fraction.reset();
    if (paceMark_ == fraction) return;
    paceMark_ = fraction;
    update();
}

ReadoutWidget::ReadoutWidget(RemainingQuotaReadout readout, QWidget* parent)
    : QWidget(parent), readout_(std::move(readout)) {
    setAccessibleName(qs(RemainingQuotaReadout::accessibilityLabel));
    setAccessibleDescription(qs(readout_.accessibilityValue()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ReadoutWidget::figureText() const { return qs(readout_.figure()); }

QSize ReadoutWidget::sizeHint() const {
    QFontMetrics figure(toQFont(readout_.figureFont()));
    QFontMetrics caption(toQFont(RemainingQuotaReadout::captionFont()));
    // Width: figure, spacing, caption, plus 2 px of slack; the height comes from the figure font
    // alone because the caption shares its baseline.
    int width = figure.horizontalAdvance(figureText()) + static_cast<int>(RemainingQuotaReadout::spacing) +
                caption.horizontalAdvance(qs(RemainingQuotaReadout::caption)) + 2;
    return {width, figure.height()};
}

void ReadoutWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont figureFont = toQFont(readout_.figureFont());
    QFont captionFont = toQFont(RemainingQuotaReadout::captionFont());
    QFontMetrics figure(figureFont);
    // Both texts are drawn on the figure's baseline, so the smaller caption lines up with the
    // bottom of the figure's digits.
    int baseline = figure.ascent();
    p.setFont(figureFont);
    p.setPen(toQColor(readout_.accent));
    p.drawText(QPointF(0, baseline), figureText());
    p.setFont(captionFont);
    p.setPen(toQColor(RemainingQuotaReadout::captionTint()));
    p.drawText(QPointF(figure.horizontalAdvance(figureText()) + RemainingQuotaReadout::spacing, baseline),
               qs(RemainingQuotaReadout::caption));
}

// MARK: - Spinner

SpinnerWidget::SpinnerWidget(double size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setFixedSize(sizeHint());
    // 80 ms per step over 12 positions makes one turn take about 0.96 s; the timer is parented to
    // the widget.
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % 12;
        update();
    });
}

QSize SpinnerWidget::sizeHint() const {
    int s = static_cast<int>(std::ceil(size_));
    return {s, s};
}

// The timer runs only while the spinner is shown, so hidden spinners cost no repaints.
void SpinnerWidget::showEvent(QShowEvent*) { timer_->start(); }
void SpinnerWidget::hideEvent(QHideEvent*) { timer_->stop(); }

void SpinnerWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    double r = std::min(width(), height()) / 2.0;
    QColor base = labelColor(LabelColor::secondary);
    for (int i = 0; i < 12; ++i) {
        // Spokes are drawn every 30°. A spoke's age is how many steps it lags the current one: age
        // 0 is at full alpha and age 11 at about 15 %. Pens are 20 % of the radius wide (at least
        // 1.2 px), and spokes run from 45 % to 92 % of the radius.
        int age = (step_ - i + 12) % 12;
        p.setPen(QPen(withAlpha(base, base.alphaF() * (1.0 - age / 13.0)), std::max(1.2, r * 0.2), Qt::SolidLine,
                      Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.92));
        p.rotate(30);
    }
}

// MARK: - Buttons

namespace {

struct ButtonMetrics {
    int height;
    TextStyle style;
};

// Height and text style per control size; a value outside the enum gets the regular metrics.
ButtonMetrics metrics(ActionButton::ControlSize size) {
    switch (size) {
        case ActionButton::ControlSize::small: return {24, TextStyle::caption};
        case ActionButton::ControlSize::regular: return {28, TextStyle::callout};
        case ActionButton::ControlSize::large: return {34, TextStyle::body};
    }
    return {28, TextStyle::callout};
}

}  // namespace

GlassButton::GlassButton(const ActionButton& button, QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setButton(button);
}

// Copies the model and syncs the text, enabled state, tooltip and accessible name;
// `updateGeometry` is needed because the label and icon change `sizeHint`.
void GlassButton::setButton(const ActionButton& button) {
    button_ = button;
    setText(qs(button.label));
    setEnabled(button.isEnabled);
    setToolTip(button.tooltip ? qs(*button.tooltip) : QString());
    setAccessibleName(qs(button.label));
    updateGeometry();
    update();
}

void GlassButton::setLoading(bool loading) {
    loading_ = loading;
    if (loading && !spinner_) {
        // Created only on the first `setLoading(true)`, at 82 % of `slotSize_` at that moment; a
        // later `setIconOnly` does not resize it.
        spinner_ = new SpinnerWidget(slotSize_ * 0.82, this);
    }
    if (spinner_) {
        spinner_->setVisible(loading);
        QSize s = spinner_->size();
        // The spinner is centred on the button's size at the time of this call.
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
    // Icon-only buttons are the slot plus 12 px square, at least the control height: a 16 px slot
    // at small size gives 28×28.
    if (iconOnly_) {
        int side = static_cast<int>(slotSize_) + 12;
        return {side, std::max(side, m.height)};
    }
    QFontMetrics fm(toQFont(Font::styled(m.style, FontWeight::medium)));
    // The icon takes the font height minus 2 plus a 6 px gap, as `paintEvent` lays it out; plain
    // buttons have 4 px of padding at each side and the others 14 px.
    int icon = button_.systemImage.empty() ? 0 : fm.height() - 2 + 6;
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
    // A disabled button is drawn at 45 % opacity, fill and label alike.
    if (!isEnabled()) p.setOpacity(0.45);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // Icon-only buttons use 8 px corners; others use half their height capped at 10, so a 28 px
    // regular button gets 10.
    double radius = iconOnly_ ? 8 : std::min(r.height() / 2, 10.0);
    path.addRoundedRect(r, radius, radius);

    QColor brand = toQColor(TallywickGlass::brand, appearance);
    QColor label = labelColor(LabelColor::primary, appearance);
    // Prominent buttons get a brand gradient lightened at the top (112 % on hover, 106 %
    // otherwise) with a dark or white label. Glass buttons get the material, a hover overlay and a
    // neutral outline. Plain buttons have no fill, a brand label and only the hover overlay.
    switch (button_.style) {
        case ActionButton::Style::prominentGlass: {
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, brand.lighter(hovered_ && isEnabled() ? 112 : 106));
            fill.setColorAt(1, brand);
            p.fillPath(path, fill);
            p.setPen(QPen(withAlpha(Qt::white, 0.22), 0.8));
            p.drawPath(path);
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
    // Destructive buttons override the label colour for every style.
    if (button_.isDestructive) label = toQColor(TallywickGlass::StatusPalette::depleted, appearance);
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(brand, 0.7), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    auto m = metrics(button_.controlSize);
    if (iconOnly_) {
        // While loading, the glyph is left out and the spinner child shows in its place.
        if (!loading_) {
            // The glyph is the slot minus 3 px, but never under 8 px.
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
    // Icon, gap and text are centred as one block using the same widths as `sizeHint`.
    double x = (width() - contentWidth) / 2.0;
    if (icon) {
        Symbols::paint(p, button_.systemImage, QRectF(x, (height() - icon) / 2.0, icon, icon), label);
        x += icon + 6;
    }
    p.setFont(font);
    p.setPen(label);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A fixed 34×20 switch.
QSize SwitchButton::sizeHint() const { return {34, 20}; }

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    Appearance appearance = currentAppearance();
    QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor on = toQColor(TallywickGlass::brand, appearance);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? on : neutral(isDark(appearance) ? 0.22 : 0.16));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob is the track height minus 4: a 20 px widget has an 18 px track and a 14 px knob, 2
    // px in from whichever end the checked state picks.
    double knob = track.height() - 4;
    double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // A faint black copy 0.6 px lower acts as the knob's shadow under the white knob.
    p.setBrush(withAlpha(Qt::black, 0.12));
    p.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(on, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    }
}

// MARK: - Rows

ClickableRow::ClickableRow(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the keyboard reach the row, and `keyPressEvent` then activates it.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

// The callback gets the hover state and returns an optional colour; an empty result paints no
// background.
void ClickableRow::setBackground(Background background, double cornerRadius) {
    background_ = std::move(background);
    cornerRadius_ = cornerRadius;
    update();
}

void ClickableRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (background_) {
        if (auto color = background_(hovered_)) {
            p.setPen(Qt::NoPen);
            p.setBrush(*color);
            p.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        }
    }
    if (hasFocus()) {
        p.setPen(QPen(withAlpha(toQColor(TallywickGlass::brand), 0.55), 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius_, cornerRadius_);
    }
}

void ClickableRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ClickableRow::leaveEvent(QEvent*) {
    hovered_ = false;
    // Leaving clears the press, so a press dragged out and back in does not click on release.
    pressed_ = false;
    update();
}

void ClickableRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressed_ = true;
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* event) {
    bool wasPressed = pressed_;
    pressed_ = false;
    // Clicks only for a left-button press that began on this row and a release inside its rect.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void ClickableRow::keyPressEvent(QKeyEvent* event) {
    // Return, Enter and Space click at once on key press; other keys go to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

Hairline::Hairline(double insetLeading, QWidget* parent, double trailingInset, double opacity)
    : QWidget(parent), leading_(insetLeading), trailing_(trailingInset), opacity_(opacity) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A 1 px line inset by the leading and trailing amounts, its width never below zero, at 8 %
    // neutral times `opacity_`.
    p.fillRect(QRectF(leading_, 0, std::max(0.0, width() - leading_ - trailing_), 1), neutral(0.08 * opacity_));
}

// MARK: - Texts

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    // Sets both roles, so labels (WindowText) and text widgets (Text) take the colour.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QLabel* makeLabel(const std::string& text, const Font& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Texts come from providers and servers: never let one be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(qs(text));
    label->setFont(toQFont(font));
    setTextColor(label, color);
    return label;
}

ElidedLabel::ElidedLabel(const std::string& text, const Font& font, const QColor& color, QWidget* parent)
    : QWidget(parent), text_(qs(text)), font_(toQFont(font)), color_(color) {
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::sizeHint() const {
    QFontMetrics fm(font_);
    return {fm.horizontalAdvance(text_) + 1, fm.height()};
}

// Allows shrinking down to the width of three ellipsis characters, or to the full text when that
// is shorter, so the label can still show its elision.
QSize ElidedLabel::minimumSizeHint() const {
    QFontMetrics fm(font_);
    return {std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("…")) * 3), fm.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(color_);
    QFontMetrics fm(font_);
    // Elided to the current width on every paint, so a resize changes where the text is cut.
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text_, Qt::ElideRight, width()));
}

QWidget* makeSectionHeader(const DashboardSectionHeader& header, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(DashboardSectionHeader::spacing));
    // Title and caption both go through `makeLabel` and are therefore plain text; the caption
    // wraps.
    layout->addWidget(makeLabel(header.title, header.titleFont(), labelColor(LabelColor::primary)));
    auto* caption = makeLabel(header.caption, DashboardSectionHeader::captionFont(),
                              toQColor(DashboardSectionHeader::captionTint()));
    caption->setWordWrap(true);
    layout->addWidget(caption);
    box->setAccessibleName(qs(header.title));
    return box;
}

QWidget* makeInfoLine(const InfoLine& line, const Font& valueFont, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(static_cast<int>(InfoLine::spacing));
    layout->addWidget(makeLabel(line.title, InfoLine::titleFont(), toQColor(InfoLine::titleTint())));
    auto* value = makeLabel(line.value, valueFont, labelColor(LabelColor::primary));
    value->setWordWrap(true);
    // Selection is turned on only when `InfoLine::valueSelectable` is set.
    if (InfoLine::valueSelectable) value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(value);
    return box;
}

// MARK: - Disclosure

DisclosureGroup::DisclosureGroup(QWidget* header, QWidget* content, bool expanded, QColor chevronColor,
                                 QWidget* parent)
    : QWidget(parent), headerRow_(new ClickableRow(this)), content_(content), expanded_(expanded) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout(headerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The header widget is placed in the clickable row beside the chevron and takes the spare
    // width (stretch 1); the content's visibility starts from `expanded`.
    chevron_ = new SymbolWidget(expanded ? "chevron.down" : "chevron.right", 11, chevronColor);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    row->addWidget(header, 1);
    layout->addWidget(headerRow_);
    layout->addWidget(content_);
    content_->setVisible(expanded_);
    // A click anywhere on the header row toggles the group.
    connect(headerRow_, &ClickableRow::clicked, this, [this] { setExpanded(!expanded_); });
    // Read by `setExpanded` to colour each replacement chevron.
    chevronColor_ = chevronColor;
}

void DisclosureGroup::setExpanded(bool expanded) {
    // Does nothing when the state is unchanged, so `toggled` fires only on a real change.
    if (expanded == expanded_) return;
    expanded_ = expanded;
    content_->setVisible(expanded_);
    // The chevron is rebuilt because a `SymbolWidget` keeps the image it was constructed with; the
    // old one is swapped in the same layout slot and deleted later.
    auto* replacement = new SymbolWidget(expanded ? "chevron.down" : "chevron.right", 11, chevronColor_);
    headerRow_->layout()->replaceWidget(chevron_, replacement);
    chevron_->deleteLater();
    chevron_ = replacement;
    emit toggled(expanded_);
}

void clearLayout(QLayout* layout) {
    if (!layout) return;
    // Takes items from the front until the layout is empty. Widgets are hidden, detached and
    // passed to `deleteLater`, which destroys them from the event loop. Nested layouts are emptied
    // recursively, then each item, a nested layout included, is deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout* child = item->layout()) {
            clearLayout(child);
        }
        delete item;
    }
}

}  // namespace tallywick::gui
