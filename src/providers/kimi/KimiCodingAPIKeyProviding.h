#pragma once

#include <optional>
#include <string>

namespace tallywick {

// Where the Kimi Code adapter gets its API key from. May throw (a secret store failure).
class KimiCodingAPIKeyProviding {
public:
    virtual ~KimiCodingAPIKeyProviding() = default;
    virtual std::optional<std::string> loadAPIKey() = 0;
    // The environment variable that holds this key, when it came from one; none for a key the
    // user pasted.
    virtual std::optional<std::string> environmentVariableHolding(const std::string&) const { return std::nullopt; }
};

}  // namespace tallywick
