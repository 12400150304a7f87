/*
 * Builds the credentials settings tab: a card per product with a masked entry field, save and
 * clear buttons and an optional console button, then a panel of system login rows. CredentialsTab
 * derives a CredentialsSettingsModel from the store, the bridge's credential flags and its own
 * entries_ map of typed text. render compares the new model with the last one to choose between
 * updating existing cards, rebuilding the system rows or rebuilding the whole page. Typed text
 * flows from a card's field through textEdited into entries_ and back into the next model. Saving
 * and clearing hand store work to the bridge, then reset the entry, reload the flags and render
 * again.
 */
#include <algorithm>

#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/BadgeWidget.h"
#include "gui/ClickableRow.h"
#include "gui/DisclosureGroup.h"
#include "gui/Labels.h"
#include "gui/Layouts.h"
#include "gui/ProviderIconWidget.h"
#include "gui/SettingsWindow.h"
#include "gui/SpinnerWidget.h"
#include "gui/StoreBridge.h"
#include "gui/Style.h"
#include "presentation/TallywickGlass.h"
#include "providers/ProviderCatalog.h"

namespace tallywick::gui {

namespace {

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
    // Zeroing the characters in place before clear() means the bytes still held by the string's
    // buffer no longer contain the secret once its size drops to zero.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// Builds the body of a card's guide disclosure: an optional bold heading, one wrapped, selectable
// caption per guide line, then an optional privacy note after a small gap. The 17-pixel left
// margin indents the body under the disclosure's title.
QWidget* guideContent(const CredentialsSettingsModel::Guide& guide) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(17, 0, 0, 0);
    column->setSpacing(6);
    if (guide.heading) {
        column->addWidget(makeLabel(*guide.heading, Font::styled(TextStyle::caption, FontWeight::semibold),
                                    labelColor(LabelColor::primary)));
    }
    for (const auto& line : guide.lines) {
        auto* label = makeLabel(line, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
    }
    if (guide.privacyNote) {
        column->addSpacing(4);
        auto* note = makeLabel(*guide.privacyNote, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
        note->setWordWrap(true);
        column->addWidget(note);
    }
    return box;
}

// Builds one system login row: icon, then name, methods and capabilities text, with the status
// badge on the right. An authorize button, preceded by a spinner when the model asks for one,
// appears only when the row model carries an authorize button.
QWidget* systemRow(const CredentialsSettingsModel::ProviderCredentialRow& row, const std::function<void()>& authorize) {
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("systemRow"));
    widget->setAccessibleName(qs(row.accessibilityLabel));
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);
    line->addWidget(new ProviderIconWidget(row.icon), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(makeLabel(row.displayName, Font::styled(TextStyle::callout, FontWeight::semibold),
                               labelColor(LabelColor::primary)));
    auto* methods = makeLabel(row.methodsLine, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
    methods->setWordWrap(true);
    texts->addWidget(methods);
    auto* capabilities =
        makeLabel(row.capabilitiesLine, Font::styled(TextStyle::caption2), labelColor(LabelColor::tertiary));
    capabilities->setWordWrap(true);
    texts->addWidget(capabilities);
    line->addLayout(texts, 1);
    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(8);
    auto* status = new BadgeWidget(row.status);
    status->setObjectName(QStringLiteral("systemStatus"));
    trailing->addWidget(status, 0, Qt::AlignRight);
    if (row.authorize) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(6);
        buttons->addStretch(1);
        if (row.showsSpinner) buttons->addWidget(new SpinnerWidget(14), 0, Qt::AlignVCenter);
        auto* button = new GlassButton(*row.authorize);
        button->setObjectName(QStringLiteral("authorizeButton"));
        // The button is the connection context, so the authorize callback is dropped together with
        // the button when the row is rebuilt.
        QObject::connect(button, &QAbstractButton::clicked, button, authorize);
        buttons->addWidget(button);
        trailing->addLayout(buttons);
    }
    trailing->addStretch(1);
    line->addLayout(trailing);
    return widget;
}

}  // namespace

// One product's credential card.

CredentialCardWidget::CredentialCardWidget(const CredentialsSettingsModel::CredentialCard& card, const QString& text,
                                           QWidget* parent)
    : GlassCard(card.surface, parent), card_(card) {
    setObjectName(QStringLiteral("credentialCard"));
    // A card counts as a token-plan card when it has an environment-variable line or a console
    // URL; such cards pass 14 instead of 16 as the second argument to column().
    bool tokenPlan = card.environmentVariableLine.has_value() || card.consoleURL.has_value();
    auto* column = this->column(18, tokenPlan ? 14 : 16);
    headerHost_ = new QVBoxLayout;
    headerHost_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(headerHost_);

    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("credentialField"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(qs(card.fieldPrompt));
    field_->setAccessibleName(qs(card.fieldPrompt));
    // Pasted secrets are not offered to other programs through drag or the clipboard.
    field_->setDragEnabled(false);
    // Without a context menu there are no copy or paste menu entries in the field; together with
    // the disabled drag this keeps the masked text from being dragged out or copied through the
    // menu.
    field_->setContextMenuPolicy(Qt::NoContextMenu);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(static_cast<int>(pixelSize(TextStyle::callout)));
    field_->setFont(mono);
    field_->setMinimumHeight(32);
    {
        // The colors are read once here. An appearance change only reaches this field when the
        // card is rebuilt.
        bool dark = isDark(currentAppearance());
        QColor border = labelColor(LabelColor::tertiary);
        QColor focus = toQColor(TallywickGlass::brand);
        field_->setStyleSheet(
            QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 7px; padding: 4px 9px;"
                           " background: %2; } QLineEdit:focus { border: 1px solid %3; }")
                .arg(border.name(QColor::HexArgb),
                     dark ? QStringLiteral("rgba(0,0,0,60)") : QStringLiteral("rgba(255,255,255,200)"),
                     focus.name(QColor::HexRgb)));
    }
    // The text is set before textChanged is connected, so filling in the stored entry does not
    // emit textEdited and does not start a render from inside the constructor.
    field_->setText(text);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& value) { emit textEdited(card_.product, value); });
    column->addWidget(field_);

    buttonRow_ = new QHBoxLayout;
    buttonRow_->setSpacing(10);
    column->addLayout(buttonRow_);

    if (card.environmentVariableLine) {
        auto* line = makeLabel(*card.environmentVariableLine, Font::styled(TextStyle::caption2),
                               labelColor(LabelColor::tertiary));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    auto* guideTitle = makeLabel(card.guide.title, Font::styled(TextStyle::caption, FontWeight::medium),
                                 toQColor(TallywickGlass::brand));
    auto* guide = new DisclosureGroup(guideTitle, guideContent(card.guide), card.guide.isExpanded,
                                      toQColor(TallywickGlass::brand));
    column->addWidget(guide);

    // Header and buttons are built by the same methods setCard uses later, so the first build and
    // later updates lay out identically.
    rebuildHeader();
    rebuildButtons();
}

void CredentialCardWidget::setCard(const CredentialsSettingsModel::CredentialCard& card) {
    // An equal card returns early; render can call setCard for every card on any model change, so
    // unchanged cards are left untouched.
    if (card == card_) return;
    bool headerChanged = card.badge != card_.badge || card.icon != card_.icon || card.title != card_.title ||
                         card.caption != card_.caption;
    card_ = card;
    setSurface(card.surface);
    // The field is never rebuilt here, so typed text, cursor and focus survive an update; only the
    // header, when one of its four inputs changed, and the button row are replaced.
    if (headerChanged) rebuildHeader();
    rebuildButtons();
}

void CredentialCardWidget::rebuildHeader() {
    // The header lives in its own host widget inside headerHost_, so clearing that one layout
    // replaces the whole header without touching the field below it.
    clearLayout(headerHost_);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new ProviderIconWidget(card_.icon), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    titleLine->addWidget(makeLabel(card_.title, Font::styled(TextStyle::headline), labelColor(LabelColor::primary)));
    auto* badge = new BadgeWidget(card_.badge);
    badge->setObjectName(QStringLiteral("credentialBadge"));
    titleLine->addWidget(badge, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    auto* caption = makeLabel(card_.caption, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
    caption->setWordWrap(true);
    texts->addWidget(caption);
    header->addLayout(texts, 1);
    auto* host = new QWidget;
    host->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    headerHost_->addWidget(host);
}

void CredentialCardWidget::rebuildButtons() {
    // Buttons are recreated on each call because their labels, enabled states and the spinner come
    // from the card model; save_ and clear_ point at the newest buttons.
    clearLayout(buttonRow_);
    save_ = new GlassButton(card_.save);
    save_->setObjectName(QStringLiteral("saveButton"));
    connect(save_, &QAbstractButton::clicked, this, [this] { emit saveRequested(card_.product); });
    buttonRow_->addWidget(save_);
    clear_ = new GlassButton(card_.clear);
    clear_->setObjectName(QStringLiteral("clearButton"));
    connect(clear_, &QAbstractButton::clicked, this, [this] { emit clearRequested(card_.product); });
    buttonRow_->addWidget(clear_);
    if (card_.openConsole && card_.consoleURL) {
        auto* console = new GlassButton(*card_.openConsole);
        console->setObjectName(QStringLiteral("consoleButton"));
        console->setToolTip(qs(*card_.consoleURL));
        connect(console, &QAbstractButton::clicked, this,
                [url = *card_.consoleURL] { QDesktopServices::openUrl(QUrl(qs(url))); });
        buttonRow_->addWidget(console);
    }
    if (card_.showsSpinner) buttonRow_->addWidget(new SpinnerWidget(14), 0, Qt::AlignVCenter);
    buttonRow_->addStretch(1);
}

// The tab: the cards, the system rows, saving and clearing.

CredentialsTab::CredentialsTab(StoreBridge& bridge, QWidget* parent) : SettingsPage(parent), bridge_(bridge) {
    setObjectName(QStringLiteral("credentialsTab"));
    // A change in the bridge's credential flags re-renders, which is how the results of
    // reloadCredentialFlags reach the cards and rows.
    connect(&bridge_, &StoreBridge::credentialFlagsChanged, this, &CredentialsTab::render);
    render();
}

CredentialsSettingsModel::Inputs CredentialsTab::inputs() const {
    auto& store = bridge_.store();
    CredentialsSettingsModel::Inputs in;
    in.products = store.products();
    in.disabledProductIDs = store.providerVisibility().disabledProductIDs();
    in.state = store.state();
    for (const auto& product : ProviderCatalog::defaultProducts()) {
        // Only products from the default catalog are checked; a product is authorizable when the
        // store reports it can request authorization for it.
        if (store.canRequestAuthorization(product.id)) in.authorizable.insert(product.id);
    }
    const auto& flags = bridge_.credentialFlags();
    in.hasClaudeCodeOAuthToken = flags.hasClaudeCodeOAuthToken;
    in.configuredTokenPlanProducts = flags.configuredTokenPlanProducts;
    // Passing the typed entries lets the model reflect what the user has entered, such as the save
    // button state, without reading the fields back.
    in.entries = entries_;
    return in;
}

void CredentialsTab::showEvent(QShowEvent* event) {
    SettingsPage::showEvent(event);
    // Each time the tab is shown the flags are reloaded, so credentials changed elsewhere show up;
    // the resulting flag change triggers render.
    bridge_.reloadCredentialFlags();
}

CredentialCardWidget* CredentialsTab::card(ProductID id) const {
    auto it = cards_.find(id);
    // Returns nullptr for a product without a card; the completion steps in save and clear rely on
    // this because the page may have been rebuilt while the store work ran.
    return it == cards_.end() ? nullptr : it->second;
}

void CredentialsTab::render() {
    auto model = CredentialsSettingsModel::make(inputs());
    // Only these three parts of the model drive widgets, so a model that differs elsewhere still
    // skips all widget work.
    if (hasModel_ && model.claudeCode == model_.claudeCode && model.tokenPlan == model_.tokenPlan &&
        model.systemLogin == model_.systemLogin)
        return;
    // The ordered list of products that get cards; when it is unchanged the existing card widgets
    // can be updated in place.
    auto cardIDs = [](const CredentialsSettingsModel& m) {
        std::vector<ProductID> ids;
        if (m.claudeCode) ids.push_back(m.claudeCode->product);
        if (m.tokenPlan)
            for (const auto& c : m.tokenPlan->cards) ids.push_back(c.product);
        return ids;
    };
    // On the first render both flags are true, so rebuild runs and creates systemRows_ before
    // rebuildSystemRows is ever needed.
    bool structureChanged = !hasModel_ || cardIDs(model) != cardIDs(model_);
    bool systemChanged = !hasModel_ || model.systemLogin != model_.systemLogin;
    model_ = std::move(model);
    hasModel_ = true;
    if (structureChanged) {
        rebuild();
        return;
    }
    // Equal card IDs guarantee every product here already has an entry in cards_, so operator[]
    // finds an existing card rather than inserting a null one.
    if (model_.claudeCode) cards_[model_.claudeCode->product]->setCard(*model_.claudeCode);
    if (model_.tokenPlan)
        for (const auto& c : model_.tokenPlan->cards) cards_[c.product]->setCard(c);
    if (systemChanged) rebuildSystemRows();
}

void CredentialsTab::rebuild() {
    // Scroll position and the focused field are saved before the content is replaced, since
    // replacement drops the old card widgets.
    int scroll = verticalScrollBar()->value();
    QWidget* focused = focusWidget();
    std::optional<ProductID> focusedCard;
    for (auto [id, card] : cards_) {
        // Remembers the product whose field had focus so the new card for that product can get
        // focus back after the rebuild.
        if (focused == card->field()) focusedCard = id;
    }
    cards_.clear();
    auto* column = replaceContent(22);

    auto addCard = [&](const CredentialsSettingsModel::CredentialCard& model, QVBoxLayout* into) {
        auto it = entries_.find(model.product);
        // A new card starts from the text kept in entries_, so a rebuild does not lose what the
        // user typed.
        QString text = it == entries_.end() ? QString() : QString::fromStdString(it->second.text);
        auto* card = new CredentialCardWidget(model, text);
        connect(card, &CredentialCardWidget::textEdited, this, [this](ProductID id, const QString& value) {
            auto& entry = entries_[id];
            // While a save is running, edits are ignored so the text being saved and the stored
            // entry cannot diverge; the save's completion step clears the text afterwards anyway.
            if (entry.isSaving) return;
            entry.text = value.toStdString();
            // render rebuilds the model with the new text; when only the entry changed, the cards
            // are updated through setCard without touching the field.
            render();
        });
        connect(card, &CredentialCardWidget::saveRequested, this, &CredentialsTab::save);
        connect(card, &CredentialCardWidget::clearRequested, this, &CredentialsTab::clear);
        cards_[model.product] = card;
        into->addWidget(card);
    };

    if (model_.claudeCode) addCard(*model_.claudeCode, column);
    if (model_.tokenPlan) {
        auto* section = new QVBoxLayout;
        section->setSpacing(12);
        section->addWidget(makeSectionHeader(model_.tokenPlan->header));
        auto* cards = new QVBoxLayout;
        cards->setSpacing(14);
        for (const auto& card : model_.tokenPlan->cards) addCard(card, cards);
        section->addLayout(cards);
        column->addLayout(section);
    }
    auto* system = new QVBoxLayout;
    system->setSpacing(12);
    system->addWidget(makeSectionHeader(model_.systemLogin.header));
    // The system panel has no inner margins or spacing; the rows bring their own padding and
    // hairlines separate them.
    auto* panel = new GlassCard(GlassSurfaceStyle{16, std::nullopt, false, false});
    panel->setObjectName(QStringLiteral("systemPanel"));
    systemRows_ = new QVBoxLayout(panel);
    systemRows_->setContentsMargins(0, 0, 0, 0);
    systemRows_->setSpacing(0);
    system->addWidget(panel);
    column->addLayout(system);
    rebuildSystemRows();

    // The content is sized before the scroll value is set; otherwise the scroll bar's range may
    // still be too small and the saved position would be cut back.
    widget()->adjustSize();
    verticalScrollBar()->setValue(scroll);
    // Focus is restored only if the product still has a card after the rebuild.
    if (focusedCard && cards_.count(*focusedCard)) cards_[*focusedCard]->field()->setFocus();
}

void CredentialsTab::rebuildSystemRows() {
    // Nothing to fill before the first rebuild has created the panel's layout.
    if (!systemRows_) return;
    clearLayout(systemRows_);
    const auto& rows = model_.systemLogin.rows;
    // An empty list still gets 12 pixels so the panel does not collapse to nothing under its
    // header.
    if (rows.empty()) systemRows_->addSpacing(12);
    for (size_t i = 0; i < rows.size(); ++i) {
        // A hairline goes between rows only, never before the first one; three rows give two
        // hairlines.
        if (i > 0) systemRows_->addWidget(new Hairline(model_.systemLogin.separatorInset));
        ProductID id = rows[i].product;
        // The product id is captured by value, so each row's authorize button asks for
        // authorization of its own product.
        systemRows_->addWidget(systemRow(rows[i], [this, id] {
            bridge_.run(
                [id](UsageDashboardStore& store) { CredentialsSettingsModel::requestAuthorization(store, id); });
        }));
    }
}

void CredentialsTab::save(ProductID id) {
    auto& entry = entries_[id];
    // Returns without doing anything when the entry cannot be saved, e.g. when it is empty or a
    // save is already running, as decided by canSave.
    if (!entry.canSave()) return;
    // The text goes to the store as typed; the store trims and validates it.
    auto text = std::make_shared<std::string>(entry.beginSave());
    // Rendering right after beginSave lets the card show the saving state while the work runs.
    render();
    bridge_.run(
        [id, text](UsageDashboardStore& store) {
            CredentialEntry pasted{*text, false};
            CredentialsSettingsModel::save(store, id, pasted);
            wipe(*text);
        },
        [this, id] {
            // finishSave comes before the field is cleared, so the textChanged that clearing fires
            // passes through the textEdited handler instead of being ignored as an edit during a
            // save.
            entries_[id].finishSave();
            if (auto* c = card(id)) c->field()->clear();
            entries_[id].clearText();
            // Reloading the flags updates which credentials are configured; the final render then
            // builds the model from the cleared entry and the new flags.
            bridge_.reloadCredentialFlags();
            render();
        });
}

void CredentialsTab::clear(ProductID id) {
    bridge_.run(
        [id](UsageDashboardStore& store) {
            // Clearing goes through the same model call shape as saving but needs no typed text,
            // so an empty entry is passed.
            CredentialEntry unused;
            CredentialsSettingsModel::clear(store, id, unused);
        },
        [this, id] {
            // The typed text is discarded along with the stored credential, and the field is
            // cleared only if the card still exists.
            entries_[id].clearText();
            if (auto* c = card(id)) c->field()->clear();
            bridge_.reloadCredentialFlags();
            render();
        });
}

}  // namespace tallywick::gui
