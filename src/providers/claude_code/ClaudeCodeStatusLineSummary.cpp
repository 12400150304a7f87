/*
 * Builds the short status text from the statusLine JSON using exception-free parsing, so bad input
 * yields an empty string instead of an error. member, nonEmptyString and usedPercentage each
 * return nothing on a wrong type, so a malformed part only drops its own piece of the line. For
 * example, a document with no model and only context_window.used_percentage 7.6 gives "Tallywick
 * [Claude] ctx:8%".
 */
#include "providers/claude_code/ClaudeCodeStatusLineSummary.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <optional>

namespace tallywick {

using nlohmann::json;

namespace {

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    // A JSON null is treated as missing, and a non-object parent gives nullptr rather than
    // throwing.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> nonEmptyString(const json* value) {
    if (value && value->is_string() && !value->get_ref<const std::string&>().empty()) return value->get<std::string>();
    return std::nullopt;
}

// `used_percentage` of the object under `key` in `parent`, when it is a number.
std::optional<double> usedPercentage(const json* parent, const char* key) {
    const json* window = parent ? member(*parent, key) : nullptr;
    const json* value = window ? member(*window, "used_percentage") : nullptr;
    if (value && value->is_number()) return value->get<double>();
    return std::nullopt;
}

// Rounded with halves going up, as the status bar always showed them; -0 prints as 0.
std::string rounded(double value) {
    if (!std::isfinite(value)) return "0";
    char text[400];
    // floor(v + 0.5) sends 42.5 to 43 and -0.4 to -0; adding 0.0 turns that -0 into +0 so it
    // prints "0". Infinity and NaN already print "0" above.
    std::snprintf(text, sizeof text, "%.0f", std::floor(value + 0.5) + 0.0);
    return text;
}

// The model name comes from the document; the status line must stay one line of text.
std::string withoutControlCharacters(const std::string& text) {
    std::string clean;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // Drops C0 control bytes and DEL one byte at a time; bytes from 0x80 up pass, so UTF-8
        // names survive.
        if (u >= 0x20 && u != 0x7F) clean += c;
    }
    return clean;
}

}  // namespace

std::string ClaudeCodeStatusLineSummary::line(std::string_view statusLineJson) {
    if (statusLineJson.empty()) return {};
    json data = json::parse(statusLineJson.begin(), statusLineJson.end(), nullptr, false);
    if (data.is_discarded() || !data.is_object()) return {};

    std::string model = "Claude";
    if (const json* m = member(data, "model")) {
        if (auto name = nonEmptyString(member(*m, "display_name"))) {
            model = *name;
        } else if (auto id = nonEmptyString(member(*m, "id"))) {
            model = *id;
        }
    }

    const json* limits = member(data, "rate_limits");
    auto five = usedPercentage(limits, "five_hour");
    auto week = usedPercentage(limits, "seven_day");

    std::string text = "Tallywick [" + withoutControlCharacters(model) + "]";
    if (five) text += " 5h:" + rounded(*five) + "%";
    if (week) text += " 7d:" + rounded(*week) + "%";
    if (!five && !week) {
        if (auto context = usedPercentage(&data, "context_window")) text += " ctx:" + rounded(*context) + "%";
    }
    return text;
}

}  // namespace tallywick
