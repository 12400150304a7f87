#include <algorithm>
#include <ostream>

#include "cli/CommandContext.h"
#include "platform/JsonFilePreferences.h"
#include "settings/AppRefreshSettings.h"
#include "settings/LanguageSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/QuotaAlertSettings.h"
#include "settings/UsageHistorySettings.h"
#include "settings/ZhipuHostSettings.h"
#include "store/UsageHistory.h"
#include "settings/TelemetrySettings.h"
#include "ui/GeneralSettingsModel.h"
#include "presentation/TallywickGlass.h"

namespace tallywick::cli {

namespace {

std::string sectionHeader(const DashboardSectionHeader& header, const Terminal& t) {
    return t.bold(header.title) + "  " + t.dim(header.caption) + "\n";
}

// The general settings tab, in the same words as the tray application's.
int showSettings(CommandContext& context, AppRefreshSettings& refresh, ProviderVisibilitySettings& visibility,
                 ProviderOrderSettings& order, TelemetrySettings& telemetry) {
    const auto& t = context.terminal();
    auto& out = context.out();
    // A one-shot process has refreshed nothing, so the tab's "上次刷新" line is left out.
    auto m = GeneralSettingsModel::make(refresh, visibility, order, telemetry, std::nullopt);

    const auto& autoRefresh = m.autoRefresh;
    const auto& summary = autoRefresh.summary;
    out << sectionHeader(autoRefresh.header, t);
    out << "  " << summary.title << "：" << summary.caption << "  "
        << t.paint("[" + summary.badge.text + "]", summary.badge.tint) << "\n";
    for (const auto& option : autoRefresh.options) {
        out << "  " << (option.isSelected ? t.paint("✓", TallywickGlass::brand) : " ") << " "
            << padRight(option.title, 9) << std::to_string(autorefresh::rawValue(option.interval)) << " 秒";
        if (option.tag) out << "  " << t.dim("[" + *option.tag + "]");
        out << "\n";
    }

    const auto& products = m.productDisplay;
    out << "\n" << sectionHeader(products.header, t);
    out << "  " << products.summary.title << "：" << products.summary.caption << "  "
        << t.paint("[" + products.summary.badge.text + "]", products.summary.badge.tint) << "\n";
    int position = 0;
    for (const auto& row : products.rows) {
        std::string name = padRight(row.displayName, 22);
        out << "  " << padRight(std::to_string(++position) + ".", 4) << t.paint(name, row.displayNameTint)
            << padRight(std::string(rawValue(row.product)), 20)
            << (row.isEnabled ? row.accessibilityValue : t.dim(row.accessibilityValue)) << "\n";
    }

    // The history and alert sections read the same preferences database.
    UsageHistorySettings historySettings(refresh.userDefaults());
    QuotaAlertSettings alertSettings(refresh.userDefaults());
    auto history = GeneralSettingsModel::historySection(historySettings.isRecordingEnabled());
    out << "\n" << sectionHeader(history.header, t);
    out << "  " << history.switchTitle << "：" << (history.isOn ? "开启" : "关闭") << "\n";
    out << "  " << t.dim(history.switchCaption) << "\n";
    out << "  " << t.dim("位置：" + UsageHistory::defaultPath(ProcessEnvironment()).string()) << "\n";
    auto alerts = GeneralSettingsModel::alertSection(alertSettings.isEnabled(), alertSettings.thresholds());
    out << "\n" << sectionHeader(alerts.header, t);
    out << "  " << alerts.switchTitle << "：" << (alerts.isOn ? "开启" : "关闭") << "  "
        << (alerts.thresholdsEnabled ? alerts.thresholdsText : t.dim(alerts.thresholdsText)) << "\n";
    out << "  " << t.dim("桌面通知由托盘应用发出；没有托盘时可用 tallywick watch --notify") << "\n";

    out << "\n" << sectionHeader(m.privacy.header, t);
    out << "  " << m.privacy.switchTitle << "：" << (m.privacy.isOn ? "开启" : "关闭") << "\n";
    out << "  " << t.dim(m.privacy.switchCaption) << "\n";

    // Which service a Zhipu key is sent to; the environment variable, when set, wins.
    const auto zhipuHost =
        ZhipuHostSettings::resolve(ProcessEnvironment(), refresh.userDefaults()->boolean(ZhipuHostSettings::key));
    out << "\n" << t.bold("智谱 / Z.ai") << "\n";
    out << "  接口主机：" << ZhipuHostSettings::apiHost(zhipuHost.host) << "（" << zhipuHost.source << "）\n";
    if (zhipuHost.problem) out << "  " << *zhipuHost.problem << "\n";

    // The language takes effect from the next start: texts are chosen once per process.
    const std::string language = LanguageSettings(refresh.userDefaults()).preference();
    out << "\n" << t.bold("语言") << "\n";
    out << "  界面语言：" << language
        << (language == LanguageSettings::automatic ? "（跟随系统的 LANGUAGE、LC_ALL、LANG）" : "") << "\n";

    out << "\n"
        << t.dim("更改：tallywick settings interval 秒数 | enable ID | disable ID | order ID… | telemetry on|off"
                 " | history on|off | alerts on|off|20,5 | zhipu-host open.bigmodel.cn|api.z.ai"
                 " | language auto|en|zh_CN")
        << "\n";
    out << t.dim("偏好设置文件：" + JsonFilePreferences::defaultPath(ProcessEnvironment()).string()) << "\n";
    return 0;
}

AutoRefreshInterval parseInterval(const std::string& word) {
    std::string choices;
    for (auto v : autorefresh::allCases()) choices += (choices.empty() ? "" : "、") + std::to_string(autorefresh::rawValue(v));
    bool digits = !word.empty() && word.size() < 8 && std::all_of(word.begin(), word.end(), ::isdigit);
    auto interval = digits ? autorefresh::fromRawValue(std::stoll(word)) : std::nullopt;
    if (!interval) throw UsageError("无效的刷新间隔“" + word + "”。可选的秒数：" + choices);
    return *interval;
}

}  // namespace

int runSettings(CommandContext& context) {
    const auto& words = context.arguments().positional;
    auto defaults = context.preferences();
    AppRefreshSettings refresh(defaults);
    ProviderVisibilitySettings visibility(defaults);
    ProviderOrderSettings order(defaults);
    TelemetrySettings telemetry(defaults);
    if (words.size() == 1) return showSettings(context, refresh, visibility, order, telemetry);

    const std::string& action = words[1];
    std::vector<std::string> values(words.begin() + 2, words.end());
    auto exactlyOne = [&] {
        if (values.size() != 1) throw UsageError("用法：tallywick settings " + action + " 需要一个值");
        return values[0];
    };
    if (action == "interval") {
        refresh.setAutoRefreshInterval(parseInterval(exactlyOne()));
    } else if (action == "enable" || action == "disable") {
        visibility.setEnabled(action == "enable", parseProductID(exactlyOne()));
    } else if (action == "order") {
        if (values.empty()) throw UsageError("用法：tallywick settings order ID…（要排在最前的产品，依次列出）");
        std::vector<ProductID> first;
        for (const auto& v : values) {
            auto id = parseProductID(v);
            if (std::find(first.begin(), first.end(), id) != first.end()) {
                throw UsageError("产品“" + v + "”重复出现");
            }
            first.push_back(id);
        }
        auto current = order.orderedProductIDs();
        for (auto id : current) {
            if (std::find(first.begin(), first.end(), id) == first.end()) first.push_back(id);
        }
        order.replaceOrder(first);
    } else if (action == "telemetry") {
        auto value = exactlyOne();
        if (value != "on" && value != "off") throw UsageError("用法：tallywick settings telemetry on|off");
        telemetry.setCollectionEnabled(value == "on");
    } else if (action == "history") {
        auto value = exactlyOne();
        if (value != "on" && value != "off") throw UsageError("用法：tallywick settings history on|off");
        UsageHistorySettings(defaults).setRecordingEnabled(value == "on");
    } else if (action == "alerts") {
        auto value = exactlyOne();
        QuotaAlertSettings alerts(defaults);
        if (value == "on" || value == "off") {
            alerts.setEnabled(value == "on");
        } else if (auto thresholds = QuotaAlertSettings::parseThresholds(value)) {
            // Choosing thresholds means wanting the alerts.
            alerts.setThresholds(*thresholds);
            alerts.setEnabled(true);
        } else {
            throw UsageError("无效的提醒设置“" + value +
                             "”。用法：tallywick settings alerts on|off|百分比列表（1 到 99，例如 20,5）");
        }
    } else if (action == "zhipu-host") {
        auto host = ZhipuHostSettings::parse(exactlyOne());
        if (!host) throw UsageError("用法：tallywick settings zhipu-host open.bigmodel.cn|api.z.ai（Z.ai 国际版的 Key 选 api.z.ai）");
        ZhipuHostSettings(defaults).setHost(*host);
    } else if (action == "language") {
        if (!LanguageSettings(defaults).setPreference(exactlyOne())) {
            throw UsageError("用法：tallywick settings language auto|en|zh_CN（auto 跟随系统）");
        }
    } else {
        throw UsageError("未知的设置项“" + action +
                         "”。可用：interval、enable、disable、order、telemetry、history、alerts、zhipu-host、language");
    }
    if (context.reportPreferencesWriteError()) return 1;
    return showSettings(context, refresh, visibility, order, telemetry);
}

}  // namespace tallywick::cli
