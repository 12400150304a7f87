#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/JsonFilePreferences.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

std::size_t setAsideCount(const fs::path& directory) {
    return static_cast<std::size_t>(std::count_if(
        fs::directory_iterator(directory), fs::directory_iterator(), [](const fs::directory_entry& entry) {
            return entry.path().filename().string().find(".corrupt-") != std::string::npos;
        }));
}

// A file nested a million levels deep parses, but writing it back after the next change would
// recurse a million times and crash the program: it is set aside like any unreadable file,
// deep under a key of an otherwise normal file too. A file nested as deep as preferences
// plausibly get is kept.
TEST(HostilePreferences, AFileNestedTooDeeplyIsSetAsideAndChangesStillWork) {
    const std::size_t million = 1'000'000;
    struct Case {
        std::string name;
        std::string content;
        bool setAside;
    };
    const std::vector<Case> cases{
        {"a million arrays in a key", "{\"a\":" + std::string(million, '[') + std::string(million, ']') + "}", true},
        {"a million objects",
         [&] {
             std::string text;
             for (std::size_t i = 0; i < million; ++i) text += "{\"k\":";
             return text + "0" + std::string(million, '}');
         }(),
         true},
        {"brackets inside a text do not count", "{\"a\":\"" + std::string(million, '[') + "\"}", false},
        {"moderately nested", "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory temp;
        const auto path = temp.write("preferences.json", c.content);
        std::vector<std::string> warnings;
        JsonFilePreferences preferences(path, [&](const std::string& line) { warnings.push_back(line); });
        EXPECT_EQ(setAsideCount(temp.path()), c.setAside ? 1u : 0u);
        EXPECT_EQ(warnings.size(), c.setAside ? 1u : 0u);

        preferences.setInteger("autoRefreshIntervalSeconds", 60);
        EXPECT_EQ(preferences.lastWriteError(), std::nullopt);
        EXPECT_EQ(JsonFilePreferences(path).integer("autoRefreshIntervalSeconds"), 60);
        EXPECT_EQ(JsonFilePreferences(path).contains("a"), !c.setAside && c.name != "a million objects");
    }
}

}  // namespace
}  // namespace tallywick
