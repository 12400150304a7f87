#include "providers/claude_code/ClaudeCodeDetailValue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>

#include "presentation/UsageFormatters.h"
#include "providers/claude_code/ClaudeCodeNumberText.h"

namespace tallywick {

namespace {

// A value drawn alone. Its pattern holds no words, so it has nothing to translate and is
// deliberately not a catalogue text.
constexpr const char* lonePattern = "{value}";

Message lone(MessageValue value) { return Message::of(lonePattern, {{"value", std::move(value)}}); }

}  // namespace

Message ClaudeCodeDetailValue::unknown() { return Message::of("Unknown"); }

Message ClaudeCodeDetailValue::money(std::optional<double> dollars) {
    if (!dollars || !std::isfinite(*dollars)) return unknown();
    // Ten-thousandths keep every digit the formatter shows; an amount too large for them
    // (never a real cost) keeps whole dollars.
    if (auto minor = UsageFormatters::roundedInteger(*dollars * 10000))
        return lone(MessageValue::money(*minor, "USD", 4));
    const auto whole = UsageFormatters::roundedInteger(*dollars).value_or(
        *dollars < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max());
    return lone(MessageValue::money(whole, "USD", 0));
}

Message ClaudeCodeDetailValue::duration(std::optional<double> seconds) {
    auto rounded = seconds ? UsageFormatters::roundedInteger(*seconds) : std::nullopt;
    if (!rounded) return unknown();
    return lone(MessageValue::duration(*rounded));
}

Message ClaudeCodeDetailValue::count(std::optional<std::int64_t> value, MetricUnit unit) {
    return lone(MessageValue::count(value, unit));
}

Message ClaudeCodeDetailValue::percent(std::int64_t value) {
    return lone(MessageValue::count(value, MetricUnit::percent));
}

Message ClaudeCodeDetailValue::dateTime(TimePoint moment) { return lone(MessageValue::dateTime(moment)); }

Message ClaudeCodeDetailValue::grouped(std::optional<std::int64_t> value) {
    if (!value) return unknown();
    // English and Chinese group digits alike, so the drawn number reads the same in both.
    return Message::verbatim(ClaudeCodeNumberText::grouped(*value));
}

Message ClaudeCodeDetailValue::vendorText(const std::optional<std::string>& text) {
    return text ? Message::verbatim(*text) : unknown();
}

std::string claudeCodeWindowKey(std::string_view vendorName) {
    constexpr std::size_t longest = 40;
    // Valid UTF-8 without control characters first, so every byte from 0x80 up belongs to a
    // whole character.
    const std::string name = cleanedOutsideText(vendorName);
    std::string key;
    bool pendingSeparator = false;
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        std::size_t length = 1;
        if (byte >= 0x80) {
            length = std::min<std::size_t>(byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2, name.size() - i);
        }
        std::string piece;
        if (byte >= 0x80) {
            piece.assign(name, i, length);
        } else if (std::isalnum(byte) || byte == '.' || byte == '_' || byte == '-') {
            piece.assign(1, static_cast<char>(std::tolower(byte)));
        } else {
            pendingSeparator = !key.empty();
        }
        i += length;
        if (piece.empty()) continue;
        const std::size_t needed = piece.size() + (pendingSeparator ? 1 : 0);
        if (key.size() + needed > longest) break;
        if (pendingSeparator) key += '-';
        pendingSeparator = false;
        key += piece;
    }
    return key;
}

}  // namespace tallywick
