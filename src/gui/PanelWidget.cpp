/*
 * Draws the tray panel from MenuBarPanelModel. render derives a new model from the store on each
 * StoreBridge change and on show, and it skips the work when the model equals the current one.
 * rebuild empties the main layout and adds the header, the content (a placeholder or the product
 * list inside a scroll area), an optional error banner and the footer. fitHeight fixes the panel
 * at its constant width and at the height of its content, shrinking only the scroll area when a
 * height limit is set; sizeChanged reports a changed requested size. Buttons call
 * StoreBridge::refreshAll or emit openMainRequested, and rows select their product first.
 */
#include "gui/PanelWidget.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/BadgeWidget.h"
#include "gui/GlassButton.h"
#include "gui/GlassCard.h"
#include "gui/Labels.h"
#include "gui/Layouts.h"
#include "gui/ProgressBarWidget.h"
#include "gui/ProviderIconWidget.h"
#include "gui/StoreBridge.h"
#include "gui/Style.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::gui {

namespace {

// The margin on all four sides and the gap between stacked sections. fitHeight subtracts the inset
// twice to get the content width.
constexpr int panelInset = 16;
constexpr int panelSpacing = 14;
// However little room the screen leaves, this much of the list stays visible.
constexpr int minimumContentHeight = 64;

// A frameless, transparent area that scrolls vertically, with a thin scroll bar that suits
// the glass surfaces.
QScrollArea* makeContentScroll() {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("panelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The area and its viewport paint no background, so the gradient that PanelWidget paints shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    // Only the vertical bar is styled, since the horizontal bar is always off. The zero-height add
    // and sub lines remove the arrow buttons.
    scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 110); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    return scroll;
}

QWidget* transparentHost() {
    // Hosts scrolled content without filling a background, for the same see-through reason.
    auto* widget = new QWidget;
    widget->setAutoFillBackground(false);
    return widget;
}

}  // namespace

// One product row.

PanelRowWidget::PanelRowWidget(const MenuBarProductRow& row, QWidget* parent) : ClickableRow(parent), row_(row) {
    setObjectName(QStringLiteral("panelRow"));
    setAccessibleName(qs(row_.accessibilityLabel));
    setAccessibleDescription(qs(row_.accessibilityHint));
    // The lambda reads row_ on every call, so the hover and rest colours come from the row record.
    // It returns nullopt when the record gives no colour for that state.
    setBackground([this](bool hovered) -> std::optional<QColor> {
        if (auto color = row_.background(hovered)) return toQColor(*color);
        return std::nullopt;
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(
        static_cast<int>(MenuBarProductRow::horizontalInset), static_cast<int>(MenuBarProductRow::verticalInset),
        static_cast<int>(MenuBarProductRow::horizontalInset), static_cast<int>(MenuBarProductRow::verticalInset));
    column->setSpacing(static_cast<int>(MenuBarProductRow::rowSpacing));

    auto* headline = new QHBoxLayout;
    headline->setSpacing(static_cast<int>(MenuBarProductRow::titleSpacing));
    headline->addWidget(new ProviderIconWidget(row_.icon), 0, Qt::AlignVCenter);
    headline->addSpacing(2);
    auto* name = makeLabel(row_.displayName, MenuBarProductRow::displayNameFont(),
                           toQColor(MenuBarProductRow::displayNameColor));
    // The name keeps its full width. The plan label takes the stretch factor of 1 and is the part
    // that elides when the row is narrow.
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    headline->addWidget(name, 0, Qt::AlignVCenter);
    auto* plan =
        new ElidedLabel(row_.planName, MenuBarProductRow::planNameFont(), toQColor(MenuBarProductRow::planNameColor));
    headline->addWidget(plan, 1, Qt::AlignVCenter);
    if (row_.authMarker) {
        auto* marker =
            new SymbolWidget(row_.authMarker->systemImage, pixelSize(MenuBarProductRow::authMarkerFont().style) + 1,
                             toQColor(row_.authMarker->tint));
        marker->setToolTip(qs(row_.authMarker->tooltip));
        headline->addWidget(marker, 0, Qt::AlignVCenter);
    }
    // This fixed gap keeps the needle apart from the plan name even when the plan is elided to its
    // minimum.
    headline->addSpacing(static_cast<int>(MenuBarProductRow::headlineMinimumGap));
    // The needle's icon and its text share this one colour.
    QColor needleColor = toQColor(row_.needleColor);
    if (row_.needleIcon) {
        headline->addWidget(
            new SymbolWidget(*row_.needleIcon, pixelSize(MenuBarProductRow::needleIconFont().style), needleColor), 0,
            Qt::AlignVCenter);
    }
    auto* needle = makeLabel(row_.needleText, MenuBarProductRow::needleFont(), needleColor);
    needle->setObjectName(QStringLiteral("needle"));
    needle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    headline->addWidget(needle, 0, Qt::AlignVCenter);
    column->addLayout(headline);

    if (row_.showsSubline()) {
        column->addWidget(
            new ElidedLabel(row_.subline, MenuBarProductRow::sublineFont(), toQColor(MenuBarProductRow::sublineColor)));
    }
    auto* bar = new ProgressBarWidget(row_.progressBar);
    // The bar's pace mark and the pace line below it both appear only when the row has pace data.
    // The bar's tooltip repeats the pace's accessibility label.
    if (row_.pace) {
        bar->setPaceMark(row_.pace->markFraction);
        bar->setToolTip(qs(row_.pace->accessibilityLabel));
    }
    column->addWidget(bar);
    if (row_.pace) {
        auto* pace = new ElidedLabel(row_.pace->text, MenuBarProductRow::sublineFont(), toQColor(row_.pace->tint));
        pace->setObjectName(QStringLiteral("paceLine"));
        pace->setAccessibleName(qs(row_.pace->accessibilityLabel));
        column->addWidget(pace);
    }
    // Numbers kept from before a failed or held-back refresh are drawn dimmed.
    if (row_.isStale) {
        // The effect belongs to the row, so it dims every child of the row at once.
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.55);
        setGraphicsEffect(dim);
    }
}

// The panel: header, list or placeholder, error banner and footer.

PanelWidget::PanelWidget(StoreBridge& bridge, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), bridge_(bridge), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("panel"));
    setWindowTitle(QStringLiteral("Tallywick"));
    layout_->setContentsMargins(panelInset, panelInset, panelInset, panelInset);
    layout_->setSpacing(panelSpacing);
    applyWindowPalette(this);
    // Every store change goes through render, which rebuilds only when the derived model differs.
    connect(&bridge_, &StoreBridge::changed, this, &PanelWidget::render);
    // The first build happens right away, so the panel has content and a size before it is first
    // shown.
    render();
}

void PanelWidget::render() {
    auto model = MenuBarPanelModel::make(bridge_.store());
    // hasModel_ guards the first call, when model_ is still default-built and might compare equal
    // to a fresh model.
    if (hasModel_ && model == model_) return;
    model_ = std::move(model);
    hasModel_ = true;
    rebuild();
}

void PanelWidget::rebuild() {
    // A redraw (the meta line changes every minute) keeps the list where the user scrolled it.
    int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
    clearLayout(layout_);
    // The old scroll area is only scheduled for deletion. Dropping it here leaves scroll_ null
    // unless the placeholder or list branch sets a new one.
    scroll_ = nullptr;
    layout_->addWidget(makeHeader());
    switch (model_.content) {
        case MenuBarPanelModel::Content::empty:
        case MenuBarPanelModel::Content::noBalance:
            // Without a placeholder, the empty and no-balance states show nothing between header
            // and footer. scroll_ then stays null, and fitHeight measures the layout alone.
            if (model_.placeholder) {
                scroll_ = makeContentScroll();
                auto* host = transparentHost();
                auto* column = new QVBoxLayout(host);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(makePlaceholder(*model_.placeholder));
                scroll_->setWidget(host);
                layout_->addWidget(scroll_);
            }
            break;
        case MenuBarPanelModel::Content::list:
            layout_->addWidget(makeList());
            break;
    }
    // The banner sits between the content and the footer, so the scrolling content is the only
    // part that gives up height for it.
    if (model_.errorBanner) layout_->addWidget(makeErrorBanner(*model_.errorBanner));
    layout_->addWidget(makeFooter());
    // Children added to a shown panel would only show later, and a layout leaves hidden
    // widgets out: measured now, the panel would shrink to its margins.
    for (int i = 0; i < layout_->count(); ++i) {
        if (QWidget* child = layout_->itemAt(i)->widget()) child->show();
    }

    // A shown window takes its new size a little later: compare what was asked for.
    QSize before = minimumSize();
    fitHeight();
    // The scroll position is restored only after fitHeight gives the new content its height.
    // setValue clamps the value to the range, so a shorter list ends at its bottom.
    if (scroll_) scroll_->verticalScrollBar()->setValue(scrolled);
    if (minimumSize() != before) emit sizeChanged();
}

void PanelWidget::setHeightLimit(int limit) {
    // A negative limit becomes 0, which means no limit. An unchanged limit returns early and skips
    // the relayout.
    limit = std::max(limit, 0);
    if (limit == heightLimit_) return;
    heightLimit_ = limit;
    QSize before = minimumSize();
    fitHeight();
    if (minimumSize() != before) emit sizeChanged();
}

void PanelWidget::fitHeight() {
    // The lambda measures the whole layout at the panel's width. It uses heightForWidth when some
    // child wraps text, and it never returns less than the layout's minimum height.
    auto total = [this] {
        // The layouts between the list and the panel keep the sizes they last measured until
        // told otherwise; tell them, so the measure below sees the list's new height now.
        for (QWidget* w = scroll_; w && w != this; w = w->parentWidget()) {
            if (QLayout* own = w->layout()) own->invalidate();
            w->updateGeometry();
        }
        layout_->invalidate();
        layout_->activate();
        int height = layout_->hasHeightForWidth() ? layout_->heightForWidth(width) : layout_->sizeHint().height();
        return std::max(height, layout_->minimumSize().height());
    };
    QWidget* content = scroll_ ? scroll_->widget() : nullptr;
    if (content) {
        // First everything at its natural height; then the content gives up what is too much.
        int inner = width - 2 * panelInset;
        int natural = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
        scroll_->setFixedHeight(natural);
        int height = total();
        // Example: natural 500, total 700 and limit 600 give the scroll area max(min(500, 64), 500
        // − 100) = 400. With a limit of 200 it gets max(64, 0) = 64, so the panel may then stay
        // taller than the limit.
        if (heightLimit_ > 0 && height > heightLimit_) {
            scroll_->setFixedHeight(
                std::max(std::min(natural, minimumContentHeight), natural - (height - heightLimit_)));
        }
    }
    // The width is always the constant width. The height is measured again after the scroll area
    // has its final height, and with no scroll area it comes from the layout alone.
    setFixedSize(width, total());
    // Activating here applies the child geometry now rather than on a later event.
    layout_->activate();
}

QWidget* PanelWidget::makeHeader() {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(makeLabel(model_.title, Font::styled(TextStyle::headline, FontWeight::semibold),
                                toQColor(TallywickGlass::textPrimary)));
    auto* meta = makeLabel(model_.metaLine, Font::styled(TextStyle::caption), toQColor(TallywickGlass::textSecondary));
    meta->setObjectName(QStringLiteral("metaLine"));
    meta->setWordWrap(true);
    titles->addWidget(meta);
    row->addLayout(titles, 1);  // the flexible gap (the row's spacing keeps it at least 8)

    // The attention badge appears only when the model has one, and it sits top-aligned between the
    // titles and the refresh button.
    if (model_.attentionBadge) row->addWidget(new BadgeWidget(*model_.attentionBadge), 0, Qt::AlignTop);

    const auto& refresh = model_.refreshButton;
    // An icon-only glass button. The title is empty, and the symbol, enabled state and tooltip
    // come from the model's refresh record.
    ActionButton action{
        "",    refresh.systemImage, ActionButton::Style::glass, ActionButton::ControlSize::regular, refresh.isEnabled,
        false, refresh.tooltip};
    auto* button = new GlassButton(action);
    button->setObjectName(QStringLiteral("refreshButton"));
    button->setIconOnly(true, 18);
    button->setAccessibleName(qs(refresh.accessibilityLabel));
    // The spinning state comes from the model, so the button's look changes only through a later
    // rebuild.
    button->setLoading(refresh.isSpinning);
    // Refreshing goes straight to the bridge; the panel redraws when the bridge reports the
    // change.
    connect(button, &QAbstractButton::clicked, &bridge_, &StoreBridge::refreshAll);
    row->addWidget(button, 0, Qt::AlignTop);
    return header;
}

QWidget* PanelWidget::makePlaceholder(const MenuBarPanelModel::Placeholder& placeholder) {
    auto* card = new GlassCard(GlassSurfaceStyle{16, std::nullopt, false, false});
    card->setObjectName(QStringLiteral("placeholder"));
    auto* column = card->column(22, 12);
    column->setAlignment(Qt::AlignHCenter);
    column->addWidget(new SymbolWidget(placeholder.systemImage, pixelSize(TextStyle::title2) + 4,
                                       toQColor(TallywickGlass::textSecondary)),
                      0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = makeLabel(placeholder.title, Font::styled(TextStyle::headline), labelColor(LabelColor::primary));
    title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(title);
    auto* caption = makeLabel(placeholder.caption, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
    caption->setAlignment(Qt::AlignHCenter);
    caption->setWordWrap(true);
    texts->addWidget(caption);
    column->addLayout(texts);
    if (placeholder.buttonLabel) {
        // When the placeholder gives no image, the button gets an empty image name.
        ActionButton action{*placeholder.buttonLabel, placeholder.buttonSystemImage.value_or("")};
        auto* button = new GlassButton(action);
        // This button opens the main window without selecting any product.
        connect(button, &QAbstractButton::clicked, this, &PanelWidget::openMainRequested);
        column->addWidget(button, 0, Qt::AlignHCenter);
    }
    return card;
}

QWidget* PanelWidget::makeList() {
    // The rows scroll inside the card, so its rounded outline stays in place.
    auto* list = new GlassCard(GlassSurfaceStyle{16, std::nullopt, false, false});
    list->setObjectName(QStringLiteral("productList"));
    auto* frame = new QVBoxLayout(list);
    frame->setContentsMargins(0, 6, 0, 6);
    frame->setSpacing(0);
    // Setting scroll_ here lets fitHeight and the scroll restore in rebuild act on the list's
    // scroll area, not on the card around it.
    scroll_ = makeContentScroll();
    frame->addWidget(scroll_);
    auto* rows = transparentHost();
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (size_t i = 0; i < model_.rows.size(); ++i) {
        // A hairline goes between rows, so n rows get n − 1 separators.
        if (i > 0) column->addWidget(new Hairline(14, nullptr, 14, 0.9));
        auto* row = new PanelRowWidget(model_.rows[i]);
        // The lambda copies the product id rather than the row, so a click still names its
        // product. The store selection happens before openMainRequested is emitted.
        ProductID id = model_.rows[i].product;
        connect(row, &ClickableRow::clicked, this, [this, id] {
            MenuBarPanelModel::selectRow(bridge_.store(), id);
            emit openMainRequested();
        });
        column->addWidget(row);
    }
    scroll_->setWidget(rows);
    return list;
}

QWidget* PanelWidget::makeErrorBanner(const MenuBarPanelModel::ErrorBanner& banner) {
    auto* card = new GlassCard(GlassSurfaceStyle{14, std::nullopt, false, false});
    card->setObjectName(QStringLiteral("errorBanner"));
    card->setAccessibleName(qs(banner.accessibilityLabel));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(new SymbolWidget(banner.systemImage, pixelSize(TextStyle::caption) + 2, toQColor(banner.iconTint)),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeLabel(banner.headline, Font::styled(TextStyle::caption, FontWeight::semibold),
                               labelColor(LabelColor::primary)));
    auto* detail = makeLabel(banner.detail, Font::styled(TextStyle::caption), toQColor(TallywickGlass::textSecondary));
    detail->setObjectName(QStringLiteral("errorDetail"));
    detail->setWordWrap(true);
    // At most two lines.
    detail->setMaximumHeight(QFontMetrics(detail->font()).lineSpacing() * 2 + 2);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    auto* retry = new GlassButton(ActionButton{banner.retryLabel, ""});
    retry->setObjectName(QStringLiteral("retryButton"));
    // Retry refreshes every product, the same as the header button.
    connect(retry, &QAbstractButton::clicked, &bridge_, &StoreBridge::refreshAll);
    row->addWidget(retry, 0, Qt::AlignTop);
    return card;
}

QWidget* PanelWidget::makeFooter() {
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The pending link selects its target product before it asks for the main window, the same as
    // a row click.
    if (model_.pendingLink) {
        const auto& link = *model_.pendingLink;
        ActionButton action{link.label, link.systemImage, ActionButton::Style::plain, ActionButton::ControlSize::small};
        auto* button = new GlassButton(action);
        button->setObjectName(QStringLiteral("pendingLink"));
        ProductID target = link.target;
        connect(button, &QAbstractButton::clicked, this, [this, target] {
            MenuBarPanelModel::selectRow(bridge_.store(), target);
            emit openMainRequested();
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    ActionButton open{model_.openMainLabel, model_.openMainSystemImage, ActionButton::Style::prominentGlass,
                      ActionButton::ControlSize::large};
    auto* button = new GlassButton(open);
    button->setObjectName(QStringLiteral("openMainButton"));
    // The open button stretches across the footer's width; its height stays fixed.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, &PanelWidget::openMainRequested);
    column->addWidget(button);
    return footer;
}

void PanelWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Appearance appearance = currentAppearance();
    // A vertical gradient from the sidebar tone at the top to the editor tone at the bottom,
    // resolved for the current appearance.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toQColor(TallywickGlass::sidebar, appearance));
    gradient.setColorAt(1, toQColor(TallywickGlass::editor, appearance));
    p.fillRect(rect(), gradient);
    if (windowType() == Qt::Popup) {
        // A popup has no frame of its own.
        p.setPen(QPen(toQColor(GlassSurfaceStyle::outlineColor(appearance)), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void PanelWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    render();
    // Rendering on show derives the model again, since text like the meta line can change with no
    // store change. Then the bridge is asked for its first-display refresh.
    bridge_.requestFirstDisplayRefresh();
}

void PanelWidget::keyPressEvent(QKeyEvent* event) {
    // "打开主窗口" is the default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit openMainRequested();
        return;
    }
    // Escape hides the panel only when it is a popup. Otherwise the key goes on to QWidget.
    if (event->key() == Qt::Key_Escape && (windowType() == Qt::Popup)) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change rebuilds even when the model is the same, because the colours were resolved
    // into the widgets when they were created.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyWindowPalette(this);
        rebuild();
    }
}

}  // namespace tallywick::gui
