#pragma once

#include <map>
#include <mutex>
#include <variant>

#include "platform/UserDefaults.h"

namespace tallywick {

// Preferences that live only as long as the object: for tests and the demo mode.
class InMemoryUserDefaults final : public UserDefaults {
public:
    bool contains(const std::string& key) const override;
    std::optional<std::int64_t> integer(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const override;
    std::optional<std::string> string(const std::string& key) const override;
    void setInteger(const std::string& key, std::int64_t value) override;
    void setBoolean(const std::string& key, bool value) override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;
    void setString(const std::string& key, const std::string& value) override;
    // Nothing is ever written anywhere, so nothing can fail.
    std::optional<std::string> lastWriteError() const override { return std::nullopt; }

private:
    using Value = std::variant<std::int64_t, bool, std::vector<std::string>, std::string>;

    template <typename T>
    std::optional<T> valueOf(const std::string& key) const;

    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
};

}  // namespace tallywick
