#include "ui/GeneralSettingsModel.h"

#include <algorithm>

#include "model/ProviderCatalog.h"
#include "model/Translation.h"
#include "presentation/TallywickGlass.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

using Prominence = DashboardSectionHeader::Prominence;
using Palette = TallywickGlass::StatusPalette;

GeneralSettingsModel::AutoRefreshSection autoRefreshSection(AutoRefreshInterval current,
                                                            std::optional<TimePoint> lastRefreshFinishedAt,
                                                            const FormatContext& context) {
    bool isOn = current != AutoRefreshInterval::disabled;
    Tint statusTint = isOn ? Tint(Palette::available) : Tint::secondary();
    std::string caption = autorefresh::statusCaption(current);

    GeneralSettingsModel::AutoRefreshSection section;
    section.header = {"自动刷新", "后台定时拉取全部产品用量。菜单栏与主窗口的手动刷新不受影响。", Prominence::primary};
    section.summary = {isOn ? "arrow.clockwise.circle.fill" : "pause.circle",
                       statusTint,
                       "后台自动刷新",
                       caption,
                       {isOn ? "已开启" : "已关闭", isOn ? "checkmark.circle.fill" : "minus.circle", statusTint},
                       std::string("后台自动刷新，") + (isOn ? "已开启" : "已关闭") + "，" + caption};

    auto option = [&](AutoRefreshInterval interval, double separatorInset) {
        GeneralSettingsModel::IntervalOption row;
        row.interval = interval;
        row.title = autorefresh::pickerTitle(interval);
        if (interval == autorefresh::defaultInterval) row.tag = "默认";
        row.isSelected = interval == current;
        row.separatorInsetBefore = separatorInset;
        row.accessibilityLabel = row.title;
        if (row.tag) row.accessibilityLabel += "，" + *row.tag;
        if (row.isSelected) row.accessibilityLabel += "，已选中";
        return row;
    };
    // "关闭" comes last, set off from the intervals by a full-width hairline.
    bool first = true;
    for (auto interval : autorefresh::enabledIntervals()) {
        section.options.push_back(option(interval, first ? 0 : 14));
        first = false;
    }
    section.options.push_back(option(AutoRefreshInterval::disabled, 0));
    section.lastRefreshText = "上次刷新 " + UsageFormatters::lastUpdated(lastRefreshFinishedAt, context);
    return section;
}

GeneralSettingsModel::ProductDisplaySection productDisplaySection(const std::set<ProductID>& disabled,
                                                                  const std::vector<ProductID>& order) {
    auto isEnabled = [&](ProductID id) { return disabled.count(id) == 0; };
    int enabledCount = static_cast<int>(std::count_if(order.begin(), order.end(), isEnabled));
    std::string total = std::to_string(ProviderCatalog::defaultProducts().size());
    std::string count = std::to_string(enabledCount);

    GeneralSettingsModel::ProductDisplaySection section;
    section.header = {"产品显示", "拖拽调整顺序；关闭的产品不会出现在主窗口与菜单栏，也不会参与刷新。",
                      Prominence::primary};
    section.enabledCount = enabledCount;
    section.summary = {"square.grid.2x2",
                       Tint::primary(),
                       "已启用产品",
                       "当前 " + count + " / " + total + " 个产品参与监控",
                       {count + " 个", "checkmark.circle.fill",
                        enabledCount < 1 ? Tint::secondary() : Tint(Palette::available)},
                       "已启用 " + count + " 个产品，共 " + total + " 个"};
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
        row.accessibilityLabel = product.displayName + "，" + (enabled ? "已启用" : "已关闭");
        row.accessibilityValue = enabled ? "开启" : "关闭";
        section.rows.push_back(row);
    }
    section.listHeight = GeneralSettingsModel::rowHeight * static_cast<double>(order.size());
    return section;
}

}  // namespace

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
    m.privacy = {{"隐私", "匿名使用统计与崩溃报告用于改进应用，不包含任何凭据或个人数据。", Prominence::primary},
                 "匿名使用统计与崩溃报告",
                 "关闭后不再上报分析事件与崩溃数据。",
                 isCollectionEnabled};
    return m;
}

GeneralSettingsModel GeneralSettingsModel::make(const AppRefreshSettings& refresh,
                                                const ProviderVisibilitySettings& visibility,
                                                const ProviderOrderSettings& order, const TelemetrySettings& telemetry,
                                                std::optional<TimePoint> lastRefreshFinishedAt,
                                                const FormatContext& context) {
    return make(refresh.autoRefreshInterval(), visibility.disabledProductIDs(), order.orderedProductIDs(),
                telemetry.isCollectionEnabled(), lastRefreshFinishedAt, context);
}

GeneralSettingsModel GeneralSettingsModel::make(UsageDashboardStore& store, const FormatContext& context) {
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
    LanguageSection section{{tr("Language"), tr("The language of the texts: the system's, or one of your choice."),
                             Prominence::primary},
                            {},
                            tr("A change applies from the next start of the program.")};
    // The two languages are named in their own words, so each can be found whatever is shown.
    const std::pair<const char*, std::string> options[] = {
        {"auto", trc("language", "Follow the system")}, {"en", "English"}, {"zh_CN", "简体中文"}};
    for (const auto& [value, title] : options) section.options.push_back({value, title, preference == value});
    return section;
}

GeneralSettingsModel::HistorySection GeneralSettingsModel::historySection(bool isRecordingEnabled) {
    return {{"用量历史", "记录每次刷新的额度，用于节奏预测与历史图表。", Prominence::primary},
            "记录用量历史",
            "历史只保存在这台电脑上，保留 90 天；关闭后不再记录，已有记录保留。",
            isRecordingEnabled};
}

GeneralSettingsModel::AlertSection GeneralSettingsModel::alertSection(bool isEnabled,
                                                                      const std::vector<int>& thresholds) {
    auto title = [](const std::vector<int>& values) {
        return "剩余 " + QuotaAlertSettings::thresholdsText(values) + " 时提醒";
    };
    AlertSection section;
    section.header = {"额度提醒", "额度快用完、已用完和重置后恢复时发送桌面通知，每个重置周期只提醒一次。",
                      Prominence::primary};
    section.switchTitle = "额度提醒";
    section.switchCaption = "用完时的通知会一直显示，直到你关闭它。";
    section.isOn = isEnabled;
    section.thresholdsEnabled = isEnabled;
    section.thresholdsText = title(thresholds);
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
    order.replaceOrder(movedProductOrder(order.orderedProductIDs(), sources, destination));
}

std::vector<ProductID> movedProductOrder(const std::vector<ProductID>& order, const std::vector<std::size_t>& sources,
                                         std::size_t destination) {
    std::vector<std::size_t> picked;
    for (auto index : sources) {
        if (index < order.size()) picked.push_back(index);
    }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    destination = std::min(destination, order.size());

    std::vector<ProductID> moving;
    std::vector<ProductID> staying;
    for (std::size_t i = 0; i < order.size(); ++i) {
        bool isPicked = std::binary_search(picked.begin(), picked.end(), i);
        (isPicked ? moving : staying).push_back(order[i]);
    }
    // Positions count from before the move, so the rows taken out above the destination
    // shift it up.
    auto above = static_cast<std::size_t>(
        std::count_if(picked.begin(), picked.end(), [&](std::size_t i) { return i < destination; }));
    staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(destination - above), moving.begin(), moving.end());
    return staying;
}

}  // namespace tallywick
