#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTextDocument>

#include "GuiTestSupport.h"
#include "app/doctor/TrayHostInspection.h"
#include "gui/BadgeWidget.h"
#include "gui/DashboardWindow.h"
#include "gui/HistoryChart.h"
#include "gui/Labels.h"
#include "gui/PanelWidget.h"
#include "gui/ProgressBarWidget.h"
#include "gui/ProviderIconWidget.h"
#include "gui/ScreenshotRenderer.h"
#include "gui/SettingsWindow.h"
#include "gui/StoreBridge.h"
#include "model/Translation.h"
#include "support/TempDirectory.h"
#include "ui/MenuBarPanelModel.h"

namespace tallywick {
namespace {

using gui::TrayApplication;

// The language is chosen once per process, and the product catalogue is made once in it, so
// the windows are drawn in English by a process of its own: this test program run again with
// LANGUAGE=en and this variable set, for the one test below that does the work.
constexpr const char* englishChildVariable = "TALLYWICK_TEST_ENGLISH_WINDOWS";

// Chinese that may still be drawn in English. Each entry says why; a text passes when its
// Chinese characters all lie inside entries. The vendors' own texts (plan names, messages) would
// be exceptions too, but the demonstration products send English ones.
const std::vector<QString> allowedChinese = {
    // The language picker names Chinese in Chinese, whatever the language in use.
    QStringLiteral("简体中文"),
};

bool isChinese(QChar c) {
    char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3000 && u <= 0x303F) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// What is left of `text` that is Chinese once the allowed entries are taken out.
bool hasUnexpectedChinese(QString text) {
    for (const auto& allowed : allowedChinese) text.replace(allowed, QString());
    for (QChar c : text)
        if (isChinese(c)) return true;
    return false;
}

// Every text a window shows or hands to a screen reader: labels, buttons, fields, tooltips,
// accessible names, and the texts our own widgets paint, for each widget shown in it.
std::vector<QString> shownTexts(QWidget* window) {
    std::vector<QString> texts{window->windowTitle()};
    auto add = [&](const QString& text) {
        if (!text.isEmpty()) texts.push_back(text);
    };
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window)) continue;
        add(widget->toolTip());
        add(widget->accessibleName());
        add(widget->accessibleDescription());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QTextDocument document;
            document.setHtml(label->text());
            add(Qt::mightBeRichText(label->text()) ? document.toPlainText() : label->text());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
        if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            add(field->text());
            add(field->placeholderText());
        }
        if (auto* label = qobject_cast<gui::ElidedLabel*>(widget)) add(label->text());
        if (auto* badge = qobject_cast<gui::BadgeWidget*>(widget)) add(QString::fromStdString(badge->badge().text));
        if (auto* tag = qobject_cast<gui::TagWidget*>(widget)) add(tag->text());
        if (auto* icon = qobject_cast<gui::ProviderIconWidget*>(widget))
            add(gui::ProviderIconWidget::monogram(icon->icon()));
        if (auto* readout = qobject_cast<gui::ReadoutWidget*>(widget)) {
            add(readout->figureText());
            add(QString::fromStdString(RemainingQuotaReadout::caption()));
        }
        if (auto* plot = qobject_cast<gui::HistoryPlotWidget*>(widget)) {
            for (const auto& label : plot->model().shareLabels) add(QString::fromStdString(label));
            for (const auto& tick : plot->model().timeTicks) add(QString::fromStdString(tick.label));
        }
    }
    return texts;
}

void show(QWidget* window) {
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Runs in the English child process: draws the panel, the dashboard with each product, and
// every settings page, and lists each text with Chinese outside the allowed entries.
TEST(EnglishWindows, DrawnInTheChildProcess) {
    if (!std::getenv(englishChildVariable)) GTEST_SKIP() << "runs in the process EnglishWindows.ShowNoChinese starts";
    ASSERT_EQ(MessageCatalog::current(), Language::english);
    test::GuiStore fixture;
    TrayApplication app(fixture.make(test::fixtureProviders()), test::withoutTray());

    // The screenshots first: they refresh every product and draw each window.
    test::TempDirectory directory;
    gui::ScreenshotRenderer renderer(app);
    ASSERT_TRUE(renderer.run((directory / "shots").string()));

    std::set<QString> offending;
    auto check = [&](QWidget* window, const char* where) {
        for (const auto& text : shownTexts(window))
            if (hasUnexpectedChinese(text)) offending.insert(QString::fromLatin1(where) + QStringLiteral(": ") + text);
    };
    auto& panel = app.panel();
    show(&panel);
    panel.render();
    QApplication::processEvents();
    check(&panel, "panel");
    EXPECT_FALSE(hasUnexpectedChinese(gui::trayToolTip(MenuBarPanelModel::make(app.store()))));

    auto& dashboard = app.dashboard();
    show(&dashboard);
    for (const auto& product : app.store().products()) {
        app.store().setSelectedProductID(product.id);
        dashboard.render();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        check(&dashboard, "dashboard");
    }

    auto& settings = app.settings();
    show(&settings);
    using Tab = gui::SettingsWindow::Tab;
    for (Tab tab : {Tab::general, Tab::credentials, Tab::dataSource, Tab::about}) {
        settings.selectTab(tab);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        check(&settings, "settings");
    }

    using State = TrayHostFinding::State;
    for (State state : {State::present, State::absent, State::noSessionBus}) {
        auto finding = TrayHostFinding::of(state);
        EXPECT_FALSE(hasUnexpectedChinese(QString::fromStdString(finding.text))) << finding.text;
        EXPECT_FALSE(hasUnexpectedChinese(QString::fromStdString(finding.nextStep.value_or("")))) << *finding.nextStep;
    }

    for (const auto& text : offending) ADD_FAILURE() << "Chinese in English: " << text.toStdString();
}

TEST(EnglishWindows, ShowNoChinese) {
    if (std::getenv(englishChildVariable)) GTEST_SKIP() << "the child process itself";
    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(englishChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    child.start(QString::fromStdString(self.string()),
                {QStringLiteral("--gtest_filter=EnglishWindows.DrawnInTheChildProcess")});
    ASSERT_TRUE(child.waitForFinished(300000));
    QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] EnglishWindows.DrawnInTheChildProcess")))
        << output.toStdString();
}

// The Chinese windows draw the same texts as before the catalogue, from it.
TEST(EnglishWindows, TheTrayTextsComeFromTheCatalogueInChinese) {
    if (std::getenv(englishChildVariable)) GTEST_SKIP() << "the child process itself";
    ASSERT_EQ(MessageCatalog::current(), Language::chinese);
    EXPECT_EQ(noTrayHostText(), "没有系统托盘：GNOME 需要 AppIndicator 扩展");
    test::GuiStore fixture;
    TrayApplication app(fixture.make({test::succeeding(ProductID::codex, 50)}), test::withoutTray());
    app.openSettings();
    EXPECT_TRUE(test::hasLabel(&app.settings(), QStringLiteral("登录时启动")));
}

}  // namespace
}  // namespace tallywick
