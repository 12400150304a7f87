#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallywick {

// Finds a Claude Code OAuth access token (the vendor's access-token prefix followed by
// letters, digits, "_" and "-") in a pasted text or a parsed credentials document, and
// returns just the token.
class ClaudeCodeOAuthTokenExtractor {
public:
    // The first run of the access-token form in the text.
    static std::optional<std::string> findOAuthToken(std::string_view text);
    // Strings are searched; objects first at their usual token keys, then in every value;
    // arrays element by element.
    static std::optional<std::string> findToken(const nlohmann::json& value);
    // findOAuthToken, else the text parsed as JSON and searched with findToken.
    static std::optional<std::string> extractToken(std::string_view text);
};

}  // namespace tallywick
