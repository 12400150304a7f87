#pragma once

#include <optional>
#include <string>

namespace tallywick {

// Where the MiniMax adapter gets its subscription key from. May throw (a secret store failure).
class MiniMaxSubscriptionKeyProviding {
public:
    virtual ~MiniMaxSubscriptionKeyProviding() = default;
    virtual std::optional<std::string> loadSubscriptionKey() = 0;
};

}  // namespace tallywick
