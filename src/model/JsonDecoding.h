#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/TallywickError.h"

namespace tallywick {

// A JSON text that is not JSON, or a value of the wrong type. The description names the
// key and the expected type in Chinese.
class JsonDecodingError : public TallywickError {
public:
    using TallywickError::TallywickError;
};

// Strict decoding helpers: an absent or null member is absent, unknown keys are ignored,
// a member of the wrong type fails the whole answer.
namespace jsondecode {

// No answer or file this program reads nests arrays and objects anywhere near this deep. The
// JSON library copies, compares and writes values recursively, so a deeper text (a million
// "[" fit in a megabyte) would exhaust the stack; it is refused before it is parsed.
inline constexpr std::size_t maximumNestingDepth = 512;

// Whether arrays and objects nest deeper than `limit` anywhere in the text (brackets inside
// strings do not count). Linear, stops at the first level too deep.
bool nestsDeeperThan(std::string_view text, std::size_t limit);

// Parses a whole text; fails with JsonDecodingError on anything that is not JSON and on a
// text nested deeper than maximumNestingDepth.
nlohmann::json parse(std::string_view text);

// `value` must be an object (what names it in the message).
const nlohmann::json& requireObject(const nlohmann::json& value, std::string_view what);

std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key);
// Integers, and numbers with an integral value, within 64 bits.
std::optional<std::int64_t> optionalInt64(const nlohmann::json& object, std::string_view key);
std::optional<double> optionalDouble(const nlohmann::json& object, std::string_view key);
std::optional<bool> optionalBool(const nlohmann::json& object, std::string_view key);
// Pointer to the member when it is an object / array; null when absent or null.
const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key);
const nlohmann::json* optionalArray(const nlohmann::json& object, std::string_view key);

std::string requiredString(const nlohmann::json& object, std::string_view key);

// A plain integer value (not a member), with `what` naming it in the message.
std::int64_t int64Value(const nlohmann::json& value, std::string_view what);

}  // namespace jsondecode
}  // namespace tallywick
