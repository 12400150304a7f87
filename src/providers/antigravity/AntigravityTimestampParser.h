#pragma once

#include <optional>
#include <string>

#include "model/Time.h"

namespace tallywick {

// Reset times as the language server writes them: a number (seconds since 1970, or
// milliseconds when written with 13 characters or more) or an ISO 8601 internet date-time.
class AntigravityTimestampParser {
public:
    static std::optional<TimePoint> date(const std::optional<std::string>& text);
};

}  // namespace tallywick
