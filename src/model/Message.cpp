/*
 * Builds, compares, serialises and sanitises translatable messages. A Message holds an English id,
 * an optional context, plural form and count, and named MessageValue arguments kept sorted by
 * name. The static factories are the way in for code and messageFromJson is the way in for stored
 * JSON; both sort values by name, so a message read back compares equal to the one toJson wrote.
 * Outside text, whether passed to constructors or read back, goes through cleanedOutsideText,
 * which drops control and direction characters and caps the byte length.
 */
#include "model/Message.h"

#include <algorithm>
#include <ostream>

#include <nlohmann/json.hpp>

#include "model/JsonDecoding.h"
#include "model/Translation.h"
#include "model/Utf8.h"

namespace tallywick {

using nlohmann::json;

// Text arguments are cleaned on construction with the default limit, so a text value built this
// way holds no control or direction characters.
MessageValue::MessageValue(std::string_view value) : kind(Kind::text), text(cleanedOutsideText(value)) {}

// The nested message sits behind a shared pointer to const, so copying a MessageValue shares it
// rather than duplicating it.
MessageValue::MessageValue(Message value)
    : kind(Kind::message), message(std::make_shared<const Message>(std::move(value))) {}

MessageValue MessageValue::integer(std::int64_t value) {
    MessageValue v;
    v.kind = Kind::integer;
    v.number = value;
    return v;
}

MessageValue MessageValue::count(std::optional<std::int64_t> value, MetricUnit unit) {
    MessageValue v;
    v.kind = Kind::count;
    v.number = value.value_or(0);
    // An absent count keeps 0 in number plus the absent flag; operator== compares both, so an
    // absent count and a present 0 differ.
    v.absent = !value.has_value();
    v.unit = unit;
    return v;
}

MessageValue MessageValue::money(std::int64_t minorUnits, std::string currency, int minorDigits) {
    MessageValue v;
    v.kind = Kind::money;
    v.number = minorUnits;
    v.text = cleanedOutsideText(currency, 8);
    // Currency text is capped at 8 bytes and the digit count is clamped, so 6 becomes 4 and -1
    // becomes 0.
    v.minorDigits = std::clamp(minorDigits, 0, 4);
    return v;
}

MessageValue MessageValue::dateTime(TimePoint value) {
    MessageValue v;
    v.kind = Kind::dateTime;
    v.time = value;
    return v;
}

MessageValue MessageValue::duration(std::int64_t seconds) {
    MessageValue v;
    v.kind = Kind::duration;
    v.number = seconds;
    return v;
}

bool MessageValue::operator==(const MessageValue& other) const {
    // Nested messages compare by content when both exist; otherwise they match only when both are
    // null.
    return kind == other.kind && text == other.text &&
           (message && other.message ? *message == *other.message : !message == !other.message) &&
           number == other.number && unit == other.unit && minorDigits == other.minorDigits && time == other.time &&
           absent == other.absent;
}

Message Message::of(const char* english, Values values) {
    Message m;
    m.id_ = english ? english : "";
    m.values_ = std::move(values);
    // In the order of their names, as they come back from a kept reading: a message read back
    // equals the one written.
    std::stable_sort(m.values_.begin(), m.values_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return m;
}

Message Message::inContext(const char* context, const char* english, Values values) {
    Message m = of(english, std::move(values));
    m.context_ = context ? context : "";
    return m;
}

Message Message::counted(const char* singular, const char* plural, std::int64_t count, Values values) {
    Message m = of(singular, std::move(values));
    m.plural_ = plural ? plural : "";
    m.count_ = count;
    return m;
}

Message Message::verbatim(std::string_view text) {
    Message m;
    m.id_ = cleanedOutsideText(text);
    m.verbatim_ = true;
    return m;
}

// Returns the first value with that name, as a pointer into values_ that stays valid only while
// this message is unchanged.
const MessageValue* Message::value(std::string_view name) const {
    for (const auto& [key, value] : values_) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Only text and nested-message values contribute, so messages that differ only in a number, count,
// amount, time or duration share a key; for example, id "A" with one text value "b" gives "A|b".
std::string Message::key() const {
    std::string result = id_;
    for (const auto& [name, value] : values_) {
        if (value.kind == MessageValue::Kind::text) {
            result += "|" + value.text;
        } else if (value.kind == MessageValue::Kind::message && value.message) {
            result += "|" + value.message->key();
        }
    }
    return result;
}

namespace {

// Bidirectional embeddings, overrides and isolates (U+202A–U+202E, U+2066–U+2069): a vendor's
// text must not reorder what is drawn after it.
bool isDirectionControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// The code point starting at `text[i]` of valid UTF-8, and its length.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return {b, 1};
    // The length comes from the lead byte alone and the mask keeps its payload bits: for € (E2 82
    // AC) the mask gives 2, then (2<<6)|2 = 0x82, then (0x82<<6)|0x2C = 0x20AC.
    std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    char32_t c = b & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return {c, length};
}

}  // namespace

std::string cleanedOutsideText(std::string_view text, std::size_t limit) {
    const std::string valid = withValidUtf8(text);
    std::string result;
    result.reserve(std::min(valid.size(), limit));
    for (std::size_t i = 0; i < valid.size();) {
        auto [c, length] = decode(valid, i);
        std::string_view piece(valid.data() + i, length);
        i += length;
        // Tab, newline and carriage return each become one space, so outside text stays on one
        // line; other C0 and C1 controls, DEL and direction controls are dropped entirely.
        if (c == '\t' || c == '\n' || c == '\r') {
            piece = " ";
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || isDirectionControl(c)) {
            continue;
        }
        if (result.size() + piece.size() > limit) {
            // Cut where a character ends, and say that something was cut.
            const std::string_view ellipsis = "…";
            // The limit counts bytes, so whole characters are removed from the end until the
            // three-byte ellipsis fits. Example: with limit 8 and "abcdefgh" kept, the next
            // character trims the text back to "abcde" and appends the ellipsis, exactly 8 bytes.
            // With a limit under 3 the result ends empty and no ellipsis is added.
            while (!result.empty() && result.size() + ellipsis.size() > limit) {
                std::size_t start = result.size() - 1;
                while (start > 0 && (static_cast<unsigned char>(result[start]) & 0xC0) == 0x80) --start;
                result.resize(start);
            }
            if (result.size() + ellipsis.size() <= limit) result += ellipsis;
            break;
        }
        result += piece;
    }
    return result;
}

namespace {

// Each kind becomes an object marked by its own key, which valueFromJson tests in a fixed order:
// text, message, integer, count, money, dateTime, seconds.
json valueToJson(const MessageValue& value) {
    switch (value.kind) {
        case MessageValue::Kind::text:
            return json{{"text", value.text}};
        case MessageValue::Kind::message:
            // A missing nested message is written as an empty string, which reads back as an empty
            // verbatim message rather than a null one.
            return json{{"message", value.message ? toJson(*value.message) : json("")}};
        case MessageValue::Kind::integer:
            return json{{"integer", value.number}};
        case MessageValue::Kind::count: {
            json object{{"count", value.absent ? json(nullptr) : json(value.number)}, {"unit", rawValue(value.unit)}};
            return object;
        }
        case MessageValue::Kind::money:
            return json{{"money", value.number}, {"currency", value.text}, {"minorDigits", value.minorDigits}};
        case MessageValue::Kind::dateTime:
            return json{{"dateTime", formatInternetDateTime(value.time)}};
        case MessageValue::Kind::duration:
            return json{{"seconds", value.number}};
    }
    return json{{"text", ""}};
}

std::int64_t int64Member(const json& object, const char* key) {
    const auto& member = object.at(key);
    // Unlike jsondecode::int64Value, this refuses a whole-valued float such as 2.0. A missing key
    // makes at() throw the library's own exception, so callers check contains first.
    if (!member.is_number_integer()) {
        throw JsonDecodingError(formatText(tr("field \"{field}\" should be {type}"),
                                           {{"field", key}, {"type", trc("JSON type", "a whole number")}}));
    }
    return member.get<std::int64_t>();
}

MessageValue valueFromJson(const json& object) {
    if (!object.is_object()) throw JsonDecodingError(tr("a message value is not an object"));
    // A "text" key that is not a string falls through to the later checks.
    if (auto it = object.find("text"); it != object.end() && it->is_string()) {
        return MessageValue(it->get<std::string>());
    }
    if (auto it = object.find("message"); it != object.end()) return MessageValue(messageFromJson(*it));
    if (object.contains("integer")) return MessageValue::integer(int64Member(object, "integer"));
    if (object.contains("count")) {
        auto unit = fromRawValue<MetricUnit>(jsondecode::requiredString(object, "unit"));
        if (!unit) throw JsonDecodingError(tr("a message value has a unit that is not known"));
        const auto& count = object.at("count");
        // A null count reads back as an absent count; any other value must be an integer.
        return MessageValue::count(count.is_null() ? std::nullopt : std::optional(int64Member(object, "count")), *unit);
    }
    if (object.contains("money")) {
        // Money read without minorDigits defaults to 2, and the digits are clamped to 0..4 before
        // the narrowing cast to int.
        auto digits = object.contains("minorDigits") ? int64Member(object, "minorDigits") : 2;
        return MessageValue::money(int64Member(object, "money"), jsondecode::requiredString(object, "currency"),
                                   static_cast<int>(std::clamp<std::int64_t>(digits, 0, 4)));
    }
    if (object.contains("dateTime")) {
        auto time = parseInternetDateTime(jsondecode::requiredString(object, "dateTime"));
        if (!time) throw JsonDecodingError(tr("a message value holds a time that is not valid"));
        return MessageValue::dateTime(*time);
    }
    if (object.contains("seconds")) return MessageValue::duration(int64Member(object, "seconds"));
    throw JsonDecodingError(tr("a message value is of no known kind"));
}

}  // namespace

json toJson(const Message& message) {
    // A verbatim message serialises as a bare string, which messageFromJson maps back through
    // Message::verbatim.
    if (message.isVerbatim()) return message.id();
    json object{{"id", message.id()}};
    if (!message.context().empty()) object["context"] = message.context();
    if (!message.plural().empty()) object["plural"] = message.plural();
    // A count of 0 is still written, because the test is on presence, not on value.
    if (message.count()) object["count"] = *message.count();
    if (!message.values().empty()) {
        json values = json::object();
        for (const auto& [name, value] : message.values()) values[name] = valueToJson(value);
        object["values"] = values;
    }
    return object;
}

std::ostream& operator<<(std::ostream& out, const Message& message) {
    // The replace handler puts U+FFFD in place of invalid UTF-8 instead of letting dump throw, so
    // streaming a message does not fail on bad bytes.
    return out << toJson(message).dump(-1, ' ', false, json::error_handler_t::replace);
}

Message messageFromJson(const json& value) {
    if (value.is_string()) return Message::verbatim(value.get<std::string>());
    if (!value.is_object()) {
        throw JsonDecodingError(formatText(tr("field \"{field}\" should be {type}"),
                                           {{"field", "message"}, {"type", trc("JSON type", "a string")}}));
    }
    const std::string id = jsondecode::requiredString(value, "id");
    const std::string context = jsondecode::optionalString(value, "context").value_or("");
    const std::string plural = jsondecode::optionalString(value, "plural").value_or("");
    Message::Values values;
    if (auto it = value.find("values"); it != value.end()) {
        if (!it->is_object()) throw JsonDecodingError(tr("the values of a message are not an object"));
        // The library's default object keeps its keys sorted and unique, so each name appears
        // once.
        for (const auto& [name, item] : it->items()) values.emplace_back(name, valueFromJson(item));
    }
    // A kept message is read back from a file: what it says is cleaned like any outside text, so
    // a damaged or tampered row cannot steer the terminal through a text of its own.
    Message m;
    // Byte limits of 2000, 200 and 2000 bound the id, context and plural; an oversized text is cut
    // with an ellipsis.
    m.id_ = cleanedOutsideText(id, 2000);
    m.context_ = cleanedOutsideText(context, 200);
    m.plural_ = cleanedOutsideText(plural, 2000);
    if (value.contains("count")) m.count_ = int64Member(value, "count");
    m.values_ = std::move(values);
    std::stable_sort(m.values_.begin(), m.values_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return m;
}

}  // namespace tallywick
