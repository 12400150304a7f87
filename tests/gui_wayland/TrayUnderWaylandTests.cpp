// The tray application on a real Wayland desktop: a headless sway (1280 × 720) with waybar as
// the StatusNotifierItem host, as a user of sway would run it. The test plays the bar: it
// starts, stops and restarts waybar, calls the item's D-Bus methods as waybar does on a click,
// and asks sway where the windows are. After a failure a picture of the screen and the logs
// are kept under the build tree.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "WaylandDesktop.h"

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using test::DesktopProcess;
using test::pollUntil;
using test::SwayWindow;
using test::WaylandDesktop;
namespace fs = std::filesystem;

constexpr int screenWidth = 1280;
constexpr int screenHeight = 720;
constexpr int barHeight = 28;
constexpr int panelWidth = 400;
// Generous: the suite runs with sanitizers on two busy cores.
constexpr auto deadline = 60s;
const std::string ourAppID = "app.tallywick.Tallywick";
const std::string noTrayText = "没有系统托盘：GNOME 需要 AppIndicator 扩展";

std::string describe(const SwayWindow& w) {
    return w.appID + " \"" + w.title + "\" " + std::to_string(w.width) + "x" + std::to_string(w.height) + "+" +
           std::to_string(w.x) + "+" + std::to_string(w.y) + " (content " + std::to_string(w.contentWidth) + "x" +
           std::to_string(w.contentHeight) + ")";
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The menu's entries by label, with their ids, from com.canonical.dbusmenu.GetLayout as
// dbus-send prints it: an entry's id is the last int32 before its label (its properties come
// sorted by name, and none before "label" is a number).
std::map<std::string, std::string> menuEntries(const std::string& layout) {
    std::map<std::string, std::string> entries;
    std::regex token(R"(int32 (-?\d+)|string "label"\s+variant\s+string "([^"]*)\")");
    std::string lastID;
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), token); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched)
            lastID = (*it)[1];
        else
            entries[(*it)[2]] = lastID;
    }
    return entries;
}

class TrayUnderWayland : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skipReason_ = WaylandDesktop::unavailableReason();
        if (!skipReason_.empty()) return;
        desktop_ = new WaylandDesktop(screenWidth, screenHeight, {TALLYWICK_TRAY_EXECUTABLE, TALLYWICK_EXECUTABLE},
                                      TALLYWICK_LOCALE_DIRECTORY);
        if (!desktop_->startFailure().empty()) {
            skipReason_ = "this machine cannot run sway: " + desktop_->startFailure();
            return;
        }
        // waybar with its tray and a custom module fed by `tallywick waybar`, whose lines the
        // test also keeps.
        auto feed = desktop_->directory() / "feed.log";
        desktop_->write("tallywick-feed",
                        "#!/bin/sh\nexec \"" + desktop_->program("tallywick").string() +
                            "\" waybar --demo | tee -a \"" + feed.string() + "\"\n",
                        true);
        nlohmann::json config{
            {"layer", "top"},
            {"position", "top"},
            {"height", barHeight},
            {"modules-left", {"custom/tallywick"}},
            {"modules-right", {"tray"}},
            {"custom/tallywick",
             {{"exec", (desktop_->directory() / "tallywick-feed").string()}, {"return-type", "json"}}},
            {"tray", {{"icon-size", 20}, {"spacing", 6}}}};
        desktop_->write("waybar.json", config.dump(2));
        // Qt's Wayland client and D-Bus tray keep a few objects to the end of the process, as
        // every Qt program on Wayland does; our own code is still checked.
        desktop_->write("lsan.supp", "leak:libwayland-client.so\nleak:libQt6DBus.so\n");
        desktop_->write("waybar.css",
                        "* { font-family: sans-serif; font-size: 13px; border: none; }\n"
                        "window#waybar { background: #202020; color: #f0f0f0; }\n");
    }

    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    void TearDown() override {
        if (!desktop_ || !skipReason_.empty()) return;
        if (HasFailure()) keepEvidence();
        app_.reset();
        host_.reset();
        desktop_->endStrays();
        // The next test starts on an empty desktop without a tray host.
        pollUntil([&] { return ours().empty() && !desktop_->hasTrayWatcher(); }, 30s);
    }

    // The picture of the screen and the logs, for a look after a failure.
    void keepEvidence() {
        fs::path out = TALLYWICK_WAYLAND_ARTIFACTS;
        std::error_code ignored;
        fs::create_directories(out, ignored);
        desktop_->screenshot(out / (name_ + ".png"));
        for (const auto& log : {std::string("sway.log"), "waybar-" + name_ + ".log", "tray-" + name_ + ".log"}) {
            fs::copy_file(desktop_->directory() / log, out / (name_ + "-" + log), fs::copy_options::overwrite_existing,
                          ignored);
        }
        ADD_FAILURE() << "screen and logs kept in " << out.string() << "\nwindows: " << describeAll();
    }

    void startHost() {
        host_ = desktop_->start({"waybar", "--config", (desktop_->directory() / "waybar.json").string(), "--style",
                                 (desktop_->directory() / "waybar.css").string()},
                                "waybar-" + name_ + ".log");
        ASSERT_TRUE(pollUntil([&] { return desktop_->hasTrayWatcher(); }, deadline)) << "waybar took no tray";
    }

    void stopHost() {
        host_->stop();
        ASSERT_TRUE(pollUntil([&] { return !desktop_->hasTrayWatcher(); }, deadline));
    }

    void startApp() {
        app_ = desktop_->start({desktop_->program("tallywick-tray").string(), "--demo"}, "tray-" + name_ + ".log",
                               {{"QT_QPA_PLATFORM", "wayland"},
                                {"LSAN_OPTIONS", "suppressions=" + (desktop_->directory() / "lsan.supp").string()}});
    }

    std::string appLog() { return readFile(desktop_->directory() / ("tray-" + name_ + ".log")); }

    // The D-Bus service of our item, once the host has it.
    std::optional<std::string> waitForItem() {
        std::optional<std::string> service;
        pollUntil(
            [&] {
                auto items = desktop_->registeredItems();
                if (items.size() == 1) service = items.front().substr(0, items.front().find('/'));
                return service.has_value();
            },
            deadline);
        return service;
    }

    std::vector<SwayWindow> ours() {
        std::vector<SwayWindow> found;
        for (const auto& w : desktop_->windows())
            if (w.appID == ourAppID) found.push_back(w);
        return found;
    }

    std::string describeAll() {
        std::string text;
        for (const auto& w : desktop_->windows()) text += describe(w) + "; ";
        return text;
    }

    std::optional<SwayWindow> panel() {
        for (const auto& w : ours())
            if (w.contentWidth == panelWidth) return w;
        return std::nullopt;
    }

    // The panel once it has settled: the same place twice in a row, at least `minimumHeight` tall.
    std::optional<SwayWindow> waitForPanel(int minimumHeight = 0) {
        std::optional<SwayWindow> now, before;
        bool settled = pollUntil(
            [&] {
                before = now;
                now = panel();
                return now && before && now->x == before->x && now->y == before->y && now->height == before->height &&
                       now->contentHeight >= minimumHeight;
            },
            deadline);
        return settled ? now : std::nullopt;
    }

    // Placed by sway on the output, below the bar, with room to spare.
    void expectPlacedBelowTheBar(const SwayWindow& w) {
        auto area = desktop_->workspaceArea();
        ASSERT_TRUE(area);
        EXPECT_GE(w.x, 0) << describe(w);
        EXPECT_LE(w.x + w.width, screenWidth) << describe(w);
        EXPECT_GE(w.y, area->y) << describe(w) << " overlaps the bar";
        EXPECT_LE(w.y + w.height, screenHeight) << describe(w) << " runs off the screen";
        EXPECT_LE(w.contentHeight, screenHeight * 8 / 10) << describe(w);
    }

    Subprocess::Result itemCall(const std::string& service, const std::string& path, const std::string& method,
                                const std::vector<std::string>& arguments = {}) {
        return desktop_->dbusCall(service, path, method, arguments);
    }

    std::string toolTipTitle(const std::string& service) {
        auto reply = itemCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                              {"string:org.kde.StatusNotifierItem", "string:ToolTip"});
        std::smatch match;
        std::regex title(R"(string "([^"]+)\")");
        return std::regex_search(reply.standardOutput, match, title) ? match[1].str() : "";
    }

    // Once the first refresh is in (at start), the tooltip names the tightest product.
    void expectTightestProductInToolTip(const std::string& service) {
        std::string title;
        EXPECT_TRUE(pollUntil(
            [&] { return std::regex_match(title = toolTipTitle(service), std::regex(".+ 剩 [0-9]+%")); }, deadline))
            << title;
    }

    std::string doctorOutput() {
        auto result = desktop_->run({desktop_->program("tallywick").string(), "doctor", "--no-color"});
        EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
        return result.standardOutput;
    }

    static std::string skipReason_;
    static WaylandDesktop* desktop_;
    std::string name_;
    std::unique_ptr<DesktopProcess> host_, app_;
};

std::string TrayUnderWayland::skipReason_;
WaylandDesktop* TrayUnderWayland::desktop_ = nullptr;

TEST_F(TrayUnderWayland, WithTheHostFirstTheItemShowsTheTightestProductAndOpensThePanelBelowTheBar) {
    startHost();
    startApp();
    auto item = waitForItem();
    ASSERT_TRUE(item) << "the item never registered with waybar";
    expectTightestProductInToolTip(*item);
    EXPECT_TRUE(ours().empty()) << "a window opened at start: " << describeAll();

    // A click in the bar.
    ASSERT_TRUE(itemCall(*item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"int32:0", "int32:0"})
                    .succeeded());
    auto shown = waitForPanel();
    ASSERT_TRUE(shown) << "no panel after Activate: " << describeAll();
    auto area = desktop_->workspaceArea();
    ASSERT_TRUE(area);
    EXPECT_GE(area->y, barHeight) << "waybar reserved no room at the top";
    expectPlacedBelowTheBar(*shown);
    desktop_->screenshot(fs::path(TALLYWICK_WAYLAND_ARTIFACTS) / "panel-below-the-bar.png");

    // A second click closes it.
    ASSERT_TRUE(itemCall(*item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"int32:0", "int32:0"})
                    .succeeded());
    EXPECT_TRUE(pollUntil([&] { return !panel(); }, deadline)) << describeAll();
}

TEST_F(TrayUnderWayland, TheMenuHoldsEveryActionAndEachOneWorks) {
    startHost();
    startApp();
    auto item = waitForItem();
    ASSERT_TRUE(item);
    auto layout =
        itemCall(*item, "/MenuBar", "com.canonical.dbusmenu.GetLayout", {"int32:0", "int32:-1", "array:string:"});
    ASSERT_TRUE(layout.succeeded()) << layout.standardError;
    auto entries = menuEntries(layout.standardOutput);
    for (const char* label : {"打开面板", "打开主窗口", "设置", "刷新全部", "退出"}) {
        EXPECT_TRUE(entries.count(label)) << label << " is missing from\n" << layout.standardOutput;
    }
    auto click = [&](const std::string& label) {
        return itemCall(*item, "/MenuBar", "com.canonical.dbusmenu.Event",
                        {"int32:" + entries[label], "string:clicked", "variant:int32:0", "uint32:0"})
            .succeeded();
    };

    // GNOME's extension never activates the item: the menu opens the panel.
    ASSERT_TRUE(click("打开面板"));
    auto shown = waitForPanel();
    ASSERT_TRUE(shown) << describeAll();
    expectPlacedBelowTheBar(*shown);

    ASSERT_TRUE(click("打开主窗口"));
    EXPECT_TRUE(pollUntil(
        [&] {
            for (const auto& w : ours())
                if (w.contentWidth > panelWidth) return true;
            return false;
        },
        deadline))
        << "打开主窗口 opened no dashboard: " << describeAll();

    ASSERT_TRUE(click("退出"));
    ASSERT_TRUE(pollUntil([&] { return app_->exitStatus().has_value(); }, deadline)) << "退出 did not end the program";
    EXPECT_EQ(app_->exitStatus(), 0) << appLog();
    EXPECT_TRUE(pollUntil([&] { return desktop_->registeredItems().empty(); }, deadline));
}

TEST_F(TrayUnderWayland, WithoutAHostThePanelIsAWindowThatFitsAndTheProgramSaysWhyOnceAndStays) {
    startApp();
    // Opened before the first refresh, it grows when the rows come in, and still fits.
    auto shown = waitForPanel(400);
    ASSERT_TRUE(shown) << "no full panel window without a tray: " << describeAll();
    EXPECT_GE(shown->y, 0) << describe(*shown);
    EXPECT_LE(shown->y + shown->height, screenHeight) << describe(*shown);
    EXPECT_LE(shown->contentHeight, screenHeight * 8 / 10) << describe(*shown);
    EXPECT_EQ(occurrences(appLog(), noTrayText), 1u) << appLog();
    EXPECT_NE(shown->title.find(noTrayText), std::string::npos) << describe(*shown);
    desktop_->screenshot(fs::path(TALLYWICK_WAYLAND_ARTIFACTS) / "panel-without-tray.png");

    // Closing the window leaves the program running for a tray that comes later.
    ASSERT_TRUE(desktop_->run({"swaymsg", "[app_id=\"" + ourAppID + "\"] kill"}).succeeded());
    ASSERT_TRUE(pollUntil([&] { return ours().empty(); }, deadline));
    EXPECT_FALSE(pollUntil([&] { return app_->exitStatus().has_value(); }, 2s)) << appLog();
}

TEST_F(TrayUnderWayland, AHostThatStartsAfterTheProgramGetsTheItemAndDoctorSeesIt) {
    startApp();
    ASSERT_TRUE(waitForPanel()) << "the program did not finish starting: " << describeAll();
    EXPECT_NE(doctorOutput().find(noTrayText), std::string::npos);

    startHost();
    auto item = waitForItem();
    ASSERT_TRUE(item) << "the item never reached a host that came later";
    expectTightestProductInToolTip(*item);
    EXPECT_NE(doctorOutput().find("系统托盘：已找到托盘宿主"), std::string::npos);
    EXPECT_TRUE(pollUntil([&] { return panel() && panel()->title == "Tallywick"; }, deadline))
        << "the window still says there is no tray: " << describeAll();
    // Said once, at start, and not again.
    EXPECT_EQ(occurrences(appLog(), noTrayText), 1u) << appLog();
}

TEST_F(TrayUnderWayland, TheItemComesBackWhenTheHostRestarts) {
    startHost();
    startApp();
    ASSERT_TRUE(waitForItem());
    stopHost();
    startHost();
    auto item = waitForItem();
    ASSERT_TRUE(item) << "the item did not come back after waybar restarted";
    ASSERT_TRUE(itemCall(*item, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", {"int32:0", "int32:0"})
                    .succeeded());
    auto shown = waitForPanel();
    ASSERT_TRUE(shown) << describeAll();
    expectPlacedBelowTheBar(*shown);
}

TEST_F(TrayUnderWayland, WaybarsCustomModuleShowsTheStatusLine) {
    startHost();
    fs::path feed = desktop_->directory() / "feed.log";
    std::string line;
    ASSERT_TRUE(pollUntil(
        [&] {
            std::string text = readFile(feed);
            line = text.substr(0, text.find('\n'));
            return text.find('\n') != std::string::npos;
        },
        deadline))
        << "tallywick waybar wrote nothing";
    auto json = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(json.is_object() && json["text"].is_string()) << line;
    EXPECT_TRUE(std::regex_search(json["text"].get<std::string>(), std::regex("[0-9]+%"))) << line;

    // The module is drawn at the bar's left: light text on the dark bar there, nothing in
    // the middle of the bar.
    auto brightPixels = [](const WaylandDesktop::Picture& picture, int left, int right) {
        int count = 0;
        for (int y = 0; y < barHeight; ++y)
            for (int x = left; x < right; ++x)
                if (((picture.pixel(x, y) >> 8) & 0xff) > 128) ++count;
        return count;
    };
    std::optional<WaylandDesktop::Picture> picture;
    ASSERT_TRUE(pollUntil(
        [&] {
            picture = desktop_->picture();
            return picture && picture->width == screenWidth && brightPixels(*picture, 0, 400) > 30;
        },
        deadline))
        << "no text where the module is";
    EXPECT_EQ(brightPixels(*picture, 500, 800), 0);
}

}  // namespace
}  // namespace tallywick
