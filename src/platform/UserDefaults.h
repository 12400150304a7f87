#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallywick {

// The preferences database: a few typed values under text keys. Reading a key that is
// absent, or that holds a value of another type, gives none. Writes never throw: a value
// that cannot be persisted stays in memory and the failure is reported through
// lastWriteError() (and one warning line), so a preference change never crashes a caller.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual bool contains(const std::string& key) const = 0;
    virtual std::optional<std::int64_t> integer(const std::string& key) const = 0;
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    virtual std::optional<std::vector<std::string>> stringList(const std::string& key) const = 0;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual void setInteger(const std::string& key, std::int64_t value) = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    virtual void setStringList(const std::string& key, const std::vector<std::string>& value) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    // The description of the last failed write, cleared by the next successful one.
    virtual std::optional<std::string> lastWriteError() const = 0;
};

}  // namespace tallywick
