/*
 * Writes the app's windows to PNG files without putting them on screen. run creates the directory,
 * switches to built-in glyphs, waits for one refresh of every source and selects the first
 * product. It then renders the panel, the dashboard twice (at the top and scrolled to the history
 * card), and each settings tab, naming the files from fileNames in order. Windows get several
 * event-loop passes before each picture so layout and deferred updates settle. A failed write is
 * reported and makes run return false, but the remaining files are still attempted.
 */
#include "gui/ScreenshotRenderer.h"

#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "gui/DashboardWindow.h"
#include "gui/PanelWidget.h"
#include "gui/SettingsWindow.h"
#include "gui/StoreBridge.h"
#include "gui/Symbols.h"
#include "gui/TrayApplication.h"
#include "model/Translation.h"

namespace tallywick::gui {

namespace {

// Lays a window out as if shown, without putting it on the screen.
void prepare(QWidget* window) {
    // The attribute must be set before show, so that show lays the window out without mapping it.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

qreal ScreenshotRenderer::scale() {
    if (const char* value = std::getenv("TALLYWICK_SCREENSHOT_SCALE")) {
        double parsed = std::atof(value);
        // atof yields 0 for text it cannot parse, so unparsable values and anything outside 1…4
        // fall back to 2.
        if (parsed >= 1 && parsed <= 4) return parsed;
    }
    return 2;
}

QImage ScreenshotRenderer::render(QWidget* widget, qreal devicePixelRatio) {
    QSize size = widget->size();
    // The image is in device pixels: a 400×300 widget at ratio 2 gives 800×600. Setting the ratio
    // lets the painter keep logical coordinates.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // Starts transparent so areas the widget leaves unpainted stay transparent in the PNG.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    widget->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return image;
}

void ScreenshotRenderer::waitForRefresh() {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    // Live sources answer within seconds; a stuck one must not hold the pictures forever.
    limit.start(30 * 1000);
    // The loop ends on whichever comes first: the refresh's completion callback or the 30 second
    // timer.
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    application_.bridge().run([](UsageDashboardStore& store) { store.refreshAll(); }, [&loop] { loop.quit(); });
    loop.exec();
}

bool ScreenshotRenderer::run(const std::string& directory) {
    QDir dir(QString::fromStdString(directory));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::cerr << "tallywick-tray: "
                  << formatText(tallywick::tr("Cannot create the screenshot directory {path}"), {{"path", directory}})
                  << "\n";
        return false;
    }
    // Our own glyphs, so the pictures do not depend on the machine's icon theme.
    Symbols::setUsesThemeIcons(false);
    waitForRefresh();

    auto& store = application_.store();
    auto products = store.products();
    // Selecting the first product gives the dashboard a detail page to show; with no products
    // nothing is selected.
    if (!products.empty()) store.setSelectedProductID(products.front().id);
    QApplication::processEvents();

    qreal dpr = scale();
    bool ok = true;
    auto save = [&](QWidget* window, const char* name) {
        QString path = dir.filePath(QString::fromLatin1(name));
        if (!render(window, dpr).save(path, "PNG")) {
            std::cerr << "tallywick-tray: "
                      << formatText(tallywick::tr("Cannot write the screenshot {path}"), {{"path", path.toStdString()}})
                      << "\n";
            ok = false;
        }
    };

    auto& panel = application_.panel();
    prepare(&panel);
    panel.render();
    QApplication::processEvents();
    save(&panel, fileNames[0]);

    auto& dashboard = application_.dashboard();
    dashboard.resize(1080, 760);
    prepare(&dashboard);
    dashboard.render();
    QApplication::processEvents();
    save(&dashboard, fileNames[1]);

    // The same product further down: the whole usage history chart, under the quota windows
    // with their pace.
    if (auto* scroll = dashboard.findChild<QScrollArea*>(QStringLiteral("detailScroll"))) {
        if (auto* history = scroll->widget()->findChild<QWidget*>(QStringLiteral("historyCard"))) {
            int bottom = history->mapTo(scroll->widget(), QPoint(0, history->height())).y();
            int inset = static_cast<int>(ProductDetailModel::inset);
            // Scrolls so the history card's bottom plus the inset meets the viewport's bottom:
            // bottom 1400, inset 20 and viewport 700 give 720. The scroll bar clamps values
            // outside its range.
            scroll->verticalScrollBar()->setValue(bottom + inset - scroll->viewport()->height());
            for (int j = 0; j < 3; ++j) QApplication::processEvents();
        }
    }
    save(&dashboard, fileNames[2]);

    auto& settings = application_.settings();
    prepare(&settings);
    using Tab = SettingsWindow::Tab;
    const Tab tabs[] = {Tab::general, Tab::credentials, Tab::dataSource, Tab::about};
    // The four tabs map, in order, to fileNames[3] through fileNames[6].
    for (int i = 0; i < 4; ++i) {
        settings.selectTab(tabs[i]);
        for (int j = 0; j < 3; ++j) QApplication::processEvents();
        save(&settings, fileNames[3 + i]);
    }
    // Each rendered window is hidden again after its pictures.
    for (QWidget* window :
         {static_cast<QWidget*>(&panel), static_cast<QWidget*>(&dashboard), static_cast<QWidget*>(&settings)}) {
        window->hide();
    }
    return ok;
}

}  // namespace tallywick::gui
