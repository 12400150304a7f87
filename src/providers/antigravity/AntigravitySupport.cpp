#include "providers/antigravity/AntigravitySupport.h"

#include <array>
#include <cstdint>
#include <cstdio>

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
    if (text.empty()) return 0;
    if (isAsciiSpace(text.front())) return 1;
    for (auto space : unicodeSpaces) {
        if (text.starts_with(space)) return space.size();
    }
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    if (text.empty()) return 0;
    if (isAsciiSpace(text.back())) return 1;
    for (auto space : unicodeSpaces) {
        if (text.ends_with(space)) return space.size();
    }
    return 0;
}

}  // namespace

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
    if (key.size() > longest) {
        // Cut before the character the limit falls in, never inside one, and not after a "-".
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
        key.resize(cut);
        while (!key.empty() && key.back() == '-') key.pop_back();
    }
    if (!key.empty()) return key;
    // Nothing but punctuation: FNV-1a of the text, the same in every process and release.
    std::uint32_t hash = 2166136261u;
    for (char c : trimmed(name)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char text[16];
    std::snprintf(text, sizeof text, "x%08x", hash);
    return text;
}

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const CancelledError*>(&error)) return true;
    auto* transport = dynamic_cast<const HttpTransportError*>(&error);
    return transport && transport->kind() == HttpTransportError::Kind::cancelled;
}

nlohmann::json parseObject(std::string_view body) {
    nlohmann::json root = jsondecode::parse(body);
    if (!root.is_object()) throw JsonDecodingError(Message::of("the answer should be a JSON object"));
    return root;
}

const nlohmann::json& elementObject(const nlohmann::json& element, std::string_view key) {
    if (!element.is_object())
        throw JsonDecodingError(Message::of("the elements of the array “{key}” should be objects", {{"key", key}}));
    return element;
}

}  // namespace tallywick::antigravity
