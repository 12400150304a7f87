#pragma once

#include <exception>
#include <optional>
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

// Reading the members of an answer leniently: the language server's answers change between
// versions, so a member of a type other than the one expected is left out (as if absent)
// instead of failing the whole answer. `object` may be any JSON value; a value that is not
// an object has no members. A member that is null counts as absent.
const nlohmann::json* presentMember(const nlohmann::json& object, std::string_view key);
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key);
// A JSON number, or a text that is a whole decimal number ("0.25", " 1e0 "); finite only.
std::optional<double> numberMember(const nlohmann::json& object, std::string_view key);
std::optional<bool> boolMember(const nlohmann::json& object, std::string_view key);
const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key);
const nlohmann::json* arrayMember(const nlohmann::json& object, std::string_view key);

// The kind of window a name tells, "5h", "FIVE_HOUR", "5-hour", "gemini-5h", "3p-weekly",
// "Weekly": the 5-hour or the weekly window when one of its words says so, none otherwise.
enum class WindowLength { fiveHours, week };
std::optional<WindowLength> windowLengthNamed(std::string_view name);

}  // namespace tallywick::antigravity
