// The tray application on a real X server (Xvfb, 1280 × 720) with a real system-tray host
// (trayer), driven from outside as a user would: xdotool moves the pointer and presses keys,
// and the X server says which windows are where.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "X11Desktop.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using test::BackgroundProcess;
using test::pollUntil;
using test::VirtualScreen;
using test::WindowInfo;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 720;
// Generous: the suite runs with sanitizers on two busy cores.
constexpr auto deadline = 90s;

bool isOurs(const WindowInfo& w) {
    return w.className.find("tallywick") != std::string::npos || w.instance.find("tallywick") != std::string::npos;
}

bool fullyInside(const WindowInfo& w, int width, int height) {
    return w.x >= 0 && w.y >= 0 && w.x + w.width <= width && w.y + w.height <= height;
}

bool overlaps(const WindowInfo& a, const WindowInfo& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string describe(const WindowInfo& w) {
    return w.className + " role=" + w.role + " title=" + w.title + " " + std::to_string(w.width) + "x" +
           std::to_string(w.height) + "+" + std::to_string(w.x) + "+" + std::to_string(w.y);
}

class TrayUnderX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = new test::TempDirectory;
        screen_ = new VirtualScreen(screenWidth, screenHeight, directory_->path());
        // A tray bar along the bottom edge, as on many desktops.
        host_ = new BackgroundProcess(
            "trayer",
            {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "28", "--SetDockType",
             "true", "--SetPartialStrut", "true", "--transparent", "false", "--tint", "0x333333", "--expand", "true"},
            test::environmentWith({{"DISPLAY", screen_->display()}}), directory_->path() / "trayer.log");
        pollUntil([] { return screen_->trayOwner() != 0; }, deadline);
    }

    static void TearDownTestSuite() {
        delete host_;
        delete screen_;
        delete directory_;
        host_ = nullptr;
        screen_ = nullptr;
        directory_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(screen_->trayOwner(), 0u) << "the tray host did not take the tray: see trayer.log";
        auto environment = test::environmentWith({{"DISPLAY", screen_->display()}, {"QT_QPA_PLATFORM", "xcb"}});
        environment.erase("WAYLAND_DISPLAY");
        app_ = std::make_unique<BackgroundProcess>(TALLYWICK_TRAY_EXECUTABLE, std::vector<std::string>{"--demo"},
                                                   environment, directory_->path() / "tallywick-tray.log");
    }

    void TearDown() override {
        if (HasFailure()) keepEvidence();
        app_.reset();
        // The next test starts on an empty screen.
        pollUntil([] { return !anyOfOursShown(); }, 30s);
    }

    static bool anyOfOursShown() {
        for (const auto& w : screen_->windows())
            if (isOurs(w) && w.viewable) return true;
        return false;
    }

    // The picture of the screen and the children's logs, for a look after a failure.
    void keepEvidence() {
        std::filesystem::path out = TALLYWICK_X11_ARTIFACTS;
        std::error_code ignored;
        std::filesystem::create_directories(out, ignored);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        screen_->saveScreen(out / (name + ".ppm"));
        for (const char* log : {"xvfb.log", "trayer.log", "tallywick-tray.log"}) {
            std::filesystem::copy_file(directory_->path() / log, out / (name + "-" + log),
                                       std::filesystem::copy_options::overwrite_existing, ignored);
        }
        ADD_FAILURE() << "screen and logs kept in " << out.string();
    }

    // Our icon, once the tray host has embedded it: a window of ours inside the host's.
    std::optional<WindowInfo> embeddedIcon() {
        for (const auto& w : screen_->windows()) {
            if (!isOurs(w) || !w.viewable || w.width <= 0) continue;
            Window top = screen_->topLevelOf(w.id);
            if (top == w.id) continue;  // a window of its own, not in the tray
            auto host = screen_->window(top);
            if (host && !isOurs(*host)) return w;
        }
        return std::nullopt;
    }

    // The icon once the program has drawn it in its final place: only then does it take
    // clicks (one sent while it is still starting up may be lost on a busy machine).
    std::optional<WindowInfo> waitForIcon() {
        std::optional<WindowInfo> icon, previous;
        bool ready = pollUntil(
            [&] {
                previous = icon;
                icon = embeddedIcon();
                return icon && previous && icon->x == previous->x && icon->y == previous->y &&
                       icon->width == previous->width && screen_->colourCount(*icon) > 3;
            },
            deadline);
        return ready ? icon : std::nullopt;
    }

    // Clicks the tray item where it is now.
    bool clickIcon(int button = 1) {
        auto icon = embeddedIcon();
        return icon && clickCentre(*icon, button);
    }

    // A window of ours by its role ("panel", "main", "settings"), when it is on the screen.
    std::optional<WindowInfo> shown(const std::string& role) {
        for (const auto& w : screen_->windows())
            if (isOurs(w) && w.viewable && w.role == role) return w;
        return std::nullopt;
    }

    std::optional<WindowInfo> waitShown(const std::string& role) {
        std::optional<WindowInfo> found;
        pollUntil([&] { return (found = shown(role)).has_value(); }, deadline);
        return found;
    }

    bool waitHidden(const std::string& role) {
        return pollUntil([&] { return !shown(role).has_value(); }, deadline);
    }

    // The tray item's context menu: a pop-up of ours without a role.
    std::optional<WindowInfo> waitForMenu() {
        std::optional<WindowInfo> found;
        pollUntil(
            [&] {
                for (const auto& w : screen_->windows()) {
                    if (isOurs(w) && w.viewable && w.overrideRedirect && w.role.empty() && w.width > 40) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            deadline);
        return found;
    }

    bool click(int x, int y, int button = 1) {
        return screen_->xdotool(
            {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
    }
    bool clickCentre(const WindowInfo& w, int button = 1) {
        return click(w.x + w.width / 2, w.y + w.height / 2, button);
    }
    bool keys(std::vector<std::string> names) {
        names.insert(names.begin(), "key");
        return screen_->xdotool(names);
    }

    // Opens the tray item's menu and picks an entry with the keyboard.
    void chooseFromMenu(std::vector<std::string> keyNames) {
        ASSERT_TRUE(clickIcon(3));
        auto menu = waitForMenu();
        ASSERT_TRUE(menu) << "no menu after a right click on the tray item";
        EXPECT_TRUE(fullyInside(*menu, screenWidth, screenHeight)) << describe(*menu);
        keyNames.push_back("Return");
        ASSERT_TRUE(keys(keyNames));
    }

    static test::TempDirectory* directory_;
    static VirtualScreen* screen_;
    static BackgroundProcess* host_;
    std::unique_ptr<BackgroundProcess> app_;
};

test::TempDirectory* TrayUnderX11::directory_ = nullptr;
VirtualScreen* TrayUnderX11::screen_ = nullptr;
BackgroundProcess* TrayUnderX11::host_ = nullptr;

TEST_F(TrayUnderX11, TheItemIsEmbeddedAndItsPanelOpensFullyOnTheScreen) {
    auto icon = waitForIcon();
    ASSERT_TRUE(icon) << "the tray item was never embedded in the tray host";
    EXPECT_TRUE(fullyInside(*icon, screenWidth, screenHeight)) << describe(*icon);
    // Nothing else of ours shows at start.
    EXPECT_FALSE(shown("panel"));
    EXPECT_FALSE(shown("main"));

    ASSERT_TRUE(clickIcon());
    auto panel = waitShown("panel");
    ASSERT_TRUE(panel) << "no panel after a click on the tray item";
    EXPECT_EQ(panel->width, 400);
    EXPECT_TRUE(fullyInside(*panel, screenWidth, screenHeight)) << describe(*panel);
    EXPECT_FALSE(overlaps(*panel, *icon)) << describe(*panel) << " covers " << describe(*icon);

    // "打开主窗口" sits at the foot of the panel, within reach: it opens the dashboard.
    ASSERT_TRUE(click(panel->x + panel->width / 2, panel->y + panel->height - 16 - 12));
    auto main = waitShown("main");
    ASSERT_TRUE(main) << "the panel's last button did not open the dashboard";
    EXPECT_TRUE(waitHidden("panel"));
    EXPECT_TRUE(fullyInside(*main, screenWidth, screenHeight)) << describe(*main);
    EXPECT_GE(main->width, 920);
    EXPECT_GE(main->height, 620);
}

TEST_F(TrayUnderX11, ClickingTheItemAgainOrEscapeClosesThePanel) {
    auto icon = waitForIcon();
    ASSERT_TRUE(icon);

    ASSERT_TRUE(clickIcon());
    ASSERT_TRUE(waitShown("panel"));
    ASSERT_TRUE(clickIcon());
    EXPECT_TRUE(waitHidden("panel")) << "a second click on the tray item left the panel open";
    // The click that closed it must not open it again.
    EXPECT_FALSE(pollUntil([&] { return shown("panel").has_value(); }, 1500ms));

    ASSERT_TRUE(clickIcon());
    ASSERT_TRUE(waitShown("panel"));
    ASSERT_TRUE(keys({"Escape"}));
    EXPECT_TRUE(waitHidden("panel")) << "Escape left the panel open";

    // And it opens again after either.
    ASSERT_TRUE(clickIcon());
    EXPECT_TRUE(waitShown("panel"));
}

TEST_F(TrayUnderX11, TheMenuOpensTheWindowsAndQuits) {
    auto icon = waitForIcon();
    ASSERT_TRUE(icon);

    // 打开主窗口, 设置, 刷新全部, —, 退出
    chooseFromMenu({"Down"});
    auto main = waitShown("main");
    ASSERT_TRUE(main) << "打开主窗口 did not open the dashboard";
    EXPECT_TRUE(fullyInside(*main, screenWidth, screenHeight)) << describe(*main);

    chooseFromMenu({"Down", "Down"});
    auto settings = waitShown("settings");
    ASSERT_TRUE(settings) << "设置 did not open the settings window";
    EXPECT_TRUE(fullyInside(*settings, screenWidth, screenHeight)) << describe(*settings);
    EXPECT_EQ(settings->width, 580);

    chooseFromMenu({"Up"});
    ASSERT_TRUE(pollUntil([&] { return app_->exitStatus().has_value(); }, deadline)) << "退出 did not end the program";
    EXPECT_EQ(app_->exitStatus(), 0);
    EXPECT_TRUE(pollUntil([&] { return !embeddedIcon().has_value(); }, deadline))
        << "the tray item outlived the program";
}

}  // namespace
}  // namespace tallywick
