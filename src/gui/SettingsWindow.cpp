/*
 * Builds the settings window: a row of tab buttons over a stack of pages, one per entry of
 * SettingsWindowModel::tabs(). The pages are built once in the constructor. The tab bar is rebuilt
 * on every selectTab, because each button holds a fixed selected flag. When the store bridge
 * reports a change, render refreshes the general, credentials and about pages; the data sources
 * page is built once and not refreshed. SettingsPage is a transparent scrolling host whose content
 * column can be replaced wholesale, and AboutTab rebuilds its widgets only when its model value
 * changes.
 */
#include "gui/SettingsWindow.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/AppIcon.h"
#include "gui/ClickableRow.h"
#include "gui/Labels.h"
#include "gui/Layouts.h"
#include "gui/ProviderIconWidget.h"
#include "gui/StoreBridge.h"
#include "gui/Style.h"
#include "gui/Symbols.h"
#include "presentation/TallywickGlass.h"
#include "ui/DataSourceModel.h"

namespace tallywick::gui {

namespace {

// The model's inset is truncated to whole pixels for the layout margins.
constexpr int inset = static_cast<int>(SettingsWindowModel::contentInset);

// One tab in the window's tab bar: its icon over its title.
class TabButton : public QAbstractButton {
public:
    // The selected flag is fixed for the button's lifetime. SettingsWindow replaces all buttons on
    // each selection so the flags stay in step with the current tab.
    TabButton(const SettingsWindowModel::TabItem& item, bool selected, QWidget* parent = nullptr)
        : QAbstractButton(parent), item_(item), selected_(selected) {
        setText(qs(item.title));
        setAccessibleName(qs(item.title));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setCheckable(true);
        setChecked(selected);
    }
    // 76×54 holds a 20 pixel icon at y 7 and a 20 pixel title row at y 30.
    QSize sizeHint() const override { return {76, 54}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Appearance appearance = currentAppearance();
        // The 2 pixel inset leaves room for the focus ring inside the button.
        QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (selected_) {
            p.setPen(Qt::NoPen);
            p.setBrush(toQColor(TallywickGlass::selectionOverlay, appearance));
            p.drawRoundedRect(r, 8, 8);
        }
        // The focus ring is drawn over any selection fill.
        if (hasFocus()) {
            p.setPen(QPen(withAlpha(toQColor(TallywickGlass::brand, appearance), 0.6), 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 8, 8);
        }
        QColor color = selected_ ? toQColor(SettingsWindowModel::accentColor, appearance)
                                 : labelColor(LabelColor::secondary, appearance);
        Symbols::paint(p, item_.systemImage, QRectF((width() - 20) / 2.0, 7, 20, 20), color);
        p.setFont(toQFont(Font::styled(TextStyle::caption, selected_ ? FontWeight::semibold : FontWeight::regular)));
        p.setPen(selected_ ? color : labelColor(LabelColor::primary, appearance));
        p.drawText(QRectF(0, 30, width(), 20), Qt::AlignHCenter | Qt::AlignVCenter, text());
    }

private:
    SettingsWindowModel::TabItem item_;
    bool selected_;
};

class LinkButton : public GlassButton {
public:
    LinkButton(const tallywick::LinkButton& link, QWidget* parent = nullptr)
        : GlassButton(ActionButton{link.label, "", ActionButton::Style::plain, ActionButton::ControlSize::small},
                      parent) {
        setProperty("url", qs(link.url));
        // The tooltip shows the URL up to its first '?'; with no '?', find returns npos and the
        // whole URL is shown.
        setToolTip(qs(link.url.substr(0, link.url.find('?'))));
        // The lambda keeps its own copy of the URL, so the click does not depend on the link model
        // outliving the button; fromEncoded takes the string as already percent-encoded.
        connect(this, &QAbstractButton::clicked, this,
                [url = link.url] { QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url))); });
    }
};

}  // namespace

// A tab page that scrolls.

SettingsPage::SettingsPage(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // A resizable widget tracks the viewport's width and horizontal scrolling is off, so long
    // labels wrap instead of scrolling sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // With the frame, the style sheet and the viewport all transparent, the window's gradient
    // shows through.
    viewport()->setAutoFillBackground(false);
}

// Builds a fresh content column, installs it and returns its layout for the caller to fill.
QVBoxLayout* SettingsPage::replaceContent(int spacing) {
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    // The old content is taken out first, because setWidget deletes the widget it replaces;
    // deleteLater frees it once control returns to the event loop.
    QWidget* old = takeWidget();
    setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on; our background shows through
    if (old) old->deleteLater();
    return column;
}

// The data sources tab.

DataSourceTab::DataSourceTab(QWidget* parent) : SettingsPage(parent) {
    setObjectName(QStringLiteral("dataSourceTab"));
    const auto& model = DataSourceModel::make();
    // The data sources page is filled once here from the static model: a section header, then one
    // card per model card.
    auto* column = replaceContent(static_cast<int>(DataSourceModel::blockSpacing));
    column->addWidget(makeSectionHeader(model.header));
    for (const auto& card : model.cards) {
        auto* surface = new GlassCard(GlassSurfaceStyle{DataSourceModel::cardCornerRadius, std::nullopt, false, false});
        auto* cc = surface->column(static_cast<int>(DataSourceModel::cardInset), 12);
        auto* title = new QHBoxLayout;
        title->setSpacing(8);
        title->addWidget(
            new SymbolWidget(card.icon, pixelSize(TextStyle::headline) + 2, labelColor(LabelColor::primary)), 0,
            Qt::AlignVCenter);
        title->addWidget(makeLabel(card.title, Font::styled(TextStyle::headline), labelColor(LabelColor::primary)), 1);
        cc->addLayout(title);
        auto* bullets = new QVBoxLayout;
        bullets->setSpacing(8);
        for (const auto& bullet : card.bullets) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            auto* dot = new SymbolWidget("circle.fill", 3, toQColor(TallywickGlass::textSecondary));
            // Sits on the first line of the text.
            auto* dotHost = new QWidget;
            auto* dh = new QVBoxLayout(dotHost);
            int lineHeight = QFontMetrics(toQFont(Font::styled(TextStyle::callout))).height();
            // The 3 pixel dot is pushed down to half a callout line minus one: an 18 pixel line
            // gives an 8 pixel top margin. Top alignment keeps it beside the first line when the
            // text wraps.
            dh->setContentsMargins(0, lineHeight / 2 - 1, 0, 0);
            dh->addWidget(dot);
            dh->addStretch(1);
            line->addWidget(dotHost, 0, Qt::AlignTop);
            auto* text = makeLabel(bullet, Font::styled(TextStyle::callout), labelColor(LabelColor::secondary));
            text->setWordWrap(true);
            line->addWidget(text, 1);
            bullets->addLayout(line);
        }
        cc->addLayout(bullets);
        column->addWidget(surface);
    }
}

// The about tab.

AboutTab::AboutTab(StoreBridge& bridge, QWidget* parent)
    : QWidget(parent), bridge_(bridge), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("aboutTab"));
    layout_->setContentsMargins(inset, inset, inset, inset);
    layout_->setSpacing(static_cast<int>(AboutModel::blockSpacing));
    // The tab fills itself at construction; later calls come through SettingsWindow::render.
    render();
}

const SystemDescription& AboutTab::system() {
    // A function-local static: the system description is built on first use and the same value
    // returned afterwards.
    static const SystemDescription description = SystemDescription::running();
    return description;
}

void AboutTab::render() {
    auto model = AboutModel::make(bridge_.store(), [] { return system(); });
    // hasModel_ forces the first build even if the default model_ compares equal. After that an
    // equal model skips the rebuild, so repeated change notifications leave the widgets untouched.
    if (hasModel_ && model == model_) return;
    model_ = std::move(model);
    hasModel_ = true;
    rebuild();
}

void AboutTab::rebuild() {
    clearLayout(layout_);
    // Matching stretches and spacings at both ends centre the content vertically.
    layout_->addStretch(1);
    layout_->addSpacing(8);

    auto* identity = new QVBoxLayout;
    identity->setSpacing(14);
    auto* icon = new QWidget;
    int iconSize = static_cast<int>(model_.iconSize);
    icon->setFixedSize(iconSize, iconSize);
    struct IconPainter : QObject {
        using QObject::QObject;
        // The filter paints the application icon in place of the plain widget's Paint event and
        // returns true so no default painting follows; it is parented to the icon and dies with
        // it.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                auto* widget = static_cast<QWidget*>(watched);
                QPainter p(widget);
                paintApplicationIcon(p, widget->rect());
                return true;
            }
            return false;
        }
    };
    icon->installEventFilter(new IconPainter(icon));
    identity->addWidget(icon, 0, Qt::AlignHCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(makeLabel(model_.appName, Font::styled(TextStyle::title2, FontWeight::semibold),
                               labelColor(LabelColor::primary)),
                     0, Qt::AlignHCenter);
    auto* version = makeLabel(model_.versionText, Font::styled(TextStyle::callout), labelColor(LabelColor::secondary));
    version->setObjectName(QStringLiteral("versionText"));
    names->addWidget(version, 0, Qt::AlignHCenter);
    identity->addLayout(names);
    layout_->addLayout(identity);

    auto* principles = new GlassCard(GlassSurfaceStyle{16, std::nullopt, false, false});
    auto* pc = principles->column(18, 14);
    // Each principle row has a 22 pixel icon column, with the icon top-aligned 1 pixel down,
    // beside a title and a wrapping text.
    for (const auto& principle : model_.principles) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* iconColumn = new QWidget;
        iconColumn->setFixedWidth(22);
        auto* ic = new QVBoxLayout(iconColumn);
        ic->setContentsMargins(0, 1, 0, 0);
        ic->addWidget(new SymbolWidget(principle.icon, pixelSize(TextStyle::body) + 2, toQColor(TallywickGlass::brand)),
                      0, Qt::AlignHCenter | Qt::AlignTop);
        ic->addStretch(1);
        row->addWidget(iconColumn);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = makeLabel(principle.title, Font::styled(TextStyle::callout, FontWeight::semibold),
                                labelColor(LabelColor::primary));
        title->setObjectName(QStringLiteral("principleTitle"));
        texts->addWidget(title);
        auto* text = makeLabel(principle.text, Font::styled(TextStyle::caption), labelColor(LabelColor::secondary));
        text->setWordWrap(true);
        texts->addWidget(text);
        row->addLayout(texts, 1);
        pc->addLayout(row);
    }
    layout_->addWidget(principles);

    auto* author = new QWidget;
    author->setObjectName(QStringLiteral("author"));
    author->setAccessibleName(qs(model_.author.accessibilityLabel));
    auto* ac = new QVBoxLayout(author);
    ac->setContentsMargins(0, 0, 0, 0);
    ac->setSpacing(8);
    ac->addWidget(makeLabel(model_.author.byline, Font::styled(TextStyle::callout, FontWeight::medium),
                            labelColor(LabelColor::primary)),
                  0, Qt::AlignHCenter);
    auto* links = new QHBoxLayout;
    links->setSpacing(12);
    links->addStretch(1);
    auto* contact = new LinkButton(model_.author.contact);
    contact->setObjectName(QStringLiteral("contactLink"));
    links->addWidget(contact);
    // The feedback link appears only when the model provides one; stretches on both sides centre
    // the links.
    if (model_.author.feedback) {
        auto* feedback = new LinkButton(*model_.author.feedback);
        feedback->setObjectName(QStringLiteral("feedbackLink"));
        links->addWidget(feedback);
    }
    links->addStretch(1);
    ac->addLayout(links);
    layout_->addWidget(author);

    layout_->addSpacing(8);
    layout_->addStretch(1);
}

// The window and its tab bar.

SettingsWindow::SettingsWindow(StoreBridge& bridge, QWidget* parent) : QWidget(parent, Qt::Window), bridge_(bridge) {
    setObjectName(QStringLiteral("settings"));
    // The window's size is fixed from the model; pages scroll when their content is taller.
    setFixedSize(static_cast<int>(SettingsWindowModel::width), static_cast<int>(SettingsWindowModel::height));
    applyWindowPalette(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 8, 0, 0);
    root->setSpacing(4);
    auto* bar = new QWidget;
    tabBar_ = new QHBoxLayout(bar);
    tabBar_->setContentsMargins(0, 0, 0, 0);
    tabBar_->setSpacing(4);
    root->addWidget(bar);
    // A hairline separates the tab bar from the pages.
    root->addWidget(new Hairline(0, nullptr, 0, 1.2));

    pages_ = new QStackedWidget;
    general_ = new GeneralTab(bridge_);
    credentials_ = new CredentialsTab(bridge_);
    dataSource_ = new DataSourceTab;
    about_ = new AboutTab(bridge_);
    // Pages are added in tabs() order, so a page's stack index equals its tab's index in tabs(),
    // which selectTab relies on.
    for (const auto& item : SettingsWindowModel::tabs()) {
        switch (item.tab) {
            case Tab::general:
                pages_->addWidget(general_);
                break;
            case Tab::credentials:
                pages_->addWidget(credentials_);
                break;
            case Tab::dataSource:
                pages_->addWidget(dataSource_);
                break;
            case Tab::about: {
                // The one page that fits the window as designed; on a screen too small for the
                // window it scrolls like the others.
                auto* page = new SettingsPage;
                page->setObjectName(QStringLiteral("aboutPage"));
                // setWidget turns auto fill on, so the about tab is made transparent after it is
                // installed.
                page->setWidget(about_);
                about_->setAttribute(Qt::WA_TranslucentBackground);
                about_->setAutoFillBackground(false);
                pages_->addWidget(page);
                break;
            }
        }
    }
    root->addWidget(pages_, 1);
    // Each store change refreshes the pages that depend on it.
    connect(&bridge_, &StoreBridge::changed, this, &SettingsWindow::render);
    // The first selection also builds the tab bar and renders the pages for the first time.
    selectTab(Tab::general);
}

void SettingsWindow::selectTab(Tab tab) {
    current_ = tab;
    const auto& tabs = SettingsWindowModel::tabs();
    // For a tab that is not in tabs(), the page and the title stay as they were, while the bar
    // still rebuilds.
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].tab != tab) continue;
        pages_->setCurrentIndex(static_cast<int>(i));
        setWindowTitle(qs(tabs[i].title));
    }
    rebuildTabBar();
    render();
}

void SettingsWindow::rebuildTabBar() {
    // The old buttons are cleared and new ones made with the current selection; stretches on both
    // sides centre them.
    clearLayout(tabBar_);
    tabBar_->addStretch(1);
    for (const auto& item : SettingsWindowModel::tabs()) {
        auto* button = new TabButton(item, item.tab == current_);
        button->setObjectName(QStringLiteral("tab-") + qs(item.title));
        Tab tab = item.tab;
        // The tab is captured by value, so each button selects its own tab.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
        tabBar_->addWidget(button);
    }
    tabBar_->addStretch(1);
}

void SettingsWindow::render() {
    general_->render();
    credentials_->render();
    about_->render();
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Appearance appearance = currentAppearance();
    // The vertical gradient runs from the sidebar colour at the top to the editor colour at the
    // bottom. It is computed on every paint, so a change of appearance shows at the next repaint.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, toQColor(TallywickGlass::sidebar, appearance));
    gradient.setColorAt(1, toQColor(TallywickGlass::editor, appearance));
    p.fillRect(rect(), gradient);
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The base handler runs first; an application palette change then reapplies the window
    // palette.
    if (event->type() == QEvent::ApplicationPaletteChange) applyWindowPalette(this);
}

}  // namespace tallywick::gui
