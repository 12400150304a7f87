#pragma once

#include <optional>
#include <string>

namespace tallywick {

// Where the Kimi Code adapter gets its API key from. May throw (a secret store failure).
class KimiCodingAPIKeyProviding {
public:
    virtual ~KimiCodingAPIKeyProviding() = default;
    virtual std::optional<std::string> loadAPIKey() = 0;
};

}  // namespace tallywick
