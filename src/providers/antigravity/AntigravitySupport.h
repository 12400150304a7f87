#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Small pieces the Antigravity locator, client and provider share.
namespace tallywick::antigravity {

// Without leading and trailing white space and line breaks, Unicode ones included (a label
// padded with an ideographic space is still blank).
std::string trimmed(std::string_view text);

// ASCII letters lower-cased; other bytes unchanged, so UTF-8 stays intact.
std::string asciiLowercased(std::string_view text);

// A short key for a model or a group, the same in every language and every reading: ASCII
// letters lower-cased, digits, dots and text outside ASCII kept, every other run of characters
// one "-" ("Gemini 3 Pro (High)" → "gemini-3-pro-high", "Claude Sonnet 4.5" →
// "claude-sonnet-4.5"), at most 48 bytes cut on a character boundary. A name of punctuation
// alone gets "x" and a fixed hash of its text, so that it still has a key of its own.
std::string slug(std::string_view name);

// The calling thread's work was cancelled (CancelledError, or a transfer ended for that
// reason). Such failures are passed on where others are absorbed.
bool isCancellation(const std::exception& error);

// The body as a JSON object; JsonDecodingError when it is not JSON or not an object.
nlohmann::json parseObject(std::string_view body);

// An element of the array `key`, which must be an object (JsonDecodingError otherwise).
const nlohmann::json& elementObject(const nlohmann::json& element, std::string_view key);

}  // namespace tallywick::antigravity
