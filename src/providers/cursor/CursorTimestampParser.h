#pragma once

#include <optional>
#include <string>

#include "model/Time.h"

namespace tallywick {

// Cursor writes its timestamps either as epoch milliseconds in a string of digits or as
// ISO 8601 internet date-times.
class CursorTimestampParser {
public:
    static std::optional<TimePoint> date(const std::optional<std::string>& text);
};

}  // namespace tallywick
