#include <gtest/gtest.h>

#include <fstream>

#include "platform/InMemoryUserDefaults.h"
#include "platform/JsonFilePreferences.h"
#include "settings/LanguageSettings.h"
#include "support/TempDirectory.h"
#include "ui/GeneralSettingsModel.h"

namespace tallywick {
namespace {

TEST(LanguageSettings, KeepsOnlyTheThreeChoicesAndReadsAnythingElseAsAuto) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    LanguageSettings language(defaults);
    EXPECT_EQ(language.preference(), "auto");
    EXPECT_FALSE(defaults->contains(LanguageSettings::key));  // reading writes nothing
    for (const char* choice : {"en", "zh_CN", "auto"}) {
        EXPECT_TRUE(language.setPreference(choice));
        EXPECT_EQ(language.preference(), choice);
    }
    EXPECT_TRUE(language.setPreference("en"));
    for (const char* bad : {"fr", "EN", "zh_cn", "", "zh"}) EXPECT_FALSE(language.setPreference(bad)) << bad;
    EXPECT_EQ(language.preference(), "en");
    defaults->setString(LanguageSettings::key, "klingon");  // a hand-edited file
    EXPECT_EQ(language.preference(), "auto");
}

// The front ends read the file before anything else, without the preferences object: a
// missing, broken or odd file means "auto", and the file is left as it was.
TEST(LanguageSettings, IsReadFromThePreferencesFileWithoutChangingIt) {
    test::TempDirectory directory;
    const auto path = directory.path() / "preferences.json";
    EXPECT_EQ(LanguageSettings::preferenceIn(path), "auto");
    { LanguageSettings(std::make_shared<JsonFilePreferences>(path)).setPreference("zh_CN"); }
    EXPECT_EQ(LanguageSettings::preferenceIn(path), "zh_CN");
    EXPECT_EQ(LanguageSettings(std::make_shared<JsonFilePreferences>(path)).preference(), "zh_CN");

    for (const char* content : {"{not json", "[\"en\"]", "{\"language\": 1}", "{\"language\": \"de\"}"}) {
        std::ofstream(path, std::ios::trunc) << content;
        EXPECT_EQ(LanguageSettings::preferenceIn(path), "auto") << content;
        std::ifstream file(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), content);
    }
}

// Settings › 通用: three choices, each language named in its own words, the stored one checked;
// choosing writes the preference.
TEST(LanguageSettings, TheGeneralTabOffersTheChoicesAndWritesThePreference) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    LanguageSettings language(defaults);
    auto section = GeneralSettingsModel::languageSection(language.preference());
    EXPECT_EQ(section.header.title, "语言");
    ASSERT_EQ(section.options.size(), 3u);
    EXPECT_EQ(section.options[0].title, "跟随系统");
    EXPECT_EQ(section.options[1].title, "English");
    EXPECT_EQ(section.options[2].title, "简体中文");
    EXPECT_TRUE(section.options[0].isSelected);
    EXPECT_EQ(section.caption, "更改在下次启动程序时生效。");

    GeneralSettingsModel::selectLanguage(language, section.options[1].value);
    EXPECT_EQ(defaults->string(LanguageSettings::key), "en");
    section = GeneralSettingsModel::languageSection(language.preference());
    EXPECT_FALSE(section.options[0].isSelected);
    EXPECT_TRUE(section.options[1].isSelected);
}

}  // namespace
}  // namespace tallywick
