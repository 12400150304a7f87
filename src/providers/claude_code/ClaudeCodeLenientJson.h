#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallywick::claudecodejson {

// Members of Claude Code's answers read for what they are worth. Claude Code and its usage
// endpoint add and reshape members often, so a member that is absent, null or of another type
// than expected is simply absent: it costs that member, never the whole answer. `parent` may
// be any value; only an object has members.

const nlohmann::json* object(const nlohmann::json& parent, std::string_view key);
const nlohmann::json* array(const nlohmann::json& parent, std::string_view key);
// A finite number.
std::optional<double> number(const nlohmann::json& parent, std::string_view key);
// An integer, or a number with an integral value, within 64 bits.
std::optional<std::int64_t> integer(const nlohmann::json& parent, std::string_view key);
std::optional<std::string> text(const nlohmann::json& parent, std::string_view key);
std::optional<bool> boolean(const nlohmann::json& parent, std::string_view key);
// Whether the member is there and null: what the endpoint sends for "none set".
bool isNull(const nlohmann::json& parent, std::string_view key);

}  // namespace tallywick::claudecodejson
