#pragma once

#include <filesystem>
#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/Environment.h"
#include "platform/UserDefaults.h"

namespace tallywick {

// The preferences database as one JSON object in a file, read once at construction and
// rewritten after every change: atomically (temporary file, fsync, rename) and readable by
// the owner only. A file that cannot be read or parsed is moved aside, never overwritten,
// and the defaults are used; that and every write failure is told in one warning line.
class JsonFilePreferences final : public UserDefaults {
public:
    // Receives each warning as a single line without its line break.
    using WarningSink = std::function<void(const std::string& line)>;

    // Without a sink, warnings go to standard error.
    explicit JsonFilePreferences(std::filesystem::path path, WarningSink warningSink = {});

    // $XDG_CONFIG_HOME/tallywick/preferences.json (default ~/.config/…).
    static std::filesystem::path defaultPath(const EnvironmentProviding& environment);

    const std::filesystem::path& path() const { return path_; }

    bool contains(const std::string& key) const override;
    std::optional<std::int64_t> integer(const std::string& key) const override;
    std::optional<bool> boolean(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const override;
    std::optional<std::string> string(const std::string& key) const override;
    void setInteger(const std::string& key, std::int64_t value) override;
    void setBoolean(const std::string& key, bool value) override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;
    void setString(const std::string& key, const std::string& value) override;
    std::optional<std::string> lastWriteError() const override;

private:
    // Returns the warning to give, if any.
    std::optional<std::string> load();
    void set(const std::string& key, nlohmann::json value);
    // Writes values_ to the file; returns the failure's description.
    std::optional<std::string> writeFile() const;
    void warn(const std::string& text) const;

    mutable std::mutex mutex_;
    const std::filesystem::path path_;
    const WarningSink warningSink_;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<std::string> lastWriteError_;
    // Set when an unreadable file could not be moved aside: writing would destroy it.
    std::optional<std::string> writesBlockedBecause_;
};

}  // namespace tallywick
