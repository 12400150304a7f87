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

// The calling thread's work was cancelled (CancelledError, or a transfer ended for that
// reason). Such failures are passed on where others are absorbed.
bool isCancellation(const std::exception& error);

// The body as a JSON object; JsonDecodingError when it is not JSON or not an object.
nlohmann::json parseObject(std::string_view body);

// An element of the array `key`, which must be an object (JsonDecodingError otherwise).
const nlohmann::json& elementObject(const nlohmann::json& element, std::string_view key);

}  // namespace tallywick::antigravity
