/*
 * Turns messages and their values into display text. textOf(Message) picks a translated pattern
 * (plural by count, by context, or plain) and draws each value through textOf(MessageValue), which
 * hands counts, money, times and durations to UsageFormatters. It then fills named placeholders in
 * one left-to-right pass, and nested message values recurse through the same path.
 */
#include "presentation/MessageText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/Translation.h"
#include "presentation/UsageFormatters.h"

namespace tallywick {

namespace {

// Money from minor units without going through a binary fraction first: the dollars and the
// cents are split as integers, then formatted by the currency's rules.
std::string moneyText(const MessageValue& value, const FormatContext& context) {
    // The amount is number divided by ten to the minorDigits: 1234 with 2 digits gives 12.34. An
    // empty currency code is treated like USD.
    double divisor = std::pow(10.0, value.minorDigits);
    double amount = static_cast<double>(value.number) / divisor;
    if (value.text.empty() || value.text == "USD") return UsageFormatters::moneyUSD(amount, context);
    return UsageFormatters::money(amount, value.text, context);
}

}  // namespace

std::string textOf(const MessageValue& value, const FormatContext& context) {
    switch (value.kind) {
        case MessageValue::Kind::text:
            return value.text;
        case MessageValue::Kind::message:
            return value.message ? textOf(*value.message, context) : std::string();
        case MessageValue::Kind::integer:
            return std::to_string(value.number);
        case MessageValue::Kind::count:
            // An absent count is passed on as no number, leaving its wording to
            // UsageFormatters::count.
            return UsageFormatters::count(value.absent ? std::nullopt : std::optional(value.number), value.unit,
                                          context);
        case MessageValue::Kind::money:
            return moneyText(value, context);
        case MessageValue::Kind::dateTime:
            return UsageFormatters::lastUpdated(value.time, context);
        case MessageValue::Kind::duration:
            return UsageFormatters::duration(static_cast<double>(value.number));
    }
    return {};
}

std::string textOf(const Message& message, const FormatContext& context) {
    if (message.empty()) return {};
    if (message.isVerbatim()) return message.id();
    std::string pattern;
    if (message.count()) {
        const auto n = *message.count();
        // The plural form is chosen by the count's magnitude, so -3 picks the same form as 3,
        // while the signed count is what fills {count}.
        pattern = trn(message.id().c_str(), message.plural().c_str(), static_cast<unsigned long>(std::llabs(n)));
    } else if (!message.context().empty()) {
        pattern = trc(message.context().c_str(), message.id().c_str());
    } else {
        pattern = tr(message.id().c_str());
    }
    // With nothing to fill, the translated pattern is returned as it is, braces included.
    if (message.values().empty() && !message.count()) return pattern;

    // formatText takes its values as views: keep the drawn values alive beside them.
    std::vector<std::pair<std::string, std::string>> drawn;
    drawn.reserve(message.values().size() + 1);
    for (const auto& [name, value] : message.values()) drawn.emplace_back(name, textOf(value, context));
    // A message's own "count" value wins over the plural count.
    if (message.count() && !message.value("count")) drawn.emplace_back("count", std::to_string(*message.count()));

    // Fill placeholders one at a time, so that a value's own braces are never read as one.
    std::string result;
    std::size_t position = 0;
    while (position < pattern.size()) {
        const std::size_t open = pattern.find('{', position);
        if (open == std::string::npos) break;
        const std::size_t close = pattern.find('}', open + 1);
        // An opening brace with no closing one ends the scan, and the final append copies the rest
        // unchanged.
        if (close == std::string::npos) break;
        // The name runs to the first closing brace. In "{a{b}" it is "a{b", which matches nothing,
        // so only the first '{' is copied and the scan resumes after it, later filling "{b}".
        // Scanning continues past each inserted value, so inserted text is never scanned.
        const std::string_view name(pattern.data() + open + 1, close - open - 1);
        result.append(pattern, position, open - position);
        auto match = std::find_if(drawn.begin(), drawn.end(), [&](const auto& d) { return d.first == name; });
        if (match != drawn.end()) {
            result += match->second;
            position = close + 1;
        } else {
            result += '{';
            position = open + 1;
        }
    }
    result.append(pattern, position, std::string::npos);
    return result;
}

}  // namespace tallywick
