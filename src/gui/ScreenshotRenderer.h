#pragma once

#include <string>

#include <QImage>

class QWidget;

namespace tallywick::gui {

class TrayApplication;

// `tallywick-tray --screenshot DIR`: refreshes once, then renders the panel, the dashboard
// (first product selected), the dashboard scrolled to its quota windows and usage history,
// and the four settings tabs to PNG files, without showing any window on screen.
class ScreenshotRenderer {
public:
    // The files, in the order they are written.
    static constexpr const char* fileNames[] = {"panel.png",
                                                "dashboard.png",
                                                "dashboard-history.png",
                                                "settings-general.png",
                                                "settings-credentials.png",
                                                "settings-datasource.png",
                                                "settings-about.png"};

    explicit ScreenshotRenderer(TrayApplication& application) : application_(application) {}

    // True when every file was written; failures are reported on standard error.
    bool run(const std::string& directory);

    // The widget as it would appear, at `devicePixelRatio` (2 by default, or
    // TALLYWICK_SCREENSHOT_SCALE).
    static QImage render(QWidget* widget, qreal devicePixelRatio);
    static qreal scale();

private:
    void waitForRefresh();

    TrayApplication& application_;
};

}  // namespace tallywick::gui
