/*
 * Builds the main dashboard window: a sidebar of product rows beside a scrolling detail pane and
 * an optional error footer. DashboardWindow turns the store into a DashboardWindowModel on each
 * bridge change, compares it with the last one and rebuilds only the sidebar, detail pane or
 * footer whose part of the model changed. DetailPaneBuilder turns the selected product's model
 * into a detail pane, a pending card or a placeholder, and routes action-bar clicks back through a
 * Perform callback into the store. Selection changes are sent to the store and reach the widgets
 * only through the next render.
 */
#include "gui/DashboardWindow.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include "gui/BadgeWidget.h"
#include "gui/DisclosureGroup.h"
#include "gui/GlassButton.h"
#include "gui/GlassCard.h"
#include "gui/HistoryChart.h"
#include "gui/Labels.h"
#include "gui/Layouts.h"
#include "gui/ProgressBarWidget.h"
#include "gui/ProviderIconWidget.h"
#include "gui/SpinnerWidget.h"
#include "gui/StoreBridge.h"
#include "gui/Style.h"
#include "model/Translation.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::gui {

namespace {

// Creates the shared scroll area setup: no frame, content resized to the viewport width and no
// horizontal scrolling, so wide content has to wrap or elide.
QScrollArea* makeScrollArea(QWidget* parent = nullptr) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Our background shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The viewport is not filled either; the stylesheet alone would still leave the viewport's own
    // background over the window gradient.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Transparent content for a scroll area.
QWidget* transparentWidget() {
    auto* widget = new QWidget;
    widget->setAutoFillBackground(false);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

// The summary card's three key metrics: side by side with thin dividers when the card is
// wide enough, stacked otherwise.
class MetricsRow : public QWidget {
public:
    explicit MetricsRow(const std::vector<ProductDetailModel::KeyMetric>& metrics) {
        layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(12);
        for (size_t i = 0; i < metrics.size(); ++i) {
            if (i > 0) {
                auto* divider = new QWidget;
                divider->setFixedWidth(1);
                divider->setAutoFillBackground(true);
                QPalette palette = divider->palette();
                palette.setColor(QPalette::Window, withAlpha(labelColor(LabelColor::primary), 0.10));
                divider->setPalette(palette);
                dividers_.push_back(divider);
                layout_->addWidget(divider);
            }
            layout_->addWidget(metric(metrics[i]), 1);
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // At 520 pixels or more the metrics sit in a row; e.g. a 480-pixel card stacks them top to
        // bottom.
        bool wide = width() >= 520;
        auto direction = wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // The direction and the dividers change only when the layout actually flips, not on every
        // resize.
        if (layout_->direction() != direction) {
            layout_->setDirection(direction);
            // Dividers are one-pixel vertical lines that only make sense between side-by-side
            // metrics, so they are hidden while stacked.
            for (auto* divider : dividers_) divider->setVisible(wide);
        }
    }

private:
    // Builds one metric: icon beside its title and an elided value. The accessible name joins both
    // so a screen reader reads the metric as one item.
    static QWidget* metric(const ProductDetailModel::KeyMetric& m) {
        auto* box = new QWidget;
        box->setMinimumHeight(54);
        box->setAccessibleName(
            qs(formatText(tallywick::tr("{title}: {value}"), {{"title", m.title}, {"value", m.value}})));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new SymbolWidget(m.systemImage, 18, m.iconTint), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(m.title, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary)));
        texts->addWidget(new ElidedLabel(m.value, Font::styled(TextStyle::callout, FontWeight::medium),
                                         labelColor(LabelColor::primary)));
        row->addLayout(texts, 1);
        return box;
    }

    QBoxLayout* layout_;
    std::vector<QWidget*> dividers_;
};

QWidget* quotaWindowRow(const QuotaWindowRowModel& m) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("quotaWindowRow"));
    row->setAccessibleName(qs(m.accessibilityLabel));
    row->setAccessibleDescription(qs(m.accessibilityValue));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 14, 0, 14);
    column->setSpacing(10);

    auto* titleLine = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(makeLabel(m.title, Font::styled(TextStyle::headline), labelColor(LabelColor::primary)));
    if (m.tag) {
        // The tag uses the tint for its text and the same tint at 14 % for its capsule fill.
        QColor tint = toQColor(m.tagTint);
        titleRow->addWidget(new TagWidget(qs(*m.tag), Font::styled(TextStyle::caption2, FontWeight::semibold), tint,
                                          withAlpha(tint, 0.14)),
                            0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    left->addLayout(titleRow);
    left->addWidget(makeLabel(m.kindAndUnit, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary)));
    titleLine->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    auto* percent = makeLabel(m.percentText, m.percentFont, toQColor(m.percentTint));
    percent->setAlignment(Qt::AlignRight);
    right->addWidget(percent, 0, Qt::AlignRight);
    right->addWidget(new BadgeWidget(m.badge), 0, Qt::AlignRight);
    titleLine->addLayout(right);
    column->addLayout(titleLine);

    auto* bar = new ProgressBarWidget(m.progressBar);
    // The pace mark is drawn on the bar only when the row has pace data; the same condition adds
    // the pace line below.
    if (m.pace) bar->setPaceMark(m.pace->markFraction);
    column->addWidget(bar);
    if (m.pace) {
        // The pace under the bar: its state, and when ahead the forecast of running out.
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("paceLine"));
        line->setAccessibleName(qs(m.pace->accessibilityLabel));
        auto* paceRow = new QHBoxLayout(line);
        paceRow->setContentsMargins(0, 0, 0, 0);
        paceRow->setSpacing(6);
        QColor tint = toQColor(m.pace->tint);
        paceRow->addWidget(
            new SymbolWidget("gauge.with.dots.needle.bottom.50percent", pixelSize(TextStyle::caption) + 1, tint), 0,
            Qt::AlignVCenter);
        auto* text = makeLabel(m.pace->text, Font::styled(TextStyle::caption, FontWeight::medium), tint);
        text->setObjectName(QStringLiteral("paceText"));
        text->setWordWrap(true);
        paceRow->addWidget(text, 1);
        column->addWidget(line);
    }

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    for (size_t i = 0; i < m.amounts.size(); ++i) {
        // Amounts fill a two-column grid row by row: index i goes to row i / 2, column i % 2, so
        // five amounts take rows 0, 0, 1, 1, 2 and columns 0, 1, 0, 1, 0.
        grid->addWidget(makeInfoLine(m.amounts[i], Font::styled(TextStyle::callout)), static_cast<int>(i / 2),
                        static_cast<int>(i % 2));
    }
    column->addLayout(grid);
    return row;
}

QWidget* badgeRow(const std::vector<QuotaStatusBadge>& badges) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const auto& badge : badges) row->addWidget(new BadgeWidget(badge));
    // The trailing stretch keeps the badges packed at the left instead of spreading across the
    // row.
    row->addStretch(1);
    return box;
}

}  // namespace

// The detail pane: the selected product, its pending state or a placeholder.

QWidget* DetailPaneBuilder::actionBar(const ProductActionBar& bar, ProductID product, const Perform& perform) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("actionBar"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(ProductActionBar::spacing));
    // A spinner appears before the buttons only when the bar gives it an accessibility label.
    if (bar.spinnerAccessibilityLabel) {
        auto* spinner = new SpinnerWidget(16);
        spinner->setAccessibleName(qs(*bar.spinnerAccessibilityLabel));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    for (const auto& item : bar.buttons) {
        auto* button = new GlassButton(item.button);
        // Any action other than refresh gets the authorizeProduct object name.
        button->setObjectName(item.action == ProductActionBar::Action::refresh ? QStringLiteral("refreshProduct")
                                                                               : QStringLiteral("authorizeProduct"));
        auto action = item.action;
        // perform is captured by value, so the callback stays usable after this builder returns;
        // the button as context drops the connection when the pane is replaced.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [perform, product, action] { perform(product, action); });
        row->addWidget(button);
    }
    row->addStretch(1);
    return box;
}

// Builds the full pane for a product with data: summary card, quota windows card, an optional
// history card when a chart model is given, optional detail groups and a collapsible technical
// card. Each card takes its content straight from the model.
QWidget* DetailPaneBuilder::detail(const ProductDetailModel& m, const Perform& perform,
                                   const std::function<void(bool)>& technicalToggled,
                                   const UsageHistoryChartModel* history) {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("productDetail"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(ProductDetailModel::cardSpacing));

    // Summary card.
    const auto& s = m.summary;
    auto* summary = new GlassCard(s.surface);
    summary->setObjectName(QStringLiteral("summaryCard"));
    auto* sc = summary->column(20, 12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new ProviderIconWidget(s.icon), 0, Qt::AlignTop);
    auto* identity = new QVBoxLayout;
    identity->setSpacing(4);
    identity->addWidget(makeLabel(s.displayName, Font::styled(TextStyle::largeTitle, FontWeight::semibold),
                                  labelColor(LabelColor::primary)));
    auto* subtitle = makeLabel(s.subtitle, Font::styled(TextStyle::body), labelColor(LabelColor::secondary));
    subtitle->setWordWrap(true);
    identity->addWidget(subtitle);
    identity->addSpacing(2);
    identity->addWidget(badgeRow({s.authenticationBadge, s.quotaBadge}));
    top->addLayout(identity, 1);
    top->addWidget(new ReadoutWidget(s.readout), 0, Qt::AlignTop);
    sc->addLayout(top);
    sc->addWidget(new ProgressBarWidget(s.progressBar));
    // Each trust note is a symbol sized to the note's text style beside wrapped text, both in the
    // note's tint.
    for (const auto& note : s.trustNotes) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        QColor tint = toQColor(note.tint);
        line->addWidget(new SymbolWidget(note.systemImage, pixelSize(note.font.style), tint), 0, Qt::AlignTop);
        auto* text = makeLabel(note.text, note.font, tint);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        sc->addLayout(line);
    }
    sc->addWidget(new MetricsRow(s.keyMetrics));
    sc->addSpacing(4);
    sc->addWidget(actionBar(s.actionBar, m.product, perform));
    column->addWidget(summary);

    // Quota windows.
    auto* windows = new GlassCard(GlassSurfaceStyle{18, std::nullopt, false, false});
    windows->setObjectName(QStringLiteral("windowsCard"));
    auto* wc = windows->column(20, 0);
    wc->addWidget(makeSectionHeader(m.windows.header));
    wc->addSpacing(6);
    // When the model supplies empty text it is shown under the header; rows are still added after
    // it if any exist.
    if (m.windows.emptyText) {
        auto* empty =
            makeLabel(*m.windows.emptyText, Font::styled(TextStyle::callout), labelColor(LabelColor::secondary));
        empty->setAccessibleName(qs(*m.windows.emptyText));
        wc->addSpacing(8);
        wc->addWidget(empty);
    }
    for (const auto& row : m.windows.rows) {
        wc->addWidget(quotaWindowRow(row));
        // Dividers come from the model per row, so the model decides which rows are followed by a
        // line.
        if (row.showsDivider) wc->addWidget(new Hairline(0, nullptr, 0, 1.4));
    }
    column->addWidget(windows);

    if (history) column->addWidget(makeHistoryCard(*history));

    // Detail groups.
    if (m.details) {
        auto* details = new GlassCard(GlassSurfaceStyle{18, std::nullopt, false, false});
        details->setObjectName(QStringLiteral("detailCard"));
        auto* dc = details->column(20, 10);
        dc->addWidget(makeSectionHeader(m.details->header));
        for (const auto& group : m.details->groups) {
            dc->addWidget(makeLabel(group.title, Font::styled(TextStyle::headline), labelColor(LabelColor::primary)));
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(16);
            grid->setVerticalSpacing(6);
            // Each item takes one grid row: its title left in column 0, its wrapped, selectable
            // value right-aligned in column 1.
            int r = 0;
            for (const auto& item : group.items) {
                grid->addWidget(
                    makeLabel(item.title, Font::styled(TextStyle::callout), labelColor(LabelColor::secondary)), r, 0,
                    Qt::AlignLeft | Qt::AlignTop);
                auto* value = makeLabel(item.value, Font::styled(TextStyle::callout), labelColor(LabelColor::primary));
                value->setTextInteractionFlags(Qt::TextSelectableByMouse);
                value->setAlignment(Qt::AlignRight);
                value->setWordWrap(true);
                grid->addWidget(value, r, 1, Qt::AlignRight | Qt::AlignTop);
                ++r;
            }
            // Stretching the value column gives spare width to the values, keeping titles compact.
            grid->setColumnStretch(1, 1);
            dc->addLayout(grid);
            if (group.showsDivider) dc->addWidget(new Hairline(0, nullptr, 0, 1.4));
        }
        column->addWidget(details);
    }

    // Technical information.
    auto* technical = new GlassCard(GlassSurfaceStyle{18, std::nullopt, false, false});
    technical->setObjectName(QStringLiteral("technicalCard"));
    auto* tc = technical->column(16, 8);
    auto* lines = new QWidget;
    auto* lc = new QVBoxLayout(lines);
    lc->setContentsMargins(17, 4, 0, 0);
    lc->setSpacing(8);
    for (const auto& line : m.technical.lines) lc->addWidget(makeInfoLine(line, Font::styled(TextStyle::callout)));
    auto* disclosure = new DisclosureGroup(makeSectionHeader(m.technical.header), lines, m.technical.isExpanded,
                                           toQColor(ProductDetailModel::accentColor));
    // technicalToggled may be empty, so it is checked before each call.
    QObject::connect(disclosure, &DisclosureGroup::toggled, disclosure, [technicalToggled](bool expanded) {
        if (technicalToggled) technicalToggled(expanded);
    });
    tc->addWidget(disclosure);
    column->addWidget(technical);
    column->addStretch(1);
    return pane;
}

QWidget* DetailPaneBuilder::pending(const ProviderPendingModel& m, const Perform& perform) {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("pendingView"));
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new GlassCard(m.surface);
    card->setObjectName(QStringLiteral("pendingCard"));
    card->setAccessibleName(qs(m.accessibilityLabel));
    card->setMaximumWidth(static_cast<int>(ProviderPendingModel::maximumCardWidth));
    auto* cc = card->column(static_cast<int>(ProviderPendingModel::cardInset),
                            static_cast<int>(ProviderPendingModel::cardSpacing));
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new ProviderIconWidget(m.icon), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(
        makeLabel(m.displayName, ProviderPendingModel::displayNameFont(), labelColor(LabelColor::primary)));
    names->addWidget(makeLabel(m.vendorName, Font::styled(TextStyle::body), labelColor(LabelColor::secondary)));
    head->addLayout(names);
    if (m.badge) head->addWidget(new BadgeWidget(*m.badge), 0, Qt::AlignVCenter);
    head->addStretch(1);
    cc->addLayout(head);
    auto* description = makeLabel(m.description, ProviderPendingModel::descriptionFont(), toQColor(m.descriptionTint));
    description->setObjectName(QStringLiteral("pendingDescription"));
    description->setWordWrap(true);
    cc->addWidget(description);
    cc->addWidget(actionBar(m.actionBar, m.product, perform));
    // The pending card is capped in width, centered horizontally and pinned to the top, with the
    // stretch below taking the rest of the height.
    outer->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignTop);
    outer->addStretch(1);
    return pane;
}

QWidget* DetailPaneBuilder::placeholder(const DashboardWindowModel::Placeholder& m) {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("placeholder"));
    auto* column = new QVBoxLayout(pane);
    // One part of stretch above and two below place the symbol, title and description about a
    // third of the way down.
    column->addStretch(1);
    column->setSpacing(8);
    column->addWidget(new SymbolWidget(m.systemImage, 44, labelColor(LabelColor::secondary)), 0, Qt::AlignHCenter);
    auto* title =
        makeLabel(m.title, Font::styled(TextStyle::title2, FontWeight::semibold), labelColor(LabelColor::primary));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = makeLabel(m.description, Font::styled(TextStyle::callout), labelColor(LabelColor::secondary));
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addStretch(2);
    return pane;
}

// The sidebar rows.

SidebarRowWidget::SidebarRowWidget(const ProductSidebarRow& row, bool selected, QWidget* parent)
    : ClickableRow(parent), row_(row), selected_(selected) {
    setObjectName(QStringLiteral("sidebarRow"));
    setAccessibleName(
        qs(formatText(tallywick::tr("{name}, {subtitle}"), {{"name", row_.displayName}, {"subtitle", row_.subtitle}})));
    // The function reads the current appearance at paint time, so hover and selection colors
    // follow light and dark mode on the next repaint.
    setBackground(
        [this](bool hovered) -> std::optional<QColor> {
            Appearance appearance = currentAppearance();
            if (selected_)
                return withAlpha(toQColor(TallywickGlass::brand, appearance), isDark(appearance) ? 0.26 : 0.16);
            if (hovered) return toQColor(TallywickGlass::selectionOverlay, appearance);
            return std::nullopt;
        },
        8);
    auto* line = new QHBoxLayout(this);
    // Five pixels of padding on top of 3 gives 8 above and below the row content.
    line->setContentsMargins(10, 3 + 5, 10, 3 + 5);
    line->setSpacing(10);
    line->addWidget(new ProviderIconWidget(row_.icon), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        new ElidedLabel(row_.displayName, ProductSidebarRow::displayNameFont(), labelColor(LabelColor::primary)));
    texts->addWidget(
        new ElidedLabel(row_.subtitle, ProductSidebarRow::subtitleFont(), labelColor(LabelColor::secondary)));
    line->addLayout(texts, 1);
    // The figure on the right, with an optional state icon, appears only when the row model has
    // one.
    if (row_.figure) {
        auto* figure = new QWidget;
        figure->setObjectName(QStringLiteral("sidebarFigure"));
        figure->setAccessibleName(qs(row_.figure->accessibilityLabel));
        auto* pair = new QHBoxLayout(figure);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(3);
        if (row_.figure->stateIcon) {
            pair->addWidget(
                new SymbolWidget(*row_.figure->stateIcon, pixelSize(TextStyle::caption2), row_.figure->stateIconTint),
                0, Qt::AlignVCenter);
        }
        pair->addWidget(makeLabel(row_.figure->text, ProductSidebarRow::figureFont(), toQColor(row_.figure->tint)));
        line->addWidget(figure, 0, Qt::AlignVCenter);
    }
}

// The window: toolbar, sidebar, detail pane and footer.

namespace {

class SidebarPane : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The sidebar is filled with its color at 75 % over the window gradient, with a one-pixel line
    // at 8 % along its right edge to separate it from the detail column.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Appearance appearance = currentAppearance();
        QColor fill = toQColor(TallywickGlass::sidebar, appearance);
        p.fillRect(rect(), withAlpha(fill, 0.75));
        p.fillRect(QRectF(width() - 1, 0, 1, height()), withAlpha(labelColor(LabelColor::primary), 0.08));
    }
};

}  // namespace

DashboardWindow::DashboardWindow(StoreBridge& bridge, QWidget* parent) : QWidget(parent, Qt::Window), bridge_(bridge) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tallywick"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1080, 720);
    applyWindowPalette(this);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* splitter = new QSplitter(Qt::Horizontal);
    // Neither pane can be dragged to zero width, and the handle is one pixel wide.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(1);
    root->addWidget(splitter);

    // Sidebar: title and toolbar, the "产品" section, the rows.
    sidebar_ = new SidebarPane;
    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setMinimumWidth(static_cast<int>(DashboardWindowModel::sidebarMinimumWidth));
    auto* sc = new QVBoxLayout(sidebar_);
    sc->setContentsMargins(12, 14, 12, 12);
    sc->setSpacing(8);
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(6);
    // A default model supplies the fixed sidebar title, section title and button labels before any
    // store data is read.
    DashboardWindowModel defaults;
    auto* title = makeLabel(defaults.sidebarTitle, Font::styled(TextStyle::title3, FontWeight::semibold),
                            labelColor(LabelColor::primary));
    toolbar->addWidget(title, 1);
    settingsButton_ = new GlassButton(ActionButton{defaults.settingsLink.label, defaults.settingsLink.systemImage,
                                                   ActionButton::Style::glass, ActionButton::ControlSize::regular, true,
                                                   false, defaults.settingsLink.label});
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    // Both toolbar buttons show only their icons; the label remains as the button's text in the
    // ActionButton.
    settingsButton_->setIconOnly(true, 16);
    connect(settingsButton_, &QAbstractButton::clicked, this, &DashboardWindow::settingsRequested);
    toolbar->addWidget(settingsButton_);
    refreshButton_ =
        new GlassButton(ActionButton{defaults.refreshButton.label, defaults.refreshButton.icon.systemImage});
    refreshButton_->setObjectName(QStringLiteral("refreshAllButton"));
    refreshButton_->setIconOnly(true, defaults.refreshButton.icon.size);
    connect(refreshButton_, &QAbstractButton::clicked, &bridge_, &StoreBridge::refreshAll);
    toolbar->addWidget(refreshButton_);
    sc->addLayout(toolbar);
    sc->addSpacing(6);
    auto* section = makeLabel(defaults.sectionTitle, Font::styled(TextStyle::caption, FontWeight::semibold),
                              labelColor(LabelColor::secondary));
    section->setContentsMargins(6, 0, 0, 0);
    sc->addWidget(section);
    auto* rowsScroll = makeScrollArea();
    auto* rowsHost = transparentWidget();
    sidebarRows_ = new QVBoxLayout(rowsHost);
    sidebarRows_->setContentsMargins(0, 0, 0, 0);
    sidebarRows_->setSpacing(2);
    rowsScroll->setWidget(rowsHost);
    // Auto fill is switched off again after setWidget, so the rows host stays transparent inside
    // the scroll area.
    rowsHost->setAutoFillBackground(false);
    sc->addWidget(rowsScroll, 1);
    splitter->addWidget(sidebar_);

    // Detail column and footer.
    auto* detailColumn = new QWidget;
    auto* dc = new QVBoxLayout(detailColumn);
    dc->setContentsMargins(0, 0, 0, 0);
    dc->setSpacing(0);
    detailScroll_ = makeScrollArea();
    detailScroll_->setObjectName(QStringLiteral("detailScroll"));
    dc->addWidget(detailScroll_, 1);
    auto* footerHost = new QWidget;
    footerLayout_ = new QVBoxLayout(footerHost);
    footerLayout_->setContentsMargins(0, 0, 0, 0);
    dc->addWidget(footerHost);
    splitter->addWidget(detailColumn);
    // The detail column takes all extra width when the window grows; the sidebar keeps its size.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({static_cast<int>(DashboardWindowModel::sidebarIdealWidth), 820});

    // Every store change reaches render; render itself decides how much to rebuild.
    connect(&bridge_, &StoreBridge::changed, this, &DashboardWindow::render);
    render();
}

void DashboardWindow::render() {
    auto selected = bridge_.store().selectedProductID();
    // Switching products resets the technical card to collapsed, which is fed into the model built
    // below.
    if (selected != technicalProduct_) {
        // The technical card starts collapsed for every product.
        technicalProduct_ = selected;
        technicalExpanded_ = false;
    }
    auto& store = bridge_.store();
    auto model = DashboardWindowModel::make(store, FormatContext::current(), technicalExpanded_);
    std::optional<UsageHistoryChartModel> chart;
    // A chart is built only when a detail pane is shown and the store has a snapshot for the
    // selected product.
    if (model.detail() && model.selectedProductID) {
        if (auto snapshot = store.snapshot(*model.selectedProductID)) {
            // To the minute, so the chart is redrawn once a minute at most, not on every change.
            auto now = std::chrono::floor<std::chrono::minutes>(store.clock().now());
            chart = UsageHistoryChartModel::make(*snapshot, store.usageHistory(), now);
        }
    }
    // A model and chart equal to the last ones mean nothing on screen would change, so all widget
    // work is skipped.
    if (hasModel_ && model == model_ && chart == chart_) return;
    bool first = !hasModel_;
    // The sidebar depends on the rows and on which one is selected; the first render rebuilds all
    // three regions.
    bool sidebarChanged = first || model.rows != model_.rows || model.selectedProductID != model_.selectedProductID;
    bool detailChanged = first || !(model.detailPane == model_.detailPane) || chart != chart_;
    bool footerChanged = first || model.errorFooter != model_.errorFooter;
    model_ = std::move(model);
    chart_ = std::move(chart);
    hasModel_ = true;
    // The toolbar is updated on every render that gets this far, as it only reconfigures the
    // existing button.
    updateToolbar();
    if (sidebarChanged) rebuildSidebar();
    if (detailChanged) rebuildDetail();
    if (footerChanged) rebuildFooter();
}

void DashboardWindow::updateToolbar() {
    const auto& refresh = model_.refreshButton;
    ActionButton button{refresh.label,
                        refresh.icon.systemImage,
                        ActionButton::Style::glass,
                        ActionButton::ControlSize::regular,
                        refresh.isEnabled,
                        false,
                        refresh.tooltip};
    refreshButton_->setButton(button);
    // The refresh button shows a spinner while the model says a refresh is running.
    refreshButton_->setLoading(refresh.icon.showsSpinner());
}

void DashboardWindow::rebuildSidebar() {
    clearLayout(sidebarRows_);
    for (const auto& row : model_.rows) {
        auto* widget = new SidebarRowWidget(row, model_.selectedProductID == row.product);
        ProductID id = row.product;
        // The id is captured by value; a click only asks the store to select, and the highlight
        // moves on the following render.
        connect(widget, &ClickableRow::clicked, this, [this, id] { select(id); });
        sidebarRows_->addWidget(widget);
    }
    sidebarRows_->addStretch(1);
}

void DashboardWindow::rebuildDetail() {
    int scroll = detailScroll_->verticalScrollBar()->value();
    // The "product" property holds the id shown by the last build, or −1 for none, so a rebuild
    // can tell whether the same product is being redrawn.
    bool sameProduct = detailScroll_->property("product").toInt() ==
                       (model_.selectedProductID ? static_cast<int>(*model_.selectedProductID) : -1);
    auto* host = transparentWidget();
    auto* outer = new QHBoxLayout(host);
    int inset = static_cast<int>(ProductDetailModel::inset);
    outer->setContentsMargins(inset, inset, inset, inset);
    outer->addStretch(0);
    QWidget* content = nullptr;
    auto performer = [this](ProductID id, ProductActionBar::Action action) { perform(id, action); };
    if (auto* detail = model_.detail()) {
        content = DetailPaneBuilder::detail(
            *detail, performer,
            [this](bool expanded) {
                // Storing the new state and rendering builds a model with the card expanded or
                // collapsed, so the next rebuild keeps it that way.
                technicalExpanded_ = expanded;
                render();
            },
            chart_ ? &*chart_ : nullptr);
        // The detail content is capped in width, with stretches on both sides centering it in wide
        // windows.
        content->setMaximumWidth(static_cast<int>(ProductDetailModel::maximumWidth));
    } else if (auto* pending = model_.pending()) {
        content = DetailPaneBuilder::pending(*pending, performer);
    } else {
        content = DetailPaneBuilder::placeholder(*model_.placeholder());
    }
    outer->addWidget(content, 1);
    outer->addStretch(0);
    QWidget* old = detailScroll_->takeWidget();
    detailScroll_->setWidget(host);
    host->setAutoFillBackground(false);
    // deleteLater defers deletion because this rebuild can run from a signal of a widget inside
    // the old pane, such as the technical disclosure toggling; deleting it at once would destroy
    // the sender during its own signal.
    if (old) old->deleteLater();
    detailScroll_->setProperty("product", model_.selectedProductID ? static_cast<int>(*model_.selectedProductID) : -1);
    // The scroll position is kept only for the same product; another product starts at the top.
    // The content is sized first so the scroll range can hold the old value.
    if (sameProduct) {
        host->adjustSize();
        detailScroll_->verticalScrollBar()->setValue(scroll);
    }
}

void DashboardWindow::rebuildFooter() {
    clearLayout(footerLayout_);
    // With no error the footer stays empty and takes no space.
    if (!model_.errorFooter) return;
    const auto& f = *model_.errorFooter;
    // The footer is a glass strip with no corner radius, tinted by the model.
    GlassSurfaceStyle strip{0, Tint(f.surfaceTint), false, false};
    auto* bar = new GlassCard(strip);
    bar->setObjectName(QStringLiteral("errorFooter"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    QColor headlineColor = toQColor(f.headlineColor);
    row->addWidget(new SymbolWidget(f.systemImage, pixelSize(TextStyle::callout) + 1, headlineColor), 0,
                   Qt::AlignVCenter);
    auto* headline = makeLabel(f.headline, Font::styled(TextStyle::callout, FontWeight::semibold), headlineColor);
    headline->setObjectName(QStringLiteral("footerHeadline"));
    row->addWidget(headline, 0, Qt::AlignVCenter);
    row->addWidget(new ElidedLabel(f.detail, Font::styled(TextStyle::callout), labelColor(LabelColor::secondary)), 1,
                   Qt::AlignVCenter);
    auto* retry = new GlassButton(f.retry);
    retry->setObjectName(QStringLiteral("footerRetry"));
    // Retry refreshes all products, the same as the toolbar's refresh button.
    connect(retry, &QAbstractButton::clicked, &bridge_, &StoreBridge::refreshAll);
    row->addWidget(retry, 0, Qt::AlignVCenter);
    footerLayout_->addWidget(bar);
}

void DashboardWindow::select(std::optional<ProductID> id) { DashboardWindowModel::select(bridge_.store(), id); }

void DashboardWindow::moveSelection(int step) {
    // With no rows there is nothing to move to.
    if (model_.rows.empty()) return;
    int index = -1;
    for (size_t i = 0; i < model_.rows.size(); ++i) {
        if (model_.selectedProductID == model_.rows[i].product) index = static_cast<int>(i);
    }
    // Index stays −1 when nothing is selected; the clamp keeps the result inside the list. With 3
    // rows: none selected and step +1 gives row 0, step −1 gives clamp(−2) = 0, and row 2 with
    // step +1 stays at 2.
    int next = std::clamp(index + step, 0, static_cast<int>(model_.rows.size()) - 1);
    select(model_.rows[static_cast<size_t>(next)].product);
}

void DashboardWindow::perform(ProductID id, ProductActionBar::Action action) {
    // The action runs against the store through the bridge; its results reach the window through
    // the changed signal.
    bridge_.run([id, action](UsageDashboardStore& store) { ProductActionBar::perform(store, id, action); });
}

void DashboardWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Appearance appearance = currentAppearance();
    // The window background is a vertical gradient from the sidebar color at the top to the editor
    // color at the bottom.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toQColor(TallywickGlass::sidebar, appearance));
    gradient.setColorAt(1, toQColor(TallywickGlass::editor, appearance));
    p.fillRect(rect(), gradient);
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rendering on show brings the widgets up to date with the store before the first refresh is
    // requested.
    render();
    bridge_.requestFirstDisplayRefresh();
}

void DashboardWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // Up and Down move the selection only while focus is inside the sidebar; elsewhere they go
        // to the default handling, e.g. for scrolling.
        if (sidebar_->isAncestorOf(focusWidget())) {
            moveSelection(event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void DashboardWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyWindowPalette(this);
        // Colors are built into the widgets when they are created, so after a palette change the
        // last model is discarded to force render to rebuild every region even though the model is
        // equal.
        hasModel_ = false;
        render();
    }
}

}  // namespace tallywick::gui
