/*
 * Checks the program's drawn pictures without an icon theme or a display. Symbol glyphs must
 * render with ink at the given device pixel ratio and in the given tint. The tray gauge's arc must
 * cover the given share of the ring. The tray executable's screenshot mode must write each listed
 * picture at its expected size, print one warning, and exit with code 1 when its output directory
 * can't be made.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include "GuiTestSupport.h"
#include "gui/AppIcon.h"
#include "gui/ScreenshotRenderer.h"
#include "gui/Style.h"
#include "gui/Symbols.h"
#include "presentation/TallywickGlass.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

// Reports whether any pixel is at all opaque. It scans a QImage copy row by row and stops at the
// first pixel with alpha above zero, so an empty or fully transparent pixmap gives false.
bool hasInk(const QPixmap& pixmap) {
    QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

TEST(Symbols, EveryIconTheScreensNameIsDrawnWithoutATheme) {
    // The identifiers the screen models and the catalog use.
    const char* names[] = {
        "arrow.clockwise",
        "arrow.clockwise.circle.fill",
        "arrow.triangle.2.circlepath",
        "checkmark",
        "checkmark.circle.fill",
        "checkmark.seal",
        "checkmark.seal.fill",
        "exclamationmark.circle",
        "exclamationmark.circle.fill",
        "exclamationmark.triangle.fill",
        "exclamationmark.octagon.fill",
        "questionmark.circle",
        "info.circle",
        "minus.circle",
        "pause.circle",
        "ellipsis.circle",
        "clock",
        "timer",
        "gearshape",
        "macwindow",
        "sidebar.left",
        "key",
        "key.fill",
        "trash",
        "safari",
        "tray.and.arrow.down",
        "square.grid.2x2",
        "line.3.horizontal",
        "slider.horizontal.3",
        "chart.bar.xaxis",
        "dot.radiowaves.up.forward",
        "lock.shield",
        "terminal",
        "theatermasks",
        "cursorarrow.click",
        "gauge.with.dots.needle.bottom.50percent",
        "person.crop.circle.badge.checkmark",
        "person.crop.circle.badge.exclamationmark",
        "person.crop.circle.badge.xmark",
        "hammer",
        "sparkles",
        "moon",
        "bolt.horizontal.circle",
        "brain.head.profile",
        "waveform.path.ecg",
        "m.square",
    };
    // Each name must have a glyph of its own, not the fallback. With size 18 and scale 2 the
    // pixmap is 36 wide, because width() counts device pixels, and it must not be blank.
    for (const char* name : names) {
        EXPECT_TRUE(gui::Symbols::hasDrawnGlyph(name)) << name;
        auto pixmap = gui::Symbols::drawnPixmap(name, 18, Qt::black, 2);
        EXPECT_EQ(pixmap.width(), 36) << name;
        EXPECT_TRUE(hasInk(pixmap)) << name;
    }
    // An identifier we have never heard of still gets a glyph.
    EXPECT_FALSE(gui::Symbols::hasDrawnGlyph("no.such.symbol"));
    EXPECT_TRUE(hasInk(gui::Symbols::pixmap("no.such.symbol", 16, Qt::black)));
}

TEST(Symbols, AreDrawnInTheTint) {
    QColor tint(0xA3, 0x3D, 0x48);
    QImage image = gui::Symbols::drawnPixmap("exclamationmark.octagon.fill", 24, tint).toImage();
    QColor edge = image.pixelColor(12, 3);  // inside the octagon, above the mark
    // Only rgb() is compared, so the body pixel's alpha is not checked; the zero alpha below shows
    // the mark is left unpainted rather than drawn in another colour.
    EXPECT_EQ(edge.rgb(), tint.rgb());
    EXPECT_EQ(qAlpha(image.pixel(12, 9)), 0);  // the mark is punched out
}

TEST(TrayGauge, FillsTheRemainingShareInTheRampColour) {
    auto appearance = Appearance::light;
    QColor fill = gui::toQColor(TallywickGlass::StatusPalette::fill(0.3), appearance);
    QColor track(0, 0, 0, 70);
    // In the 64-pixel image, (32, 6), (58, 32) and (32, 58) lie on the ring near twelve, three and
    // six o'clock. A share of 0.3 sweeps 0.3 × 360 = 108 degrees clockwise from twelve, so 90
    // degrees is filled and 180 is not.
    QImage image = gui::trayGaugeImage(0.3, fill, track, 64);
    // Twelve o'clock starts the arc; three o'clock (a quarter) is inside 30 %; six o'clock is not.
    QColor top = image.pixelColor(32, 6);
    QColor right = image.pixelColor(58, 32);
    QColor bottom = image.pixelColor(32, 58);
    EXPECT_EQ(top.rgb(), fill.rgb());
    EXPECT_EQ(right.rgb(), fill.rgb());
    EXPECT_NE(bottom.rgb(), fill.rgb());
    EXPECT_GT(qAlpha(image.pixel(32, 58)), 0);  // the track
    // Nothing known: only the track and the dot.
    QImage unknown = gui::trayGaugeImage(std::nullopt, fill, track, 64);
    // Three o'clock, which a share of 0.3 fills, shows no fill colour when the share is
    // std::nullopt.
    EXPECT_NE(unknown.pixelColor(58, 32).rgb(), fill.rgb());
}

TEST(ScreenshotMode, WritesEveryPictureAndPrintsTheAnalyticsWarningOnce) {
    test::TempDirectory directory;
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the executable render without a display, and
    // TALLYWICK_SCREENSHOT_SCALE is fixed at 1 for the size checks below.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TALLYWICK_SCREENSHOT_SCALE"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    auto out = directory / "shots";
    process.start(QStringLiteral(TALLYWICK_TRAY_EXECUTABLE),
                  {QStringLiteral("--demo"), QStringLiteral("--screenshot"), QString::fromStdString(out.string())});
    // Waits up to 180000 ms, three minutes, for every picture to be written; on a timeout the test
    // stops before any output is read.
    ASSERT_TRUE(process.waitForFinished(180000));
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The warning line must appear exactly once in standard output, however many pictures are
    // written.
    EXPECT_EQ(output.count(QStringLiteral(
                  "警告：未找到 tallywick-analytics.json 配置文件或内容非法，跳过 Tallywick Analytics 初始化。")),
              1)
        << output.toStdString();

    // Each name in ScreenshotRenderer::fileNames must exist, be larger than 1000 bytes so that a
    // nearly empty file fails, and load as an image.
    for (const char* name : gui::ScreenshotRenderer::fileNames) {
        auto path = out / name;
        ASSERT_TRUE(std::filesystem::exists(path)) << name;
        EXPECT_GT(std::filesystem::file_size(path), 1000u) << name;
        QImage image(QString::fromStdString(path.string()));
        ASSERT_FALSE(image.isNull()) << name;
        std::string file = name;
        if (file == "panel.png") {
            EXPECT_EQ(image.width(), 400);
        } else if (file == "dashboard.png" || file == "dashboard-history.png") {
            EXPECT_GE(image.width(), 920);
        } else {
            EXPECT_EQ(image.width(), 580) << name;
            EXPECT_EQ(image.height(), 720) << name;
        }
    }
}

TEST(ScreenshotMode, FailsWhenTheDirectoryCannotBeMade) {
    test::TempDirectory directory;
    // The path blocker/inside runs through a regular file, so screenshot mode cannot create it as
    // a directory and must exit with code 1.
    auto blocker = directory.write("file", "not a directory");
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TALLYWICK_TRAY_EXECUTABLE), {QStringLiteral("--demo"), QStringLiteral("--screenshot"),
                                                              QString::fromStdString((blocker / "inside").string())});
    ASSERT_TRUE(process.waitForFinished(180000));
    EXPECT_EQ(process.exitCode(), 1);
}

}  // namespace
}  // namespace tallywick
