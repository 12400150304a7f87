#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace tallywick {

// A count the Kimi endpoint sends as a number or as decimal text. Read leniently: an integer,
// else a decimal text (optional sign, digits only), else a number truncated toward zero;
// anything else — or a value beyond 64 bits — has no value. Never fails on the value's type.
struct FlexibleIntString {
    std::optional<std::int64_t> intValue;

    static FlexibleIntString decode(const nlohmann::json& value);

    bool operator==(const FlexibleIntString&) const = default;
};

}  // namespace tallywick
