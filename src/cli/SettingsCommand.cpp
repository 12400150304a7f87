/*
 * Implements `tallywick settings`. With no further word it prints the general settings tab from
 * GeneralSettingsModel, followed by the history, alerts, privacy, host and language sections. With
 * an action word it changes one preference and then prints the same tab again. Every settings
 * object is built over the one preferences store from the context, so a change written through one
 * is read back by showSettings. An invalid or missing value throws UsageError with a usage text
 * before anything is written, and a failed preferences write ends the command with 1 without
 * printing.
 */
#include <algorithm>
#include <ostream>

#include "cli/CommandContext.h"
#include "model/Translation.h"
#include "platform/JsonFilePreferences.h"
#include "presentation/TallywickGlass.h"
#include "settings/AppRefreshSettings.h"
#include "settings/KimiHostSettings.h"
#include "settings/LanguageSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/QuotaAlertSettings.h"
#include "settings/TelemetrySettings.h"
#include "settings/UsageHistorySettings.h"
#include "settings/ZhipuHostSettings.h"
#include "store/UsageHistory.h"
#include "ui/GeneralSettingsModel.h"

namespace tallywick::cli {

namespace {

// "Setting: value", as a settings line shows it.
std::string settingLine(const std::string& setting, const std::string& value) {
    // The placeholders are named, so a translation can put the value before the setting.
    return formatText(tr("{setting}: {value}"), {{"setting", setting}, {"value", value}});
}

std::string secondsText(long long seconds) {
    // The count picks the singular or plural form, e.g. 1 gives "1 second" and 300 gives "300
    // seconds".
    return formatText(trn("{count} second", "{count} seconds", static_cast<unsigned long>(seconds)),
                      {{"count", std::to_string(seconds)}});
}

// The "switch" context keeps these on/off words apart from other uses of the same words.
std::string onOff(bool on) { return on ? trc("switch", "on") : trc("switch", "off"); }

std::string sectionHeader(const DashboardSectionHeader& header, const Terminal& t) {
    return t.bold(header.title) + "  " + t.dim(header.caption) + "\n";
}

// The general settings tab, in the same words as the tray application's.
int showSettings(CommandContext& context, AppRefreshSettings& refresh, ProviderVisibilitySettings& visibility,
                 ProviderOrderSettings& order, TelemetrySettings& telemetry) {
    const auto& t = context.terminal();
    auto& out = context.out();
    // A one-shot process has refreshed nothing, so the tab's "last refresh" line is left out.
    auto m = GeneralSettingsModel::make(refresh, visibility, order, telemetry, std::nullopt);

    const auto& autoRefresh = m.autoRefresh;
    const auto& summary = autoRefresh.summary;
    out << sectionHeader(autoRefresh.header, t);
    out << "  " << settingLine(summary.title, summary.caption) << "  "
        << t.paint("[" + summary.badge.text + "]", summary.badge.tint) << "\n";
    std::vector<std::string> optionTitles;
    for (const auto& option : autoRefresh.options) optionTitles.push_back(option.title);
    // All option titles share one padded column, so the seconds that follow line up.
    const int optionColumn = columnWidth(9, optionTitles);
    for (const auto& option : autoRefresh.options) {
        // A tick marks the selected interval; the other rows get a space so they stay aligned.
        out << "  " << (option.isSelected ? t.paint("✓", TallywickGlass::brand) : " ") << " "
            << padRight(option.title, optionColumn) << secondsText(autorefresh::rawValue(option.interval));
        if (option.tag) out << "  " << t.dim("[" + *option.tag + "]");
        out << "\n";
    }

    const auto& products = m.productDisplay;
    out << "\n" << sectionHeader(products.header, t);
    out << "  " << settingLine(products.summary.title, products.summary.caption) << "  "
        << t.paint("[" + products.summary.badge.text + "]", products.summary.badge.tint) << "\n";
    std::vector<std::string> names;
    for (const auto& row : products.rows) names.push_back(row.displayName);
    const int nameColumn = columnWidth(22, names);
    // Rows are numbered from 1 in the model's order, so the numbers show the display order that
    // `order` changes.
    int position = 0;
    for (const auto& row : products.rows) {
        std::string name = padRight(row.displayName, nameColumn);
        // Padding the number to 4 keeps names aligned past "9." into two-digit positions.
        out << "  " << padRight(std::to_string(++position) + ".", 4) << t.paint(name, row.displayNameTint)
            << padRight(std::string(rawValue(row.product)), 20)
            << (row.isEnabled ? row.accessibilityValue : t.dim(row.accessibilityValue)) << "\n";
    }

    // The history and alert sections read the same preferences database.
    UsageHistorySettings historySettings(refresh.userDefaults());
    QuotaAlertSettings alertSettings(refresh.userDefaults());
    auto history = GeneralSettingsModel::historySection(historySettings.isRecordingEnabled());
    out << "\n" << sectionHeader(history.header, t);
    out << "  " << settingLine(history.switchTitle, onOff(history.isOn)) << "\n";
    out << "  " << t.dim(history.switchCaption) << "\n";
    out << "  "
        << t.dim(
               formatText(tr("Location: {path}"), {{"path", UsageHistory::defaultPath(ProcessEnvironment()).string()}}))
        << "\n";
    // The thresholds text is dimmed when the model reports them as not in effect.
    auto alerts = GeneralSettingsModel::alertSection(alertSettings.isEnabled(), alertSettings.thresholds());
    out << "\n" << sectionHeader(alerts.header, t);
    out << "  " << settingLine(alerts.switchTitle, onOff(alerts.isOn)) << "  "
        << (alerts.thresholdsEnabled ? alerts.thresholdsText : t.dim(alerts.thresholdsText)) << "\n";
    out << "  "
        << t.dim(
               tr("Desktop notifications come from the tray application; without a tray, use tallywick watch --notify"))
        << "\n";

    out << "\n" << sectionHeader(m.privacy.header, t);
    out << "  " << settingLine(m.privacy.switchTitle, onOff(m.privacy.isOn)) << "\n";
    out << "  " << t.dim(m.privacy.switchCaption) << "\n";

    // Which service a Zhipu key is sent to; the environment variable, when set, wins.
    const auto zhipuHost =
        ZhipuHostSettings::resolve(ProcessEnvironment(), refresh.userDefaults()->boolean(ZhipuHostSettings::key));
    out << "\n" << t.bold(tr("Zhipu / Z.ai")) << "\n";
    out << "  "
        << formatText(tr("API host: {host} ({source})"),
                      {{"host", ZhipuHostSettings::apiHost(zhipuHost.host)}, {"source", zhipuHost.source}})
        << "\n";
    if (zhipuHost.problem) out << "  " << *zhipuHost.problem << "\n";

    // Which service Kimi Code is asked; the environment variable, when set, wins (and a Kimi
    // Code login made on the international service goes there whatever the setting says).
    const auto kimiHost =
        KimiHostSettings::resolve(ProcessEnvironment(), refresh.userDefaults()->boolean(KimiHostSettings::key));
    out << "\n" << t.bold(tr("Kimi Code")) << "\n";
    out << "  "
        << formatText(tr("API host: {host} ({source})"), {{"host", kimiHost.apiHost()}, {"source", kimiHost.source}})
        << "\n";
    if (kimiHost.problem) out << "  " << *kimiHost.problem << "\n";

    // The language takes effect from the next start: texts are chosen once per process.
    const std::string language = LanguageSettings(refresh.userDefaults()).preference();
    out << "\n" << t.bold(trc("settings section", "Language")) << "\n";
    out << "  "
        << formatText(language == LanguageSettings::automatic
                          ? tr("Language of the texts: {language} (follows the system's LANGUAGE, LC_ALL, LANG)")
                          : tr("Language of the texts: {language}"),
                      {{"language", language}})
        << "\n";

    out << "\n"
        << t.dim(
               tr("Change: tallywick settings interval SECONDS | enable ID | disable ID | order ID… | telemetry on|off"
                  " | history on|off | alerts on|off|20,5 | zhipu-host open.bigmodel.cn|api.z.ai"
                  " | kimi-host api.kimi.com|api.kimi.ai | language auto|en|zh_CN"))
        << "\n";
    out << t.dim(formatText(tr("Preferences file: {path}"),
                            {{"path", JsonFilePreferences::defaultPath(ProcessEnvironment()).string()}}))
        << "\n";
    // Showing always succeeds as far as the exit code goes; write failures are left to the
    // caller's output handling.
    return 0;
}

AutoRefreshInterval parseInterval(const std::string& word) {
    std::vector<std::string> choices;
    for (auto v : autorefresh::allCases()) choices.push_back(std::to_string(autorefresh::rawValue(v)));
    // Non-empty, all digits and at most 7 of them, so stoll cannot overflow and "-5" or "30s"
    // never reach it. A plain number that fromRawValue does not map is rejected as well.
    bool digits = !word.empty() && word.size() < 8 && std::all_of(word.begin(), word.end(), ::isdigit);
    auto interval = digits ? autorefresh::fromRawValue(std::stoll(word)) : std::nullopt;
    if (!interval) {
        // The error lists the valid seconds, built from allCases so it follows the enum.
        throw UsageError(formatText(tr("invalid refresh interval “{value}”. Valid seconds: {choices}"),
                                    {{"value", word}, {"choices", listed(choices)}}));
    }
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
    // The first positional word is the command itself, so a single word means there is no action
    // to apply.
    if (words.size() == 1) return showSettings(context, refresh, visibility, order, telemetry);

    const std::string& action = words[1];
    std::vector<std::string> values(words.begin() + 2, words.end());
    // Throws unless exactly one value follows the action, e.g. "interval 60 120" or a bare
    // "interval".
    auto exactlyOne = [&] {
        if (values.size() != 1) {
            throw UsageError(
                formatText(tr("usage: tallywick settings {setting} takes one value"), {{"setting", action}}));
        }
        return values[0];
    };
    if (action == "interval") {
        refresh.setAutoRefreshInterval(parseInterval(exactlyOne()));
    } else if (action == "enable" || action == "disable") {
        // One branch serves both words; the action word alone decides the new flag.
        visibility.setEnabled(action == "enable", parseProductID(exactlyOne()));
    } else if (action == "order") {
        if (values.empty())
            throw UsageError(tr("usage: tallywick settings order ID… (the products to put first, in order)"));
        // Named products go first, in the given order, and a repeated name is rejected before
        // anything is written.
        std::vector<ProductID> first;
        for (const auto& v : values) {
            auto id = parseProductID(v);
            if (std::find(first.begin(), first.end(), id) != first.end()) {
                throw UsageError(formatText(tr("product “{id}” is given more than once"), {{"id", v}}));
            }
            first.push_back(id);
        }
        auto current = order.orderedProductIDs();
        // The rest keep their current relative order, e.g. current [a,b,c,d] with "order c a"
        // becomes [c,a,b,d].
        for (auto id : current) {
            if (std::find(first.begin(), first.end(), id) == first.end()) first.push_back(id);
        }
        order.replaceOrder(first);
    } else if (action == "telemetry") {
        auto value = exactlyOne();
        if (value != "on" && value != "off") {
            throw UsageError(formatText(tr("usage: {syntax}"), {{"syntax", "tallywick settings telemetry on|off"}}));
        }
        telemetry.setCollectionEnabled(value == "on");
    } else if (action == "history") {
        auto value = exactlyOne();
        if (value != "on" && value != "off") {
            throw UsageError(formatText(tr("usage: {syntax}"), {{"syntax", "tallywick settings history on|off"}}));
        }
        // History, alerts, host and language settings are built here over the same preferences,
        // just where they are needed.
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
            throw UsageError(formatText(tr("invalid alert setting “{value}”. Usage: tallywick settings alerts "
                                           "on|off|PERCENTAGES (1 to 99, e.g. 20,5)"),
                                        {{"value", value}}));
        }
    } else if (action == "zhipu-host") {
        // An empty result means the word is not one of the accepted hosts.
        auto host = ZhipuHostSettings::parse(exactlyOne());
        if (!host) {
            throw UsageError(
                tr("usage: tallywick settings zhipu-host open.bigmodel.cn|api.z.ai (api.z.ai for a key of "
                   "Z.ai's international service)"));
        }
        ZhipuHostSettings(defaults).setHost(*host);
    } else if (action == "kimi-host") {
        auto host = KimiHostSettings::parse(exactlyOne());
        if (!host) {
            throw UsageError(
                tr("usage: tallywick settings kimi-host api.kimi.com|api.kimi.ai (api.kimi.ai for an "
                   "account of Kimi's international service)"));
        }
        KimiHostSettings(defaults).setHost(*host);
    } else if (action == "language") {
        // A false return means the value was not accepted, so nothing is changed.
        if (!LanguageSettings(defaults).setPreference(exactlyOne())) {
            throw UsageError(tr("usage: tallywick settings language auto|en|zh_CN (auto follows the system)"));
        }
    } else {
        // Any other action word is an error that lists every accepted one.
        throw UsageError(
            formatText(tr("unknown setting “{setting}”. Available: {settings}"),
                       {{"setting", action},
                        {"settings", listed({"interval", "enable", "disable", "order", "telemetry", "history", "alerts",
                                             "zhipu-host", "kimi-host", "language"})}}));
    }
    // When this reports a failed preferences write, the command ends with 1 and skips the tab, so
    // a change that was not saved is not shown.
    if (context.reportPreferencesWriteError()) return 1;
    // The same settings objects are reused, so the tab reads the values just written.
    return showSettings(context, refresh, visibility, order, telemetry);
}

}  // namespace tallywick::cli
