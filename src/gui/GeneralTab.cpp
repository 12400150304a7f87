/*
 * Builds the General settings page as a column of sections, drawn from a GeneralSettingsModel made
 * from the store: refresh interval with launch at login, the product list, usage history, quota
 * alerts, language and privacy. render makes a fresh model and rebuilds only when the compared
 * sections or the launch-at-login state changed; rebuild replaces all content but keeps the scroll
 * position. Controls write straight into the store's settings, and some then re-render to show the
 * result. Product rows are reordered by dragging: each row carries its index in a private MIME
 * format, the tab defers rebuilds while a drag is over it, and the drop queues the move until the
 * drag's event loop has returned.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>
#include <iostream>

#include "gui/BadgeWidget.h"
#include "gui/ClickableRow.h"
#include "gui/Labels.h"
#include "gui/LaunchAtLogin.h"
#include "gui/ProviderIconWidget.h"
#include "gui/SettingsWindow.h"
#include "gui/StoreBridge.h"
#include "gui/Style.h"
#include "gui/SwitchButton.h"
#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "settings/LanguageSettings.h"
#include "settings/QuotaAlertSettings.h"
#include "settings/UsageHistorySettings.h"

namespace tallywick::gui {

namespace {

// The dragged row's index travels under this format as decimal text; the drag handlers accept only
// this format, so other drags are ignored.
constexpr const char* rowMimeType = "application/x-tallywick-product-row";

// The panel's heading row: the icon is centred in a fixed 30 by 30 box so icons of different sizes
// line up, the texts take the spare width and the badge sits at the right.
QWidget* summaryRow(const GeneralSettingsModel::SummaryRow& summary) {
    auto* row = new QWidget;
    row->setAccessibleName(qs(summary.accessibilityLabel));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);
    auto* square = new QWidget;
    square->setFixedSize(30, 30);
    auto* sq = new QVBoxLayout(square);
    sq->setContentsMargins(0, 0, 0, 0);
    sq->addWidget(new SymbolWidget(summary.systemImage, 22, summary.iconTint), 0, Qt::AlignCenter);
    line->addWidget(square, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeLabel(summary.title, Font::styled(TextStyle::callout), labelColor(LabelColor::primary)));
    auto* caption = makeLabel(summary.caption, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
    caption->setObjectName(QStringLiteral("summaryCaption"));
    texts->addWidget(caption);
    line->addLayout(texts, 1);
    line->addWidget(new BadgeWidget(summary.badge), 0, Qt::AlignVCenter);
    return row;
}

// A product row that starts a drag when pulled.
class ProductRowWidget : public QWidget {
public:
    // index is the row's position in the model's product rows; it is what the drag carries and
    // what dropEvent later passes to moveRow as the source.
    ProductRowWidget(const GeneralSettingsModel::ProductRow& row, std::size_t index) : index_(index) {
        setObjectName(QStringLiteral("productRow"));
        setProperty("product", QString::fromUtf8(std::string(rawValue(row.product)).c_str()));
        setAccessibleName(qs(row.accessibilityLabel));
        setAccessibleDescription(qs(row.accessibilityValue));
        setWhatsThis(qs(row.accessibilityHint));
        setFixedHeight(static_cast<int>(GeneralSettingsModel::rowHeight));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(14, 0, 14, 0);
        line->setSpacing(10);
        auto* handle = new SymbolWidget(row.dragHandleIcon, 14, toQColor(GeneralSettingsModel::dragHandleColor));
        handle->setCursor(Qt::OpenHandCursor);
        auto* handleBox = new QWidget;
        handleBox->setFixedWidth(16);
        auto* hb = new QVBoxLayout(handleBox);
        hb->setContentsMargins(0, 0, 0, 0);
        hb->addWidget(handle, 0, Qt::AlignCenter);
        line->addWidget(handleBox);
        auto* icon = new ProviderIconWidget(row.icon);
        icon->setOpacity(row.iconOpacity);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addStretch(1);
        texts->addWidget(makeLabel(row.displayName, Font::styled(TextStyle::callout, FontWeight::semibold),
                                   toQColor(row.displayNameTint)));
        texts->addWidget(
            makeLabel(row.vendorName, Font::styled(TextStyle::caption), toQColor(GeneralSettingsModel::vendorTint())));
        texts->addStretch(1);
        line->addLayout(texts, 1);
        toggle_ = new SwitchButton;
        toggle_->setObjectName(QStringLiteral("productSwitch"));
        toggle_->setChecked(row.isEnabled);
        toggle_->setAccessibleName(qs(row.accessibilityLabel));
        line->addWidget(toggle_, 0, Qt::AlignVCenter);
        setCursor(Qt::OpenHandCursor);
    }
    SwitchButton* toggle() const { return toggle_; }

protected:
    // Only a left press records a start point, and mouseMoveEvent ignores any move without one.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || !pressedAt_) return;
        // The drag starts only once the pointer has travelled the platform's drag distance,
        // measured as a Manhattan length; with a distance of 10, moving 4 right and 5 down (9)
        // still counts as a click.
        if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
        // Cleared first so one press starts at most one drag.
        pressedAt_.reset();
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(rowMimeType, QByteArray::number(static_cast<qulonglong>(index_)));
        drag->setMimeData(mime);
        // The row's snapshot is the drag image, held at the pointer's position within the row so
        // it keeps its offset under the cursor.
        drag->setPixmap(grab());
        drag->setHotSpot(event->position().toPoint());
        // exec runs a nested event loop and returns only when the drop or cancel is over, which is
        // why GeneralTab queues the move instead of doing it inside the drop handler.
        drag->exec(Qt::MoveAction);
    }
    // A release without a drag clears the start point so a later move cannot start a drag from a
    // stale press.
    void mouseReleaseEvent(QMouseEvent*) override { pressedAt_.reset(); }

private:
    std::size_t index_;
    SwitchButton* toggle_;
    std::optional<QPoint> pressedAt_;
};

// One row of a list of choices: its title, room for a tag, and a check mark on the chosen one.
// Returns the row and its line, for the caller to add a tag after the title.
std::pair<ClickableRow*, QHBoxLayout*> makeChoiceRow(const QString& objectName, const std::string& accessibleName,
                                                     const std::string& title, bool selected) {
    auto* row = new ClickableRow;
    row->setObjectName(objectName);
    row->setAccessibleName(qs(accessibleName));
    // The chosen row is always filled with the selection color; other rows get it at half opacity
    // only while hovered.
    row->setBackground([selected](bool hovered) -> std::optional<QColor> {
        if (selected) return toQColor(GeneralSettingsModel::selectionColor);
        if (hovered) return toQColor(GeneralSettingsModel::selectionColor.withOpacity(0.5));
        return std::nullopt;
    });
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(8);
    line->addWidget(makeLabel(title, Font::styled(TextStyle::callout), labelColor(LabelColor::primary)));
    row->setMinimumHeight(40);
    return {row, line};
}

// Ends a choice row: the check mark on the chosen one, at the right.
void finishChoiceRow(QHBoxLayout* line, bool selected) {
    // The stretch pushes the check mark to the right edge after any tag, so callers must add their
    // tag before calling this.
    line->addStretch(1);
    if (selected) {
        line->addWidget(new SymbolWidget("checkmark", pixelSize(GeneralSettingsModel::checkmarkFont().style),
                                         toQColor(GeneralSettingsModel::checkmarkColor)),
                        0, Qt::AlignVCenter);
    }
}

// The language choices: a row each, the chosen one checked, the caption under them.
QWidget* makeLanguagePanel(const GeneralSettingsModel::LanguageSection& language,
                           const std::function<void(const std::string&)>& choose) {
    // Options are separated by hairlines inset by 14, and a full-width hairline sits above the
    // caption.
    auto* panel = new GlassCard(GlassSurfaceStyle{GeneralSettingsModel::panelCornerRadius, std::nullopt, false, false});
    panel->setObjectName(QStringLiteral("languagePanel"));
    auto* pc = new QVBoxLayout(panel);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(0);
    for (std::size_t i = 0; i < language.options.size(); ++i) {
        const auto& option = language.options[i];
        if (i > 0) pc->addWidget(new Hairline(14));
        auto [row, line] = makeChoiceRow(QStringLiteral("language-%1").arg(qs(option.value)), option.title,
                                         option.title, option.isSelected);
        finishChoiceRow(line, option.isSelected);
        // The callback and the option's value are copied into the lambda, so the click still works
        // after this loop and the section model are gone.
        QObject::connect(row, &ClickableRow::clicked, row, [choose, value = option.value] { choose(value); });
        pc->addWidget(row);
    }
    pc->addWidget(new Hairline(0));
    auto* caption = makeLabel(language.caption, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
    caption->setWordWrap(true);
    caption->setContentsMargins(14, 8, 14, 10);
    pc->addWidget(caption);
    return panel;
}

}  // namespace

// The executable path is read once here for launch at login. Drops are accepted on both the scroll
// area and its viewport because drag events reach the viewport first; render then builds the first
// content.
GeneralTab::GeneralTab(StoreBridge& bridge, QWidget* parent)
    : SettingsPage(parent), bridge_(bridge), executable_(QCoreApplication::applicationFilePath().toStdString()) {
    setObjectName(QStringLiteral("generalTab"));
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    render();
}

void GeneralTab::render() {
    auto model = GeneralSettingsModel::make(bridge_.store());
    bool launchAtLogin = LaunchAtLogin::isEnabled();
    // Only these sections are compared; the launch-at-login state lives outside the model and is
    // compared separately below.
    bool same = model.autoRefresh == model_.autoRefresh && model.productDisplay == model_.productDisplay &&
                model.history == model_.history && model.alerts == model_.alerts && model.privacy == model_.privacy &&
                model.language == model_.language;
    // The first call always builds, since hasModel_ starts false.
    if (hasModel_ && same && launchAtLogin == launchAtLogin_) return;
    // The model is stored even when the rebuild is deferred, so the later rebuild draws the newest
    // state.
    model_ = std::move(model);
    launchAtLogin_ = launchAtLogin;
    hasModel_ = true;
    // Rebuilding under a drag would delete the row being dragged.
    if (dragging_) {
        pendingRebuild_ = true;
        return;
    }
    rebuild();
}

void GeneralTab::rebuild() {
    // The scroll position is kept across the content swap and restored at the end.
    int scroll = verticalScrollBar()->value();
    // productRows_ is emptied before the new rows are added, so dropIndex only ever measures the
    // rows on screen.
    productRows_.clear();
    auto* column = replaceContent(static_cast<int>(GeneralSettingsModel::sectionSpacing));

    // Stacks a header, a body and an optional trailing widget 10 apart and appends them to the
    // column; call order is on-screen order.
    auto section = [&](const DashboardSectionHeader& header, QWidget* body, QWidget* after = nullptr) {
        auto* box = new QWidget;
        auto* bc = new QVBoxLayout(box);
        bc->setContentsMargins(0, 0, 0, 0);
        bc->setSpacing(10);
        bc->addWidget(makeSectionHeader(header));
        bc->addWidget(body);
        if (after) bc->addWidget(after);
        column->addWidget(box);
    };

    const auto& refresh = model_.autoRefresh;
    auto* last = new QWidget;
    last->setObjectName(QStringLiteral("lastRefresh"));
    last->setAccessibleName(qs(refresh.lastRefreshText));
    auto* ll = new QHBoxLayout(last);
    ll->setContentsMargins(4, 0, 0, 0);
    ll->setSpacing(5);
    ll->addWidget(
        new SymbolWidget(refresh.lastRefreshIcon, pixelSize(TextStyle::caption2), labelColor(LabelColor::secondary)), 0,
        Qt::AlignVCenter);
    ll->addWidget(
        makeLabel(refresh.lastRefreshText, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary)), 1);
    section(refresh.header, makeAutoRefreshPanel(), last);
    section(model_.productDisplay.header, makeProductPanel());
    section(model_.history.header, makeHistoryCard());
    section(model_.alerts.header, makeAlertPanel());
    // The chosen language is written into LanguageSettings over the refresh settings' user
    // defaults, and render is queued so it runs after the row's click handler has returned.
    section(model_.language.header, makeLanguagePanel(model_.language, [this](const std::string& value) {
                LanguageSettings settings(bridge_.store().refreshSettings().userDefaults());
                GeneralSettingsModel::selectLanguage(settings, value);
                // No observer watches this preference: show the new choice directly.
                QMetaObject::invokeMethod(this, &GeneralTab::render, Qt::QueuedConnection);
            }));
    section(model_.privacy.header, makePrivacyCard());

    // Sizing the content first lets the scroll bar's range cover the new height before the old
    // value is restored; a value past the range would be clamped.
    widget()->adjustSize();
    verticalScrollBar()->setValue(scroll);
}

QWidget* GeneralTab::makeAutoRefreshPanel() {
    auto* panel = new GlassCard(GlassSurfaceStyle{GeneralSettingsModel::panelCornerRadius, std::nullopt, false, false});
    panel->setObjectName(QStringLiteral("autoRefreshPanel"));
    auto* pc = new QVBoxLayout(panel);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(0);
    pc->addWidget(summaryRow(model_.autoRefresh.summary));
    // Read once so every tag in the panel uses the same appearance.
    Appearance appearance = currentAppearance();
    for (const auto& option : model_.autoRefresh.options) {
        // Every option, the first included, is preceded by a hairline with the model's inset,
        // which also separates it from the summary row.
        pc->addWidget(new Hairline(option.separatorInsetBefore));
        auto [row, line] = makeChoiceRow(QStringLiteral("interval-%1").arg(autorefresh::rawValue(option.interval)),
                                         option.accessibilityLabel, option.title, option.isSelected);
        if (option.tag) {
            line->addWidget(new TagWidget(qs(*option.tag), GeneralSettingsModel::tagFont(),
                                          labelColor(LabelColor::secondary, appearance),
                                          toQColor(GeneralSettingsModel::selectionColor, appearance)),
                            0, Qt::AlignVCenter);
        }
        finishChoiceRow(line, option.isSelected);
        auto interval = option.interval;
        connect(row, &ClickableRow::clicked, this, [this, interval] {
            // Writes the chosen interval into the refresh settings; this handler does not
            // re-render the page itself.
            GeneralSettingsModel::selectInterval(bridge_.store().refreshSettings(), interval);
        });
        pc->addWidget(row);
    }

    // Launch at login closes the panel.
    pc->addWidget(new Hairline(0));
    auto* login = new QWidget;
    auto* lc = new QHBoxLayout(login);
    lc->setContentsMargins(14, 10, 14, 10);
    const std::string launchAtLoginTitle = tallywick::tr("Launch at login");
    lc->addWidget(makeLabel(launchAtLoginTitle, Font::styled(TextStyle::callout), labelColor(LabelColor::primary)), 1);
    auto* toggle = new SwitchButton;
    toggle->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    toggle->setAccessibleName(qs(launchAtLoginTitle));
    toggle->setChecked(launchAtLogin_);
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) {
        // Any exception from writing the login entry is caught and printed, so the queued render
        // below still runs.
        try {
            LaunchAtLogin::setEnabled(on, executable_);
        } catch (const std::exception& error) {
            std::cerr << "tallywick-tray: " << error.what() << "\n";
        }
        // Shows what is really on disk, which may differ after a failure.
        QMetaObject::invokeMethod(this, &GeneralTab::render, Qt::QueuedConnection);
    });
    lc->addWidget(toggle, 0, Qt::AlignVCenter);
    pc->addWidget(login);
    return panel;
}

QWidget* GeneralTab::makeProductPanel() {
    const auto& display = model_.productDisplay;
    auto* panel = new GlassCard(GlassSurfaceStyle{GeneralSettingsModel::panelCornerRadius, std::nullopt, false, false});
    panel->setObjectName(QStringLiteral("productPanel"));
    auto* pc = new QVBoxLayout(panel);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(0);
    pc->addWidget(summaryRow(display.summary));
    pc->addWidget(new Hairline(0));
    auto* list = new QWidget;
    // The list is fixed at the model's height plus one per row; a listHeight of 180 with 3 rows
    // gives 183.
    list->setFixedHeight(static_cast<int>(display.listHeight) + static_cast<int>(display.rows.size()));
    auto* lc = new QVBoxLayout(list);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(0);
    for (std::size_t i = 0; i < display.rows.size(); ++i) {
        // Hairlines between product rows are inset by 52.
        if (i > 0) lc->addWidget(new Hairline(52));
        const auto& row = display.rows[i];
        auto* widget = new ProductRowWidget(row, i);
        auto id = row.product;
        connect(widget->toggle(), &QAbstractButton::toggled, this, [this, id](bool on) {
            // The switch writes the product's enabled state into the store's provider visibility.
            GeneralSettingsModel::setProductEnabled(bridge_.store().providerVisibility(), id, on);
        });
        // Kept in model order, so position i here is the row whose drag carries index i, and
        // dropIndex counts positions in this list.
        productRows_.push_back(widget);
        lc->addWidget(widget);
    }
    // Any spare fixed height is left below the last row.
    lc->addStretch(1);
    pc->addWidget(list);
    return panel;
}

// Used by the history and alert panels; the callback is connected with the tab as context, so it
// is dropped when the tab is destroyed.
QWidget* GeneralTab::makeSwitchRow(const std::string& title, const std::string& caption, bool on, const QString& name,
                                   std::function<void(bool)> toggled) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeLabel(title, Font::styled(TextStyle::callout), labelColor(LabelColor::primary)));
    auto* text = makeLabel(caption, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
    text->setWordWrap(true);
    texts->addWidget(text);
    line->addLayout(texts, 1);
    auto* toggle = new SwitchButton;
    toggle->setObjectName(name);
    toggle->setAccessibleName(qs(title));
    toggle->setChecked(on);
    connect(toggle, &QAbstractButton::toggled, this, std::move(toggled));
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

// Both preferences live in the same preferences as the store's; the views made here write
// through to them, and the recorder and the alert rules read them at their next use.
QWidget* GeneralTab::makeHistoryCard() {
    const auto& history = model_.history;
    auto* card = new GlassCard(GlassSurfaceStyle{16, std::nullopt, false, false});
    card->setObjectName(QStringLiteral("historyCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(makeSwitchRow(history.switchTitle, history.switchCaption, history.isOn,
                                    QStringLiteral("historySwitch"), [this](bool on) {
                                        UsageHistorySettings settings(bridge_.store().refreshSettings().userDefaults());
                                        GeneralSettingsModel::setHistoryEnabled(settings, on);
                                        render();
                                    }));
    return card;
}

QWidget* GeneralTab::makeAlertPanel() {
    const auto& alerts = model_.alerts;
    auto* panel = new GlassCard(GlassSurfaceStyle{GeneralSettingsModel::panelCornerRadius, std::nullopt, false, false});
    panel->setObjectName(QStringLiteral("alertPanel"));
    auto* pc = new QVBoxLayout(panel);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(0);
    pc->addWidget(makeSwitchRow(alerts.switchTitle, alerts.switchCaption, alerts.isOn, QStringLiteral("alertSwitch"),
                                [this](bool on) {
                                    QuotaAlertSettings settings(bridge_.store().refreshSettings().userDefaults());
                                    GeneralSettingsModel::setAlertsEnabled(settings, on);
                                    render();
                                }));
    // Each threshold option gets its own row; all share the object name alertThresholds, and they
    // are disabled and drawn in the secondary color when thresholds are not enabled.
    for (const auto& option : alerts.thresholdOptions) {
        pc->addWidget(new Hairline(14));
        auto* row = new ClickableRow;
        row->setObjectName(QStringLiteral("alertThresholds"));
        row->setAccessibleName(qs(option.title));
        row->setEnabled(alerts.thresholdsEnabled);
        bool selected = option.isSelected;
        row->setBackground([selected](bool hovered) -> std::optional<QColor> {
            if (selected) return toQColor(GeneralSettingsModel::selectionColor);
            if (hovered) return toQColor(GeneralSettingsModel::selectionColor.withOpacity(0.5));
            return std::nullopt;
        });
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 14, 10);
        line->setSpacing(8);
        QColor text = alerts.thresholdsEnabled ? labelColor(LabelColor::primary) : labelColor(LabelColor::secondary);
        line->addWidget(makeLabel(option.title, Font::styled(TextStyle::callout), text));
        line->addStretch(1);
        if (option.isSelected) {
            line->addWidget(new SymbolWidget("checkmark", pixelSize(GeneralSettingsModel::checkmarkFont().style),
                                             toQColor(GeneralSettingsModel::checkmarkColor)),
                            0, Qt::AlignVCenter);
        }
        row->setMinimumHeight(40);
        // The option's thresholds are copied into the lambda, so the click writes that set even
        // after model_ has been replaced.
        auto thresholds = option.thresholds;
        connect(row, &ClickableRow::clicked, this, [this, thresholds] {
            QuotaAlertSettings settings(bridge_.store().refreshSettings().userDefaults());
            GeneralSettingsModel::setAlertThresholds(settings, thresholds);
            render();
        });
        pc->addWidget(row);
    }
    return panel;
}

QWidget* GeneralTab::makePrivacyCard() {
    const auto& privacy = model_.privacy;
    auto* card = new GlassCard(GlassSurfaceStyle{16, std::nullopt, false, false});
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeLabel(privacy.switchTitle, Font::styled(TextStyle::callout), labelColor(LabelColor::primary)));
    auto* caption =
        makeLabel(privacy.switchCaption, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
    caption->setWordWrap(true);
    texts->addWidget(caption);
    line->addLayout(texts, 1);
    auto* toggle = new SwitchButton;
    toggle->setObjectName(QStringLiteral("telemetrySwitch"));
    toggle->setAccessibleName(qs(privacy.switchTitle));
    toggle->setChecked(privacy.isOn);
    connect(toggle, &QAbstractButton::toggled, this,
            [this](bool on) { GeneralSettingsModel::setCollectionEnabled(bridge_.store().telemetrySettings(), on); });
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return card;
}

void GeneralTab::moveRow(std::size_t from, std::size_t to) {
    // Moves the single row at from; to is an insertion point counted in the list as it was before
    // the move, as dropIndex computes it.
    GeneralSettingsModel::moveProducts(bridge_.store().providerOrder(), {from}, to);
}

// Pointer positions are in viewport coordinates; with row middles at 30, 80 and 130, a pointer at
// 95 gives 2 and one at 140 gives 3, while an empty list gives 0.
std::size_t GeneralTab::dropIndex(QPoint viewportPosition) const {
    // In front of the first row whose middle lies below the pointer; the end otherwise.
    for (std::size_t i = 0; i < productRows_.size(); ++i) {
        QWidget* row = productRows_[i];
        // The row's middle is mapped into viewport coordinates so it compares with the drop
        // position.
        QPoint centre = row->mapTo(viewport(), QPoint(0, row->height() / 2));
        if (viewportPosition.y() < centre.y()) return i;
    }
    return productRows_.size();
}

// dragging_ is set only for row drags; other formats are not accepted, so no drop of them is
// offered.
void GeneralTab::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(rowMimeType)) {
        dragging_ = true;
        event->acceptProposedAction();
    }
}

void GeneralTab::dragMoveEvent(QDragMoveEvent* event) {
    // Each move must be accepted again, or the pointer shows the area as no drop target.
    if (event->mimeData()->hasFormat(rowMimeType)) event->acceptProposedAction();
}

void GeneralTab::dragLeaveEvent(QDragLeaveEvent* event) {
    // Leaving ends the dragging state and runs any rebuild held back during the drag, queued so it
    // happens after this drag handler returns.
    dragging_ = false;
    event->accept();
    if (pendingRebuild_) {
        pendingRebuild_ = false;
        QMetaObject::invokeMethod(this, &GeneralTab::rebuild, Qt::QueuedConnection);
    }
}

void GeneralTab::dropEvent(QDropEvent* event) {
    // Cleared before any check, so even a drop that is then ignored ends the dragging state.
    dragging_ = false;
    if (!event->mimeData()->hasFormat(rowMimeType)) return;
    bool ok = false;
    // Unreadable index data leaves the drop unaccepted and moves nothing.
    auto from = static_cast<std::size_t>(event->mimeData()->data(rowMimeType).toULongLong(&ok));
    if (!ok) return;
    // The scroll area hands its viewport's drag events on in viewport coordinates.
    std::size_t to = dropIndex(event->position().toPoint());
    // Accepting the proposed action, which the row asked for as a move, lets the drag finish as a
    // move.
    event->acceptProposedAction();
    // The drag's own event loop is still on the stack: move once it has returned.
    QMetaObject::invokeMethod(
        this,
        [this, from, to] {
            // A rebuild held back during the drag runs first and the move second; from and to were
            // both computed against the rows shown at drop time.
            if (pendingRebuild_) {
                pendingRebuild_ = false;
                rebuild();
            }
            moveRow(from, to);
        },
        Qt::QueuedConnection);
}

}  // namespace tallywick::gui
