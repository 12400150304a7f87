#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include <QApplication>

#include "BuildInfo.h"
#include "app/AnalyticsClient.h"
#include "app/AnalyticsTelemetryReporter.h"
#include "app/StoreFactory.h"
#include "gui/AppIcon.h"
#include "gui/ScreenshotRenderer.h"
#include "gui/TrayApplication.h"
#include "model/Translation.h"
#include "platform/CurlHttpTransport.h"
#include "platform/FreedesktopNotifications.h"
#include "platform/MallocArenas.h"
#include "settings/LanguageSettings.h"

using namespace tallywick;

namespace {

// One text, so that a translator keeps the columns lined up.
std::string usageText() {
    return tr(
        "Usage: tallywick-tray [OPTIONS]\n"
        "\n"
        "Tallywick's tray program: shows in the system tray how much of each AI coding plan is left.\n"
        "\n"
        "Options:\n"
        "  --demo              use demo data; read no account\n"
        "  --screenshot DIR    render the panel, the main window and the four settings pages as PNG\n"
        "                      files into DIR, then exit\n"
        "  --version           show the version\n"
        "  --help              show this help\n");
}

struct Arguments {
    bool demo = false;
    std::optional<std::string> screenshotDirectory;
};

}  // namespace

int main(int argc, char** argv) {
    limitMallocArenasForLongRun();
    // Before any text is made: `tallywick settings language`, else the locale environment.
    LanguageSettings::applyAtStart(ProcessEnvironment());
    // Help and version need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << usageText();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::cout << "tallywick-tray " << build::version << " (" << build::buildNumber << ")\n";
            return 0;
        }
    }

    // Qt takes its own options (-platform, -style, …) out of argv.
    QApplication application(argc, argv);
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--demo") {
            arguments.demo = true;
        } else if (word == "--screenshot" && i + 1 < argc) {
            arguments.screenshotDirectory = argv[++i];
        } else if (word.rfind("--screenshot=", 0) == 0) {
            arguments.screenshotDirectory = word.substr(std::strlen("--screenshot="));
        } else {
            std::cerr << "tallywick-tray: "
                      << formatText(tr("unknown option '{option}'\nRun tallywick-tray --help to see the usage."),
                                    {{"option", word}})
                      << "\n";
            return 2;
        }
    }

    QApplication::setApplicationName(QStringLiteral("tallywick"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(build::applicationName));
    QApplication::setApplicationVersion(QString::fromUtf8(build::version));
    QApplication::setDesktopFileName(QString::fromUtf8(build::applicationID));
    QApplication::setWindowIcon(gui::applicationIcon());

    // The store comes first; the launch steps follow.
    StoreOptions options;
    options.demo = arguments.demo;
    auto store = makeUsageDashboardStore(std::make_shared<AnalyticsTelemetryReporter>(), options);

    gui::TrayApplication::Options trayOptions;
    if (arguments.screenshotDirectory) {
        trayOptions.useTray = false;
    } else {
        // The tray application is what tells the user a plan is running low.
        trayOptions.notifications = std::make_shared<FreedesktopNotifications>();
    }
    gui::TrayApplication tray(std::move(store), trayOptions);

    // Launch: configure analytics when its configuration belongs to this application.
    auto& analytics = AnalyticsClient::shared();
    if (auto warning = configureAnalyticsAtLaunch(analytics, analyticsConfigurationCandidates(), build::applicationID,
                                                  [] { return std::make_shared<CurlHttpTransport>(); })) {
        std::cout << *warning << std::endl;
    }
    if (analytics.isConfigured()) analytics.log("Application did finish launching");

    if (arguments.screenshotDirectory) {
        tray.bridge().markLaunchFinished();
        gui::ScreenshotRenderer renderer(tray);
        return renderer.run(*arguments.screenshotDirectory) ? 0 : 1;
    }

    tray.finishLaunching();
    // Closing the windows never quits: without a tray, a tray host that starts later (a bar,
    // GNOME's extension switched on) still gets the item. "Quit" in the item's menu quits.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
