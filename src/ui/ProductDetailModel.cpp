/*
 * Turns one usage snapshot into the data of the dashboard's detail pane: a summary card, a row per
 * quota window, optional token detail groups and a technical card. ProductDetailModel::make looks
 * up the presentation for the state of the snapshot's tightest window, or the unknown state when
 * there is none. It reuses that state's attention colour for the surface, icon, readout and first
 * key metric. QuotaWindowRowModel::make builds each window row. It is told whether the row is the
 * tightest and whether a divider follows, and gets pace samples from the optional history.
 */
#include "ui/ProductDetailModel.h"

#include "presentation/MessageText.h"

#include "model/Translation.h"
#include "presentation/AuthStatePresentation.h"
#include "presentation/QuotaStatePresentation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"
#include "ui/SpokenText.h"

namespace tallywick {

namespace {

// Puts the separator between names, never after the last; an empty vector gives an empty string,
// and one value gives just its name.
template <typename E>
std::string joinedDisplayNames(const std::vector<E>& values, std::string_view separator) {
    std::string text;
    for (const auto& value : values) {
        if (!text.empty()) text += separator;
        text += displayName(value);
    }
    return text;
}

// Takes the font by value and returns the changed copy, leaving the caller's font as it was.
Font monospacedDigits(Font font) {
    font.monospacedDigits = true;
    return font;
}

}  // namespace

QuotaWindowRowModel QuotaWindowRowModel::make(const QuotaWindow& window, bool isMostConstrained, bool showsDivider,
                                              TimePoint now, const FormatContext& context,
                                              const std::vector<QuotaPaceSample>& paceSamples) {
    const auto& state = QuotaStatePresentation::of(window.state());
    QuotaWindowRowModel row;
    row.id = window.id();
    row.title = textOf(window.title);
    row.isMostConstrained = isMostConstrained;
    row.needsAttention = state.needsAttention;
    row.showsDivider = showsDivider;
    // Only the tightest row gets tag text. Every row gets a tagTint: the state's palette colour
    // when it needs attention, else the brand colour.
    if (isMostConstrained) row.tag = tr("Tightest");
    row.tagTint = state.needsAttention ? Tint(state.paletteColor) : Tint(TallywickGlass::brand);
    row.kindAndUnit = std::string(displayName(window.kind)) + " · " + std::string(displayName(window.unit));

    auto ratio = window.remainingRatio();
    row.percentText = UsageFormatters::percent(ratio);
    // The tightest row shows a larger, semibold percentage tinted by its state; other rows show a
    // secondary callout. Both use monospaced digits, so the figure keeps its width as digits
    // change.
    if (isMostConstrained) {
        row.percentFont = monospacedDigits(Font::styled(TextStyle::title3, FontWeight::semibold));
        row.percentTint = state.figureTint();
    } else {
        row.percentFont = monospacedDigits(Font::styled(TextStyle::callout, FontWeight::medium));
        row.percentTint = Tint::secondary();
    }
    row.badge = state.badge();
    row.progressBar = {ratio, state.state, 8};
    // Four lines in a fixed order: used, left, total, resets. Left comes from resolvedRemaining(),
    // and the reset date is formatted relative to `now`.
    row.amounts = {
        {trc("quota amount", "Used"), UsageFormatters::count(window.used, window.unit, context)},
        {trc("quota amount", "Left"), UsageFormatters::count(window.resolvedRemaining(), window.unit, context)},
        {trc("quota amount", "Total"), UsageFormatters::count(window.limit, window.unit, context)},
        {trc("quota amount", "Resets"), UsageFormatters::resetDate(window.resetDate, now)},
    };
    row.pace = QuotaPacePresentation::make(window, now, paceSamples);
    row.accessibilityLabel = spokenPair(row.title, state.displayName());
    row.accessibilityValue = row.percentText;
    return row;
}

ProductDetailModel ProductDetailModel::make(const UsageSnapshot& snapshot, bool isRefreshing,
                                            bool canRequestAuthorization, bool isRequestingAuthorization, TimePoint now,
                                            const FormatContext& context, bool isTechnicalInfoExpanded,
                                            const UsageHistory* history) {
    const auto& product = snapshot.product;
    auto mostConstrained = snapshot.mostConstrainedWindow();
    // A snapshot without windows falls back to the unknown state's presentation, so its badge, bar
    // and attention all follow that state.
    const auto& state = QuotaStatePresentation::of(mostConstrained ? mostConstrained->state() : QuotaState::unknown);
    std::optional<Color> attention;
    if (state.needsAttention) attention = state.paletteColor;
    auto ratio = snapshot.summaryRemainingRatio();

    ProductDetailModel m;
    m.product = product.id;

    auto& s = m.summary;
    // The surface is tinted only when there is an attention colour; otherwise the icon is
    // secondary and the readout primary.
    s.surface = {22, attention ? std::optional<Tint>(*attention) : std::nullopt, true, true};
    s.icon = {product, 44, Font::system(38, FontWeight::semibold), attention ? Tint(*attention) : Tint::secondary()};
    s.displayName = product.displayName;
    s.subtitle = product.vendorName + " · " + textOf(snapshot.planName) + " · " +
                 std::string(displayName(snapshot.subscriptionStatus));
    s.authenticationBadge = AuthStatePresentation::of(snapshot.authState).badge();
    s.quotaBadge = state.badge();
    s.readout = {ratio, attention ? Tint(*attention) : Tint::primary(), 34};
    s.progressBar = {ratio, state.state, 8};
    // Snapshot notes take precedence. The generic notice about an unconnected source appears only
    // when there are no notes and the source is notAvailable.
    if (!snapshot.notes.empty()) {
        for (const auto& note : snapshot.notes) {
            s.trustNotes.push_back({textOf(note), "info.circle", Font::styled(TextStyle::body), Tint::primary()});
        }
    } else if (snapshot.source == SnapshotSource::notAvailable) {
        s.trustNotes.push_back({tr("The data source is not connected yet; what is shown may be incomplete"),
                                "info.circle", Font::styled(TextStyle::callout), Tint::secondary()});
    }
    s.keyMetrics = {
        {tr("Tightest window"), "timer", attention ? Tint(*attention) : Tint::secondary(),
         mostConstrained ? textOf(mostConstrained->title) : tr("No data yet")},
        {tr("Quota reset"), "arrow.triangle.2.circlepath", Tint::secondary(),
         UsageFormatters::resetDate(snapshot.primaryResetDate(), now)},
        {lastUpdatedTitle(), "clock", Tint::secondary(), UsageFormatters::lastUpdated(snapshot.lastUpdated, context)},
    };
    // Offer authorization only when it could fix what the snapshot reports.
    s.actionBar = ProductActionBar::make(isRefreshing, isRequestingAuthorization,
                                         canRequestAuthorization && needsUserAction(snapshot.authState),
                                         ProductActionBar::Action::refresh);

    m.windows.header = {tr("Quota windows"), tr("What is left in each billing window, and when it resets"),
                        DashboardSectionHeader::Prominence::primary};
    if (snapshot.windows.empty()) {
        m.windows.emptyText = tr("No quota window data yet");
    } else {
        // The tag goes to exactly one row, the window mostConstrainedWindow() picked, even
        // when another window has the same ratio or the same id.
        bool tagged = false;
        // Every window except the last shows a divider, from i + 1 < size.
        for (size_t i = 0; i < snapshot.windows.size(); ++i) {
            const auto& window = snapshot.windows[i];
            bool isMostConstrained = !tagged && mostConstrained && window == *mostConstrained;
            // Once set, tagged stays true, so with windows B and B' both equal to the tightest,
            // only B gets the tag.
            tagged = tagged || isMostConstrained;
            std::vector<QuotaPaceSample> samples;
            // Each window gets its own samples when a history is given; without one its list stays
            // empty.
            if (history) samples = history->paceSamples(snapshot.id(), window);
            m.windows.rows.push_back(QuotaWindowRowModel::make(window, isMostConstrained,
                                                               i + 1 < snapshot.windows.size(), now, context, samples));
        }
    }

    // The detail card exists only for non-empty detailGroups. Like window rows, every group except
    // the last shows a divider.
    if (!snapshot.detailGroups.empty()) {
        DetailCard card{
            {tr("Token details"), tr("Usage split by model or session"), DashboardSectionHeader::Prominence::secondary},
            {}};
        for (size_t i = 0; i < snapshot.detailGroups.size(); ++i) {
            const auto& group = snapshot.detailGroups[i];
            DetailGroup drawn{textOf(group.title), {}, i + 1 < snapshot.detailGroups.size()};
            for (const auto& item : group.items) drawn.items.push_back({textOf(item.title), textOf(item.value)});
            card.groups.push_back(std::move(drawn));
        }
        m.details = std::move(card);
    }

    m.technical.header = {tr("Technical details"), tr("Data source, sign-in methods and what the adapter supports"),
                          DashboardSectionHeader::Prominence::secondary};
    // The expansion flag passes through unchanged; make never opens or closes the card itself.
    m.technical.isExpanded = isTechnicalInfoExpanded;
    // Sign-in methods and capabilities are joined with a translated separator, so an empty list
    // shows an empty value.
    m.technical.lines = {
        {tr("Data source"), std::string(displayName(snapshot.source))},
        {tr("Sign-in methods"), joinedDisplayNames(product.supportedAuthMethods, trc("list of names", ", "))},
        {tr("Capabilities"), joinedDisplayNames(product.capabilities, trc("list of names", ", "))},
    };
    return m;
}

}  // namespace tallywick
