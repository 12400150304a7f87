#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/Message.h"

namespace tallywick::codexjson {

// Codex's records and answers change shape from one release to the next. Their members are read
// leniently: a member that is absent, null or of a type nobody expected is no value, so that one
// odd member costs only itself. Where the member could have held a limit, the first such problem
// is kept, to explain the failure when nothing is left to show.
struct Problems {
    std::optional<Message> first;

    // The member `key` holds something other than `type` (a "JSON type" text: "a number", ...).
    void wrongType(std::string_view key, const char* type);
    void missing(std::string_view key);
};

// The member when it is there and not null.
const nlohmann::json* present(const nlohmann::json& object, std::string_view key);
// Whether the member is there with the value null.
bool isNull(const nlohmann::json& object, std::string_view key);

// Each of these is none when the member is absent or null, and none (with a problem noted) when
// it holds another type.
const nlohmann::json* object(const nlohmann::json& parent, std::string_view key, Problems& problems);
const nlohmann::json* array(const nlohmann::json& parent, std::string_view key, Problems& problems);
std::optional<std::string> string(const nlohmann::json& object, std::string_view key, Problems& problems);
// A finite number.
std::optional<double> number(const nlohmann::json& object, std::string_view key, Problems& problems);
// A whole number within 64 bits (2.0 is one, 2.5 is not).
std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key, Problems& problems);
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key, Problems& problems);
// An amount: a number, or a decimal text ("25000", "12.50") as amounts of credits are sent.
std::optional<double> amount(const nlohmann::json& object, std::string_view key, Problems& problems);
// A moment in seconds since 1970: a number, or an RFC 3339 text. A text that is no date is no
// moment, and no problem: older records wrote dates that way.
std::optional<double> moment(const nlohmann::json& object, std::string_view key, Problems& problems);

// A decimal text as a number: digits with an optional sign and fraction, nothing else.
std::optional<double> decimal(std::string_view text);

}  // namespace tallywick::codexjson
