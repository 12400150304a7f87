/*
 * Tests the small presentation records: the quota-state and auth tables, badge glass tint,
 * progress-bar colour and geometry, the remaining-quota readout, the provider icon source, the
 * toolbar slot and glass surface colours. Most tests are table-driven, with each row asserting
 * every value derived from one input. A change to a table entry therefore fails next to the row's
 * name.
 */
#include <gtest/gtest.h>

#include <limits>

#include "SnapshotBuilders.h"
#include "presentation/AuthStatePresentation.h"
#include "presentation/GlassSurfaceStyle.h"
#include "presentation/ProviderIcon.h"
#include "presentation/QuotaProgressBar.h"
#include "presentation/QuotaStatePresentation.h"
#include "presentation/RemainingQuotaReadout.h"
#include "presentation/TallywickGlass.h"
#include "presentation/ToolbarIconSlot.h"

namespace tallywick {
namespace {

using Palette = TallywickGlass::StatusPalette;
using testing::makeSnapshot;
using testing::makeWindow;

// Each QuotaState maps to a name, an icon, an attention flag and a palette colour, and the
// attention flag decides which colour each derived value uses.
TEST(QuotaStatePresentation, Table) {
    struct Case {
        QuotaState state;
        const char* name;
        const char* icon;
        bool attention;
        Color color;
    };
    const Case cases[] = {
        {QuotaState::available, "可用", "checkmark.circle.fill", false, Palette::available},
        {QuotaState::low, "偏低", "exclamationmark.circle.fill", true, Palette::low},
        {QuotaState::constrained, "紧张", "exclamationmark.triangle.fill", true, Palette::constrained},
        {QuotaState::depleted, "耗尽", "exclamationmark.octagon.fill", true, Palette::depleted},
        {QuotaState::unknown, "未知", "questionmark.circle", false, Palette::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& presentation = QuotaStatePresentation::of(c.state);
        EXPECT_EQ(presentation.displayName(), c.name);
        EXPECT_EQ(presentation.systemImage, c.icon);
        EXPECT_EQ(presentation.needsAttention, c.attention);
        EXPECT_EQ(needsAttention(c.state), c.attention);
        EXPECT_EQ(presentation.paletteColor, c.color);
        // Neutral states fall back to the neutral colour of the place they are drawn.
        const auto badge = presentation.badge();
        // For example, available gives a secondary badge, a primary figure tint and primary
        // menu-bar text, while low uses Palette::low for all three.
        EXPECT_EQ(badge, (QuotaStatusBadge{c.name, c.icon, c.attention ? Tint(c.color) : Tint::secondary()}));
        EXPECT_EQ(presentation.figureTint(), c.attention ? Tint(c.color) : Tint::primary());
        EXPECT_EQ(presentation.menuBarFigureColor(), c.attention ? c.color : TallywickGlass::textPrimary);
    }
}

// The state of an empty snapshot, or of one whose windows have no ratio, is unknown and needs no
// attention. With 80% and 5% left, the 5% window makes the whole snapshot constrained.
TEST(QuotaStatePresentation, SnapshotStateIsTheMostConstrainedWindows) {
    EXPECT_EQ(quotaState(makeSnapshot({})), QuotaState::unknown);
    EXPECT_FALSE(needsAttention(makeSnapshot({})));
    EXPECT_FALSE(needsAttention(makeSnapshot({makeWindow(QuotaWindowKind::weekly, "周", std::nullopt, 5)})));
    auto snapshot = makeSnapshot(
        {makeWindow(QuotaWindowKind::weekly, "周", 100, 80), makeWindow(QuotaWindowKind::rolling5Hours, "5h", 100, 5)});
    EXPECT_EQ(quotaState(snapshot), QuotaState::constrained);
    EXPECT_TRUE(needsAttention(snapshot));
}

TEST(AuthStatePresentation, Table) {
    // The alarm tint goes to exactly the rows whose marked flag is true, which are the auth states
    // that need the user to act.
    const Tint alarm = Palette::depleted;
    struct Case {
        AuthState state;
        const char* text;
        const char* icon;
        Tint tint;
        bool marked;
    };
    const Case cases[] = {
        {AuthState::authenticated(AuthMethod::apiKey), "已通过API Key", "person.crop.circle.badge.checkmark",
         Tint::secondary(), false},
        {AuthState::needsLogin(AuthMethod::webOAuth), "需要网页登录", "person.crop.circle.badge.exclamationmark", alarm,
         true},
        {AuthState::unavailable("无网络"), "不可用", "person.crop.circle.badge.xmark", Tint::secondary(), false},
        {AuthState::failed("401"), "认证失败", "person.crop.circle.badge.exclamationmark", alarm, true},
        {AuthState::needsAPIKey(), "需要 API Key", "key.fill", alarm, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto presentation = AuthStatePresentation::of(c.state);
        EXPECT_EQ(presentation.badge(), (QuotaStatusBadge{c.text, c.icon, c.tint}));
        EXPECT_EQ(needsUserAction(c.state), c.marked);
    }
}

// A secondary tint gives no glass tint. A colour tint is applied at 0.1 opacity, and a primary
// tint becomes the primary label colour at 0.1 opacity rather than a fixed colour.
TEST(QuotaStatusBadge, GlassIsTintedUnlessTheTintIsSecondary) {
    EXPECT_EQ((QuotaStatusBadge{"可用", "x", Tint::secondary()}).surfaceTint(), std::nullopt);
    EXPECT_EQ((QuotaStatusBadge{"耗尽", "x", Palette::depleted}).surfaceTint(),
              Tint(Palette::depleted.withOpacity(0.1)));
    auto primary = (QuotaStatusBadge{"x", "x", Tint::primary()}).surfaceTint();
    ASSERT_TRUE(primary);
    EXPECT_TRUE(primary->isLabel(LabelColor::primary));
    EXPECT_DOUBLE_EQ(primary->labelOpacity(), 0.1);
}

TEST(QuotaProgressBar, FillColourFollowsContrastSetting) {
    QuotaProgressBar bar{0.75, QuotaState::available, 6};
    // With false, the fill follows the continuous ramp Palette::fill(ratio); with true, it uses
    // the discrete state colour.
    EXPECT_EQ(bar.fillColor(false), Palette::fill(0.75));
    EXPECT_EQ(bar.fillColor(true), Palette::available);
    // Between stops the ramp differs from the discrete state colour.
    QuotaProgressBar amber{0.2, QuotaState::low, 6};
    EXPECT_NE(amber.fillColor(false), Palette::low);
    EXPECT_EQ(amber.fillColor(true), Palette::low);
    // An unknown ratio uses the unknown colour either way.
    QuotaProgressBar empty{std::nullopt, QuotaState::unknown, 6};
    EXPECT_EQ(empty.fillColor(false), Palette::unknown);
    EXPECT_EQ(empty.fillColor(true), Palette::unknown);
}

TEST(QuotaProgressBar, FillFractionOpacityAndAccessibility) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> ratio;
        double fraction;
        double opacity;
        const char* value;
    };
    // The fill fraction is clamped to 0..1, and NaN counts as 0. The accessibility value keeps the
    // raw percentage, including 170% and -20%. NaN and a missing ratio both read as unknown, but
    // only a missing ratio dims the bar to 0.45.
    const Case cases[] = {
        {std::nullopt, 0, 0.45, "未知"},
        {0.4, 0.4, 1, "40%"},
        {1.7, 1, 1, "170%"},
        {-0.2, 0, 1, "-20%"},
        {nan, 0, 1, "未知"},
        {0.0, 0, 1, "0%"},
    };
    for (const auto& c : cases) {
        // The state is derived from the same ratio, so state and fill always agree within a row.
        QuotaProgressBar bar{c.ratio, quotaState(c.ratio), 6};
        EXPECT_DOUBLE_EQ(bar.fillFraction(), c.fraction) << c.value;
        EXPECT_DOUBLE_EQ(bar.fillWidth(200), 200 * c.fraction) << c.value;
        EXPECT_DOUBLE_EQ(bar.opacity(), c.opacity) << c.value;
        EXPECT_EQ(bar.accessibilityValue(), c.value);
    }
    QuotaProgressBar half{0.5, QuotaState::available, 6};
    // Negative, infinite and NaN widths all give a zero fill width.
    EXPECT_EQ(half.fillWidth(-10), 0);
    EXPECT_EQ(half.fillWidth(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(half.fillWidth(nan), 0);
    EXPECT_EQ(QuotaProgressBar::accessibilityLabel(), "剩余额度");
}

TEST(PresentationRecords, DerivedValues) {
    // 0.43 shows as "43%", and the third field sets the figure's font size.
    RemainingQuotaReadout readout{0.43, Palette::low, 34};
    EXPECT_EQ(readout.figure(), "43%");
    EXPECT_EQ(readout.accessibilityValue(), "43%");
    EXPECT_EQ(readout.figureFont().pointSize, 34);

    auto descriptor = ProviderCatalog::product(ProductID::cursor);
    ProviderIcon withAsset{descriptor, 20, Font::styled(TextStyle::body), Tint::secondary()};
    EXPECT_TRUE(withAsset.usesAssetImage());
    EXPECT_EQ(withAsset.imageName(), *descriptor.assetImageName);
    // Once the asset name is cleared, the icon falls back to a system symbol name.
    descriptor.assetImageName.reset();
    ProviderIcon symbol{descriptor, 20, Font::styled(TextStyle::body), Tint::secondary()};
    EXPECT_FALSE(symbol.usesAssetImage());
    EXPECT_EQ(symbol.imageName(), "cursorarrow.click");

    // The icon font is 3 points below the slot size (16 gives 13), and a slot of 2 gives 0 rather
    // than a negative size. A true second field hides the icon and shows a spinner.
    ToolbarIconSlot slot{"arrow.clockwise", true, 16};
    EXPECT_EQ(slot.iconFont().pointSize, 13);
    EXPECT_EQ(slot.iconOpacity(), 0);
    EXPECT_TRUE(slot.showsSpinner());
    EXPECT_EQ((ToolbarIconSlot{"x", false, 2}).iconFont().pointSize, 0);

    // The plain surface has no tint overlay and no shadow. The card tints at 0.1 opacity and casts
    // a black shadow at 0.22 on vibrant dark or 0.10 on light. The outline is white at 0.10 on
    // high-contrast dark and black at 0.06 on light.
    GlassSurfaceStyle plain{12, std::nullopt, false, false};
    EXPECT_EQ(plain.tintOverlay(), std::nullopt);
    EXPECT_EQ(plain.shadowColor(Appearance::dark), std::nullopt);
    GlassSurfaceStyle card{12, Tint(Palette::low), true, true};
    EXPECT_EQ(card.tintOverlay(), Tint(Palette::low.withOpacity(0.1)));
    EXPECT_EQ(card.shadowColor(Appearance::vibrantDark), (ResolvedColor{{0, 0, 0}, 0.22}));
    EXPECT_EQ(card.shadowColor(Appearance::light), (ResolvedColor{{0, 0, 0}, 0.10}));
    EXPECT_EQ(GlassSurfaceStyle::outlineColor(Appearance::highContrastDark), (ResolvedColor{{255, 255, 255}, 0.10}));
    EXPECT_EQ(GlassSurfaceStyle::outlineColor(Appearance::light), (ResolvedColor{{0, 0, 0}, 0.06}));
}

}  // namespace
}  // namespace tallywick
