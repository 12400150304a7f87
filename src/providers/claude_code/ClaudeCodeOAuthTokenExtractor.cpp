/*
 * Finds a Claude Code OAuth access token in free text or in a parsed JSON document. A token is the
 * vendor's prefix followed by at least one letter, digit, "_" or "-". extractToken first scans the
 * raw text, and only when that finds nothing does it parse the text as JSON. search then walks the
 * JSON tree, scanning each string it reaches with findOAuthToken and stopping at the first hit.
 */
#include "providers/claude_code/ClaudeCodeOAuthTokenExtractor.h"

#include <string>

#include "model/VendorHosts.h"

namespace tallywick {

namespace {

bool isTokenCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Credentials documents are a few levels deep; a pasted text nested deeper than this is not
// one, and searching it must not exhaust the stack.
constexpr int deepestLevel = 64;

std::optional<std::string> search(const nlohmann::json& value, int level) {
    // Strings are scanned before the depth check, so a string at the deepest level is still
    // searched.
    if (value.is_string()) return ClaudeCodeOAuthTokenExtractor::findOAuthToken(value.get_ref<const std::string&>());
    if (level >= deepestLevel) return std::nullopt;
    if (value.is_object()) {
        // The usual token keys are tried before any other member, so a token under one of them
        // wins over a token elsewhere in the same object.
        for (const char* key :
             {"accessToken", "access_token", "authToken", "auth_token", "oauthToken", "oauth_token", "token"}) {
            auto found = value.find(key);
            if (found != value.end() && found->is_string()) {
                if (auto token = ClaudeCodeOAuthTokenExtractor::findOAuthToken(found->get_ref<const std::string&>())) {
                    return token;
                }
            }
        }
        // Every member is then searched recursively, including members under the preferred keys
        // whose values were objects or arrays.
        for (const auto& member : value) {
            if (auto token = search(member, level + 1)) return token;
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        for (const auto& element : value) {
            if (auto token = search(element, level + 1)) return token;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ClaudeCodeOAuthTokenExtractor::findOAuthToken(std::string_view text) {
    const std::string_view prefix = vendor::claude::accessTokenPrefix;
    // A prefix with no token character after it is skipped, and the search resumes one character
    // later. For example, the prefix followed by a space is passed over and a later full token is
    // still found.
    for (std::size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        std::size_t end = at + prefix.size();
        while (end < text.size() && isTokenCharacter(text[end])) ++end;
        if (end > at + prefix.size()) return std::string(text.substr(at, end - at));
    }
    return std::nullopt;
}

std::optional<std::string> ClaudeCodeOAuthTokenExtractor::findToken(const nlohmann::json& value) {
    return search(value, 0);
}

std::optional<std::string> ClaudeCodeOAuthTokenExtractor::extractToken(std::string_view text) {
    if (auto token = findOAuthToken(text)) return token;
    // Parsing runs with exceptions off: malformed JSON yields a discarded value instead of
    // throwing, so extractToken reports no token for it.
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return findToken(parsed);
}

}  // namespace tallywick
