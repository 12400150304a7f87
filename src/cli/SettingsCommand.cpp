#include <algorithm>
#include <ostream>

#include "cli/CommandContext.h"
#include "model/ProviderCatalog.h"
#include "platform/JsonFilePreferences.h"
#include "settings/AppRefreshSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/TelemetrySettings.h"

namespace tallywick::cli {

namespace {

int showSettings(CommandContext& context, AppRefreshSettings& refresh, ProviderVisibilitySettings& visibility,
                 ProviderOrderSettings& order, TelemetrySettings& telemetry) {
    const auto& t = context.terminal();
    auto interval = refresh.autoRefreshInterval();
    context.out() << "自动刷新：" << autorefresh::displayName(interval) << "（" << autorefresh::statusCaption(interval)
                  << "）\n";
    context.out() << "产品（按显示顺序）：\n";
    int position = 0;
    for (auto id : order.orderedProductIDs()) {
        const auto& product = ProviderCatalog::product(id);
        context.out() << "  " << ++position << ". " << padRight(product.displayName, 22)
                      << padRight(std::string(rawValue(id)), 20)
                      << (visibility.isEnabled(id) ? "显示" : t.dim("已隐藏")) << "\n";
    }
    context.out() << "匿名统计：" << (telemetry.isCollectionEnabled() ? "开启" : "关闭") << "\n";
    context.out() << t.dim("偏好设置文件：" + JsonFilePreferences::defaultPath(ProcessEnvironment()).string()) << "\n";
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
    } else {
        throw UsageError("未知的设置项“" + action + "”。可用：interval、enable、disable、order、telemetry");
    }
    if (context.reportPreferencesWriteError()) return 1;
    return showSettings(context, refresh, visibility, order, telemetry);
}

}  // namespace tallywick::cli
