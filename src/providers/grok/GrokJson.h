#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/Time.h"

// Lenient readers of the Grok program's files and the Grok services' answers: a member of
// an unexpected type reads as absent, so it costs that member only and never the whole answer.
namespace tallywick::grokjson {

// The member when it is a string.
std::optional<std::string> string(const nlohmann::json& object, std::string_view name);
// The member when it is a finite number, or a string holding one (64-bit integers often come
// as strings in these answers).
std::optional<double> number(const nlohmann::json& object, std::string_view name);
// The member when it is an object.
const nlohmann::json* object(const nlohmann::json& object, std::string_view name);
// The member when it is an array.
const nlohmann::json* array(const nlohmann::json& object, std::string_view name);

// An amount of money, {"val": <cents>}: `{}` and a null "val" are 0; a whole number of cents
// (or a number rounded to one, or a string holding one) within 64 bits; anything else none.
std::optional<std::int64_t> cents(const nlohmann::json& object, std::string_view name);

// A moment as these files write one: an internet date-time text, Unix seconds (or milliseconds,
// for values that only make sense as such) as a number or a text of digits, or an object of
// "seconds" (and "nanos"). Anything else, and dates no clock can hold, none.
std::optional<TimePoint> moment(const nlohmann::json& value);
std::optional<TimePoint> moment(const nlohmann::json& object, std::string_view name);

}  // namespace tallywick::grokjson
