#pragma once

#include <optional>
#include <string>

namespace tallywick {

// Where the Zhipu adapter gets its Coding Plan API key from. May throw (a secret store failure).
class ZhipuCodingAPIKeyProviding {
public:
    virtual ~ZhipuCodingAPIKeyProviding() = default;
    virtual std::optional<std::string> loadAPIKey() = 0;
};

}  // namespace tallywick
