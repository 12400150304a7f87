#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "presentation/TallywickGlass.h"

namespace tallywick {
namespace {

using Palette = TallywickGlass::StatusPalette;

Color stopColor(std::size_t index) { return {Palette::spectrum[index].light, Palette::spectrum[index].dark}; }

TEST(StatusPalette, ColorForEachState) {
    EXPECT_EQ(Palette::color(QuotaState::available).light, RGB::hex(0x5E8C4F));
    EXPECT_EQ(Palette::color(QuotaState::low).dark, RGB::hex(0xEBCB8B));
    EXPECT_EQ(Palette::color(QuotaState::constrained).light, RGB::hex(0xB05A3C));
    EXPECT_EQ(Palette::color(QuotaState::depleted).dark, RGB::hex(0xBF616A));
    EXPECT_EQ(Palette::color(QuotaState::unknown), TallywickGlass::brand);
}

TEST(StatusPalette, FillTakesStopsAtTheBoundariesAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::pair<std::optional<double>, Color> cases[] = {
        {std::nullopt, Palette::unknown},
        {1.0, stopColor(0)},
        {0.75, stopColor(0)},  // green all the way down to half
        {0.5, stopColor(1)},
        {0.25, stopColor(2)},
        {0.1, stopColor(3)},
        {0.0, stopColor(4)},
        {1.7, stopColor(0)},
        {-0.2, stopColor(4)},
        {nan, stopColor(4)},
        {infinity, stopColor(0)},
        {-infinity, stopColor(4)},
    };
    for (const auto& [ratio, expected] : cases) {
        EXPECT_EQ(Palette::fill(ratio), expected) << ratio.value_or(-1);
    }
    EXPECT_EQ(Palette::fill(0.25), Palette::low);
    EXPECT_EQ(Palette::fill(0.0), Palette::depleted);
}

TEST(StatusPalette, FillInterpolatesEachChannelWithinASegment) {
    // 0.175 is halfway between the 0.25 and 0.1 stops.
    Color mid = Palette::fill(0.175);
    auto expectHalfway = [](RGB actual, RGB from, RGB to) {
        EXPECT_LE(std::abs(actual.red - (from.red + to.red) / 2.0), 0.5);
        EXPECT_LE(std::abs(actual.green - (from.green + to.green) / 2.0), 0.5);
        EXPECT_LE(std::abs(actual.blue - (from.blue + to.blue) / 2.0), 0.5);
    };
    expectHalfway(mid.light, Palette::low.light, Palette::constrained.light);
    expectHalfway(mid.dark, Palette::low.dark, Palette::constrained.dark);
    EXPECT_EQ(mid.light, (RGB{0xB0, 114, 61}));
    EXPECT_EQ(mid.opacity, 1.0);

    // 0.3 is a fifth of the way from the 0.25 stop to the 0.5 stop: t = 0.8 from the top.
    EXPECT_EQ(Palette::fill(0.3).light, (RGB{160, 138, 65}));
}

TEST(Color, ResolvesByAppearanceAndScalesOpacity) {
    const Color overlay = TallywickGlass::selectionOverlay;
    EXPECT_EQ(overlay.rgb(Appearance::light), RGB::hex(0x000000));
    EXPECT_EQ(overlay.rgb(Appearance::vibrantLight), RGB::hex(0x000000));
    EXPECT_EQ(overlay.rgb(Appearance::highContrastLight), RGB::hex(0x000000));
    EXPECT_EQ(overlay.rgb(Appearance::dark), RGB::hex(0xFFFFFF));
    EXPECT_EQ(overlay.rgb(Appearance::vibrantDark), RGB::hex(0xFFFFFF));
    EXPECT_EQ(overlay.resolved(Appearance::highContrastDark), (ResolvedColor{RGB::hex(0xFFFFFF), 0.08}));

    EXPECT_DOUBLE_EQ(overlay.withOpacity(1.35).opacity, 0.108);
    EXPECT_DOUBLE_EQ(Palette::low.withOpacity(0.08).opacity, 0.08);
    EXPECT_EQ(TallywickGlass::textPrimary.withOpacity(5).opacity, 1.0);
    EXPECT_EQ(overlay.withOpacity(std::numeric_limits<double>::quiet_NaN()).opacity, 0.0);
}

}  // namespace
}  // namespace tallywick
