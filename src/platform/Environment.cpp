/*
 * Answers variable lookups either from the process environment through getenv or from a fixed map,
 * copying the value out and giving none for an absent name.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace tallywick {

std::optional<std::string> ProcessEnvironment::value(const std::string& name) const {
    if (const char* v = std::getenv(name.c_str())) {
        return std::string(v);
    }
    return std::nullopt;
}

std::optional<std::string> MapEnvironment::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace tallywick
