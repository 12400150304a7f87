/*
 * Checks homeDirectory, configHome and dataHome against a MapEnvironment for each case, so no real
 * environment variable is touched. For a missing or empty HOME, the expected fallback is the home
 * recorded in the password database, which is fetched here with getpwuid.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;

// The home directory of the password database (only its name is used, nothing is read).
fs::path passwordDatabaseHome() {
    // getpwuid returns null for a uid without an entry; the empty path then trips the ASSERT in
    // the test.
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? fs::path(entry->pw_dir) : fs::path();
}

TEST(Paths, FollowTheEnvironmentWithTheUsualFallbacks) {
    const fs::path pw = passwordDatabaseHome();
    ASSERT_FALSE(pw.empty());
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        fs::path home, config, data;
    };
    // Empty or relative XDG values are ignored in favour of the default based on HOME. An empty
    // HOME falls back to the password database home, while XDG_DATA_HOME still applies.
    const std::vector<Case> cases = {
        {"home only", {{"HOME", "/h"}}, "/h", "/h/.config", "/h/.local/share"},
        {"XDG set", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, "/h", "/c", "/d"},
        {"XDG empty or relative",
         {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "relative/data"}},
         "/h",
         "/h/.config",
         "/h/.local/share"},
        {"HOME empty", {{"HOME", ""}, {"XDG_DATA_HOME", "/d"}}, pw, pw / ".config", "/d"},
        {"nothing set", {}, pw, pw / ".config", pw / ".local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapEnvironment environment(c.environment);
        EXPECT_EQ(homeDirectory(environment), c.home);
        EXPECT_EQ(configHome(environment), c.config);
        EXPECT_EQ(dataHome(environment), c.data);
    }
}

}  // namespace
}  // namespace tallywick
