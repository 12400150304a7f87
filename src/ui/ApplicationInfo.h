#pragma once

#include <optional>
#include <string>

namespace tallywick {

// The application's identity as its metadata gives it; any value may be missing, and each
// text that uses one says what stands in for it.
struct ApplicationInfo {
    std::optional<std::string> name;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildVersion;

    // This build: the project's name, version and build number.
    static ApplicationInfo current();

    // The name, else "Tallywick".
    std::string appName() const;
    // "版本 1.2 (34)": the short version else "1.0", the build else "—".
    std::string versionText() const;

    bool operator==(const ApplicationInfo&) const = default;
};

}  // namespace tallywick
