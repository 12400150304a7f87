#pragma once

#include <map>
#include <optional>
#include <string>

namespace tallywick {

// Read access to environment variables, replaceable in tests.
class EnvironmentProviding {
public:
    virtual ~EnvironmentProviding() = default;
    virtual std::optional<std::string> value(const std::string& name) const = 0;
};

// The environment of this process.
class ProcessEnvironment final : public EnvironmentProviding {
public:
    std::optional<std::string> value(const std::string& name) const override;
};

// A fixed set of variables (tests).
class MapEnvironment final : public EnvironmentProviding {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    MapEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values) : values_(values) {}
    std::optional<std::string> value(const std::string& name) const override;

private:
    std::map<std::string, std::string> values_;
};

}  // namespace tallywick
