/*
 * Reads and writes the quota alert switch and thresholds straight through UserDefaults, keeping no
 * copy, and converts between threshold lists and the text a user types or sees. Every stored or
 * parsed list goes through normalized, so it lies in 1…99, largest first. The setters notify
 * observers only on a real change, but they also write when nothing was stored yet.
 */
#include "settings/QuotaAlertSettings.h"

#include <algorithm>
#include <functional>

#include "model/TallywickError.h"
#include "model/Translation.h"

namespace tallywick {

namespace {

// Largest first, repeats removed; none when a value is outside 1…99 or nothing is left.
std::optional<std::vector<int>> normalized(std::vector<int> values) {
    if (values.empty()) return std::nullopt;
    for (int value : values) {
        if (value < 1 || value > 99) return std::nullopt;
    }
    std::sort(values.begin(), values.end(), std::greater<>());
    // Sorting first puts repeats next to each other, which std::unique needs: {5, 20, 5} becomes
    // {20, 5}.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::optional<int> parsePercent(std::string text) {
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && (text.back() == ' ' || text.back() == '%')) text.pop_back();
    // Trailing "%" and spaces are already gone, so "20 %" reads 20; more than two digits is
    // refused, and "0" passes here but normalized rejects it.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

const std::vector<int>& QuotaAlertSettings::defaultThresholds() {
    static const std::vector<int> values{20, 5};
    return values;
}

QuotaAlertSettings::QuotaAlertSettings(std::shared_ptr<UserDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {}

bool QuotaAlertSettings::isEnabled() const { return userDefaults_->boolean(enabledKey).value_or(true); }

void QuotaAlertSettings::setEnabled(bool enabled) {
    bool changed = isEnabled() != enabled;
    // Choosing the current value still writes it when nothing was stored, making the default
    // explicit, but only a change notifies.
    if (!changed && userDefaults_->contains(enabledKey)) return;
    userDefaults_->setBoolean(enabledKey, enabled);
    if (changed) observers_.notify();
}

std::vector<int> QuotaAlertSettings::thresholds() const {
    auto stored = userDefaults_->stringList(thresholdsKey);
    if (!stored) return defaultThresholds();
    std::vector<int> values;
    for (const auto& item : *stored) {
        auto value = parsePercent(item);
        // One unreadable item discards the whole stored list in favour of the defaults.
        if (!value) return defaultThresholds();
        values.push_back(*value);
    }
    auto result = normalized(values);
    return result ? *result : defaultThresholds();
}

void QuotaAlertSettings::setThresholds(std::vector<int> thresholds) {
    auto values = normalized(std::move(thresholds));
    if (!values) throw TallywickError(tr("Alert thresholds are percentages from 1 to 99, for example 20,5"));
    // Compared with what thresholds() reads, defaults included, so setting {20, 5} with no stored
    // list writes it without notifying.
    bool changed = *values != this->thresholds();
    if (!changed && userDefaults_->contains(thresholdsKey)) return;
    std::vector<std::string> stored;
    for (int value : *values) stored.push_back(std::to_string(value));
    userDefaults_->setStringList(thresholdsKey, stored);
    if (changed) observers_.notify();
}

std::optional<std::vector<int>> QuotaAlertSettings::parseThresholds(const std::string& input) {
    // A full-width comma is what a Chinese keyboard gives; it separates like ",".
    std::string text = input;
    // The full-width comma is three bytes in UTF-8 and is replaced whole by one ASCII comma; the
    // search resumes where that comma was put.
    for (auto at = text.find("，"); at != std::string::npos; at = text.find("，", at)) text.replace(at, 3, ",");
    std::vector<int> values;
    std::size_t start = 0;
    while (true) {
        auto comma = text.find(',', start);
        // Every item between commas must parse, so "20,,5" or a trailing comma gives none.
        auto value = parsePercent(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!value) return std::nullopt;
        values.push_back(*value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return normalized(values);
}

std::string QuotaAlertSettings::thresholdsText(const std::vector<int>& thresholds) {
    std::string text;
    for (int value : thresholds) {
        // The separator is translated, so the joined text follows the chosen language.
        if (!text.empty()) text += trc("list of names", ", ");
        text += std::to_string(value) + "%";
    }
    return text;
}

}  // namespace tallywick
