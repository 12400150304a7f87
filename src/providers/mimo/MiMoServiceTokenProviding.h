#pragma once

#include <optional>
#include <string>

namespace tallywick {

// Where the Xiaomi MiMo adapter gets its console cookie (api-platform_serviceToken) from. May throw (a secret store
// failure).
class MiMoServiceTokenProviding {
public:
    virtual ~MiMoServiceTokenProviding() = default;
    virtual std::optional<std::string> loadServiceToken() = 0;
};

}  // namespace tallywick
