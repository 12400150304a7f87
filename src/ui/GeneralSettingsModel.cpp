/*
 * Builds the general settings tab from preference values. Helper functions each fill one section
 * (auto refresh, product display, history, alerts, language), and make() assembles them together
 * with the privacy section. The value overload fills history, language and alerts with defaults,
 * and the settings-object overload only reads values out and forwards them. The store overload
 * then rebuilds those three sections from the preferences database behind the refresh settings.
 * The actions write preference objects directly, and moveProducts pairs the stored order with
 * movedProductOrder, the index arithmetic behind drag and drop.
 */
#include "ui/GeneralSettingsModel.h"

#include <algorithm>

#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"
#include "providers/ProviderCatalog.h"
#include "ui/SpokenText.h"

namespace tallywick {

namespace {

using Prominence = DashboardSectionHeader::Prominence;
using Palette = TallywickGlass::StatusPalette;

// The summary row's icon, tint, badge and accessibility label all switch on whether the interval
// is disabled. When on, the tint is the status palette's available colour; when off, it is
// secondary. The status caption appears both as the visible caption and inside the spoken label.
GeneralSettingsModel::AutoRefreshSection autoRefreshSection(AutoRefreshInterval current,
                                                            std::optional<TimePoint> lastRefreshFinishedAt,
                                                            const FormatContext& context) {
    bool isOn = current != AutoRefreshInterval::disabled;
    Tint statusTint = isOn ? Tint(Palette::available) : Tint::secondary();
    std::string caption = autorefresh::statusCaption(current);

    GeneralSettingsModel::AutoRefreshSection section;
    section.header = {tr("Auto refresh"),
                      tr("Fetches every product's usage on a timer in the background. Refreshing by hand from the "
                         "panel or the main window is not affected."),
                      Prominence::primary};
    section.summary = {isOn ? "arrow.clockwise.circle.fill" : "pause.circle",
                       statusTint,
                       tr("Refresh in the background"),
                       caption,
                       {isOn ? trc("auto refresh", "On") : trc("auto refresh", "Off"),
                        isOn ? "checkmark.circle.fill" : "minus.circle", statusTint},
                       formatText(isOn ? tr("Refresh in the background, on, {caption}")
                                       : tr("Refresh in the background, off, {caption}"),
                                  {{"caption", caption}})};

    // Builds one interval row. The accessibility label starts as the title and gains the tag, then
    // the selected state, through spokenPair. A selected default interval therefore reads as
    // title, tag, selected, in that order.
    auto option = [&](AutoRefreshInterval interval, double separatorInset) {
        GeneralSettingsModel::IntervalOption row;
        row.interval = interval;
        row.title = autorefresh::pickerTitle(interval);
        if (interval == autorefresh::defaultInterval) row.tag = trc("refresh interval", "Default");
        row.isSelected = interval == current;
        row.separatorInsetBefore = separatorInset;
        row.accessibilityLabel = row.title;
        if (row.tag) row.accessibilityLabel = spokenPair(row.accessibilityLabel, *row.tag);
        if (row.isSelected) row.accessibilityLabel = spokenPair(row.accessibilityLabel, tr("selected"));
        return row;
    };
    // "Off" comes last, set off from the intervals by a full-width hairline.
    bool first = true;
    // The first enabled interval gets a 0 inset and each later one gets 14. With four enabled
    // intervals the insets are 0, 14, 14, 14, and the Off row below adds a final 0.
    for (auto interval : autorefresh::enabledIntervals()) {
        section.options.push_back(option(interval, first ? 0 : 14));
        first = false;
    }
    section.options.push_back(option(AutoRefreshInterval::disabled, 0));
    // lastUpdated formats the optional finish time with the given context, and the result fills
    // the time placeholder of the translated template.
    section.lastRefreshText = formatText(tr("Last refresh: {time}"),
                                         {{"time", UsageFormatters::lastUpdated(lastRefreshFinishedAt, context)}});
    return section;
}

GeneralSettingsModel::ProductDisplaySection productDisplaySection(const std::set<ProductID>& disabled,
                                                                  const std::vector<ProductID>& order) {
    auto isEnabled = [&](ProductID id) { return disabled.count(id) == 0; };
    // enabledCount counts only IDs that are in order and not in disabled, so a disabled ID missing
    // from order changes nothing. The total comes from the catalog's default products, not from
    // order. With 10 catalog products and 3 of the 10 ordered ones disabled, the caption reads 7
    // of 10.
    int enabledCount = static_cast<int>(std::count_if(order.begin(), order.end(), isEnabled));
    const auto totalCount = ProviderCatalog::defaultProducts().size();
    std::string total = std::to_string(totalCount);
    std::string count = std::to_string(enabledCount);

    GeneralSettingsModel::ProductDisplaySection section;
    section.header = {tr("Products shown"),
                      tr("Drag to reorder; products switched off do not appear in the main window or the panel, "
                         "and are not refreshed."),
                      Prominence::primary};
    section.enabledCount = enabledCount;
    // The caption and accessibility label take their plural form from the total, and the badge
    // takes its form from the enabled count. The badge turns secondary when no product is enabled.
    section.summary = {
        "square.grid.2x2",
        Tint::primary(),
        tr("Enabled products"),
        formatText(trn("{count} of {total} product monitored", "{count} of {total} products monitored", totalCount),
                   {{"count", count}, {"total", total}}),
        {formatText(trn("{count} product", "{count} products", static_cast<unsigned long>(enabledCount)),
                    {{"count", count}}),
         "checkmark.circle.fill", enabledCount < 1 ? Tint::secondary() : Tint(Palette::available)},
        formatText(trn("{count} of {total} product enabled", "{count} of {total} products enabled", totalCount),
                   {{"count", count}, {"total", total}})};
    // Rows follow order exactly, disabled products included. A disabled row dims its icon to 0.55
    // opacity and draws the icon and name in secondary.
    for (auto id : order) {
        const auto& product = ProviderCatalog::product(id);
        bool enabled = isEnabled(id);
        GeneralSettingsModel::ProductRow row;
        row.product = id;
        row.icon = {product, 30, Font::system(15, FontWeight::medium),
                    enabled ? Tint(TallywickGlass::brand) : Tint::secondary()};
        row.iconOpacity = enabled ? 1.0 : 0.55;
        row.displayName = product.displayName;
        row.displayNameTint = enabled ? Tint::primary() : Tint::secondary();
        row.vendorName = product.vendorName;
        row.isEnabled = enabled;
        row.accessibilityLabel = formatText(enabled ? tr("{product}, enabled") : tr("{product}, disabled"),
                                            {{"product", product.displayName}});
        row.accessibilityValue = enabled ? trc("switch", "On") : trc("switch", "Off");
        section.rows.push_back(row);
    }
    // Each row adds a fixed height: eight rows give 62 × 8 = 496 points.
    section.listHeight = GeneralSettingsModel::rowHeight * static_cast<double>(order.size());
    return section;
}

}  // namespace

// History, language and alerts get fixed defaults here: recording on, automatic language and the
// default thresholds. Only the store overload replaces them with stored values.
GeneralSettingsModel GeneralSettingsModel::make(AutoRefreshInterval interval,
                                                const std::set<ProductID>& disabledProductIDs,
                                                const std::vector<ProductID>& orderedProductIDs,
                                                bool isCollectionEnabled,
                                                std::optional<TimePoint> lastRefreshFinishedAt,
                                                const FormatContext& context) {
    GeneralSettingsModel m;
    m.autoRefresh = autoRefreshSection(interval, lastRefreshFinishedAt, context);
    m.productDisplay = productDisplaySection(disabledProductIDs, orderedProductIDs);
    m.history = historySection(true);
    m.language = languageSection(LanguageSettings::automatic);
    m.alerts = alertSection(true, QuotaAlertSettings::defaultThresholds());
    m.privacy = {{tr("Privacy"),
                  tr("Anonymous usage statistics and crash reports help improve the app and never contain "
                     "credentials or personal data."),
                  Prominence::primary},
                 tr("Anonymous usage statistics and crash reports"),
                 tr("When off, no analytics events or crash data are sent."),
                 isCollectionEnabled};
    return m;
}

GeneralSettingsModel GeneralSettingsModel::make(const AppRefreshSettings& refresh,
                                                const ProviderVisibilitySettings& visibility,
                                                const ProviderOrderSettings& order, const TelemetrySettings& telemetry,
                                                std::optional<TimePoint> lastRefreshFinishedAt,
                                                const FormatContext& context) {
    // Each setting is read once and passed on. The resulting model is plain data and does not
    // follow later changes to the settings objects.
    return make(refresh.autoRefreshInterval(), visibility.disabledProductIDs(), order.orderedProductIDs(),
                telemetry.isCollectionEnabled(), lastRefreshFinishedAt, context);
}

GeneralSettingsModel GeneralSettingsModel::make(UsageDashboardStore& store, const FormatContext& context) {
    // Calls the settings overload first, then overwrites the history, alerts and language
    // sections, which that overload leaves at their defaults.
    auto m = make(store.refreshSettings(), store.providerVisibility(), store.providerOrder(), store.telemetrySettings(),
                  store.lastRefreshFinishedAt(), context);
    // Both preferences read through to the preferences database, so these views agree with
    // the ones the store's recorder uses.
    const auto& defaults = store.refreshSettings().userDefaults();
    UsageHistorySettings history(defaults);
    QuotaAlertSettings alerts(defaults);
    m.history = historySection(history.isRecordingEnabled());
    m.alerts = alertSection(alerts.isEnabled(), alerts.thresholds());
    m.language = languageSection(LanguageSettings(defaults).preference());
    return m;
}

GeneralSettingsModel::LanguageSection GeneralSettingsModel::languageSection(const std::string& preference) {
    LanguageSection section{
        {tr("Language"), tr("The language of the texts: the system's, or one of your choice."), Prominence::primary},
        {},
        tr("A change applies from the next start of the program.")};
    // The two languages are named in their own words, so each can be found whatever is shown.
    const std::pair<const char*, std::string> options[] = {
        {"auto", trc("language", "Follow the system")}, {"en", "English"}, {"zh_CN", "简体中文"}};
    // Selection is an exact string match against "auto", "en" or "zh_CN". A preference that
    // matches none of them leaves every option unselected.
    for (const auto& [value, title] : options) section.options.push_back({value, title, preference == value});
    return section;
}

GeneralSettingsModel::HistorySection GeneralSettingsModel::historySection(bool isRecordingEnabled) {
    return {
        {tr("Usage history"), tr("Records the quotas at every refresh, for the pace forecast and the history chart."),
         Prominence::primary},
        tr("Record usage history"),
        tr("The history stays on this computer only and is kept for 90 days; when off, nothing new is recorded "
           "and what is there stays."),
        isRecordingEnabled};
}

GeneralSettingsModel::AlertSection GeneralSettingsModel::alertSection(bool isEnabled,
                                                                      const std::vector<int>& thresholds) {
    // title joins the values with the translated list separator and gives each a percent sign, so
    // {20, 5} reads 20%, 5% where the separator is a comma. The result fills the thresholds
    // placeholder.
    auto title = [](const std::vector<int>& values) {
        std::string thresholds;
        for (int value : values) {
            if (!thresholds.empty()) thresholds += trc("list of names", ", ");
            thresholds += std::to_string(value) + "%";
        }
        return formatText(tr("Alert at {thresholds} left"), {{"thresholds", thresholds}});
    };
    AlertSection section;
    section.header = {tr("Quota alerts"),
                      tr("Sends a desktop notification when a quota is nearly used up, used up, or back after a "
                         "reset; once per reset period."),
                      Prominence::primary};
    section.switchTitle = tr("Quota alerts");
    section.switchCaption = tr("The used-up notification stays until you close it.");
    section.isOn = isEnabled;
    // The threshold list is enabled exactly when the switch is on, so it dims while alerts are
    // off.
    section.thresholdsEnabled = isEnabled;
    section.thresholdsText = title(thresholds);
    // Presets match only by exact vector equality, order included, so {5, 20} selects none of
    // them. In that case the current list is appended as one more selected option. Because the
    // presets are distinct, exactly one option ends up selected.
    const std::vector<std::vector<int>> presets = {{20, 5}, {30, 10}, {50, 20, 5}, {10}};
    bool matched = false;
    for (const auto& preset : presets) {
        bool selected = preset == thresholds;
        matched = matched || selected;
        section.thresholdOptions.push_back({preset, title(preset), selected});
    }
    if (!matched) section.thresholdOptions.push_back({thresholds, title(thresholds), true});
    return section;
}

void GeneralSettingsModel::moveProducts(ProviderOrderSettings& order, const std::vector<std::size_t>& sources,
                                        std::size_t destination) {
    // Reads the current order, computes the new one and writes it back whole in a single
    // replaceOrder call.
    order.replaceOrder(movedProductOrder(order.orderedProductIDs(), sources, destination));
}

std::vector<ProductID> movedProductOrder(const std::vector<ProductID>& order, const std::vector<std::size_t>& sources,
                                         std::size_t destination) {
    std::vector<std::size_t> picked;
    for (auto index : sources) {
        if (index < order.size()) picked.push_back(index);
    }
    // Sorting and deduplicating let binary_search test membership below. Clamping the destination
    // makes a destination past the end mean the end.
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    destination = std::min(destination, order.size());

    std::vector<ProductID> moving;
    std::vector<ProductID> staying;
    // Each row goes to moving or to staying in its original sequence, so the moved rows keep their
    // relative order.
    for (std::size_t i = 0; i < order.size(); ++i) {
        bool isPicked = std::binary_search(picked.begin(), picked.end(), i);
        (isPicked ? moving : staying).push_back(order[i]);
    }
    // Positions count from before the move, so the rows taken out above the destination
    // shift it up.
    auto above = static_cast<std::size_t>(
        std::count_if(picked.begin(), picked.end(), [&](std::size_t i) { return i < destination; }));
    // Example: order A B C D E, sources {1, 3}, destination 4. Moving is B D and staying is A C E.
    // Both picked rows lie above 4, so above is 2, and B D go in at index 2, giving A C B D E, in
    // front of E as asked. destination - above cannot underflow, because above counts distinct
    // positions below destination.
    staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(destination - above), moving.begin(), moving.end());
    return staying;
}

}  // namespace tallywick
