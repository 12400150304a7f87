/*
 * Text and JSON helpers for the Antigravity provider. They trim Unicode white space, lower-case
 * ASCII, build stable keys from display names, recognise cancellation, read JSON members leniently
 * and tell a window's length from its name. Every member reader goes through presentMember, so a
 * value that is not an object, a missing key and a null are treated alike, and each typed reader
 * only adds its own type check. slug and windowLengthNamed both split a name into runs of kept
 * characters, but slug also keeps dots and bytes outside ASCII, while windowLengthNamed keeps
 * ASCII letters and digits only.
 */
#include "providers/antigravity/AntigravitySupport.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "model/JsonDecoding.h"
#include "platform/Cancellation.h"
#include "platform/HttpTransport.h"

namespace tallywick::antigravity {

namespace {

// The UTF-8 encodings of the white-space and line-break characters beyond ASCII.
constexpr std::array<std::string_view, 19> unicodeSpaces{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the white-space character at the start (or end) of `text`, 0 when there is none.
std::size_t leadingSpace(std::string_view text) {
    // An ASCII byte is checked first and counts as one byte; otherwise a multi-byte space must
    // match whole, so a byte that merely begins one is not taken.
    if (text.empty()) return 0;
    if (isAsciiSpace(text.front())) return 1;
    for (auto space : unicodeSpaces) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    if (text.empty()) return 0;
    // Checking only the last byte is enough for ASCII: every byte of a multi-byte UTF-8 character
    // is 0x80 or above, so it can never look like an ASCII space.
    if (isAsciiSpace(text.back())) return 1;
    for (auto space : unicodeSpaces) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

// One space is stripped at a time from each end until none is left, so mixed runs such as a tab
// then an ideographic space go too; a text of spaces alone comes out empty.
std::string trimmed(std::string_view text) {
    while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return std::string(text);
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::string slug(std::string_view name) {
    constexpr std::size_t longest = 48;
    std::string key;
    // gap records that a separator was skipped since the last kept byte; it becomes one "-" only
    // when a kept byte follows and key is non-empty, so leading, trailing and repeated separators
    // add nothing: "  A/b " gives "a-b".
    bool gap = false;
    for (std::string_view rest = name; !rest.empty();) {
        if (std::size_t space = leadingSpace(rest)) {  // white space beyond ASCII separates too
            gap = true;
            rest.remove_prefix(space);
            continue;
        }
        const char c = rest.front();
        rest.remove_prefix(1);
        const auto byte = static_cast<unsigned char>(c);
        // Every byte of 0x80 or above is kept as it is, so UTF-8 characters other than the listed
        // spaces pass through whole.
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                          (byte >= '0' && byte <= '9') || byte == '.' || byte >= 0x80;
        if (!kept) {
            gap = true;
            continue;
        }
        if (gap && !key.empty()) key.push_back('-');
        gap = false;
        key.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : c);
    }
    // key[longest] exists because the size is over 48; when that byte is a UTF-8 continuation byte
    // (top bits 10), the cut steps back to its lead byte, so the character straddling the limit is
    // dropped whole.
    if (key.size() > longest) {
        // Cut before the character the limit falls in, never inside one, and not after a "-".
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
        key.resize(cut);
        while (!key.empty() && key.back() == '-') key.pop_back();
    }
    // An empty key means no byte was kept, which includes an empty or all-space name.
    if (!key.empty()) return key;
    // Nothing but punctuation: FNV-1a of the text, the same in every process and release.
    std::uint32_t hash = 2166136261u;
    // The hash runs over the trimmed text, so names that differ only in surrounding spaces share
    // one key.
    for (char c : trimmed(name)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char text[16];
    // Ten bytes are written: "x", eight hex digits and the terminator.
    std::snprintf(text, sizeof text, "x%08x", hash);
    return text;
}

bool isCancellation(const std::exception& error) {
    // A CancelledError, or a transport error whose kind is cancelled, counts; any other transport
    // failure does not.
    if (dynamic_cast<const CancelledError*>(&error)) return true;
    auto* transport = dynamic_cast<const HttpTransportError*>(&error);
    return transport && transport->kind() == HttpTransportError::Kind::cancelled;
}

nlohmann::json parseObject(std::string_view body) {
    nlohmann::json root = jsondecode::parse(body);
    if (!root.is_object()) throw JsonDecodingError(Message::of("the answer should be a JSON object"));
    return root;
}

const nlohmann::json* presentMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = presentMember(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<double> numberMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = presentMember(object, key);
    if (!value) return std::nullopt;
    if (value->is_number()) {
        const double number = value->get<double>();
        // Infinities and NaN give none, whether they come as a JSON number or from a text such as
        // "inf".
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (!value->is_string()) return std::nullopt;
    const std::string text = trimmed(value->get_ref<const std::string&>());
    double number = 0;
    // from_chars takes no leading "+" and stops at the first byte it cannot use; end must reach
    // the text's end, so "0.25%" or "1,5" give none.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

std::optional<bool> boolMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = presentMember(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = presentMember(object, key);
    return value && value->is_object() ? value : nullptr;
}

const nlohmann::json* arrayMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = presentMember(object, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<WindowLength> windowLengthNamed(std::string_view name) {
    // The name's words: runs of ASCII letters and digits, lower-cased; a number and the unit
    // after it may be written apart ("5 hours", "5-hour") or together ("5h", "7d").
    std::vector<std::string> words;
    std::string word;
    // Example: "gemini-5h" gives the words "gemini" and "5h"; "FIVE_HOUR" gives "five" and "hour".
    for (char c : asciiLowercased(name)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    // The last run has no separator after it, so it is pushed here.
    if (!word.empty()) words.push_back(std::move(word));
    auto oneOf = [](const std::string& text, std::initializer_list<std::string_view> choices) {
        for (auto choice : choices) {
            if (text == choice) return true;
        }
        return false;
    };
    // Each word is tried alone and joined with the next, so "5 hours" matches through "5hours" and
    // "FIVE_HOUR" through "fivehour"; the first matching word decides, and the 5-hour names are
    // tried before the weekly ones.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const std::string joined = i + 1 < words.size() ? w + words[i + 1] : w;
        for (const std::string* candidate : {&w, &joined}) {
            if (oneOf(*candidate, {"5h", "5hr", "5hrs", "5hour", "5hours", "fivehour", "fivehours"})) {
                return WindowLength::fiveHours;
            }
            if (oneOf(*candidate, {"weekly", "week", "7d", "7day", "7days", "sevenday", "sevendays"})) {
                return WindowLength::week;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tallywick::antigravity
