/*
 * Tests three things: how the interface language is chosen from the locale environment or a saved
 * preference, the message catalogue's lookups, and placeholder filling in formatText.
 * LocaleEnvironment saves the four locale variables when it is built and lets each case set or
 * unset them. It restores them when it goes out of scope, so no test leaves the process
 * environment changed for the next. MessageCatalog keeps the current language as process-wide
 * state, so the catalogue test ends by switching back to Chinese, the language the suite runs in.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "model/Translation.h"

namespace tallywick {
namespace {

// The four variables, in the same order set() takes its arguments; saved_ and every loop use this
// index.
const char* const localeVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the four variables gettext reads for one case and puts the suite's values back after.
class LocaleEnvironment {
public:
    LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(localeVariables); ++i) {
            // A variable that is unset stays nullopt in saved_, and the destructor turns that back
            // into unsetenv.
            if (const char* value = std::getenv(localeVariables[i])) saved_[i] = value;
        }
    }
    // Restores each variable to its value at construction and unsets those that were absent then.
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(localeVariables); ++i) {
            if (saved_[i]) {
                ::setenv(localeVariables[i], saved_[i]->c_str(), 1);
            } else {
                ::unsetenv(localeVariables[i]);
            }
        }
    }
    // A null argument unsets the variable, while an empty string sets it to empty; the cases with
    // "" show these are handled differently.
    void set(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
        const char* values[] = {language, lcAll, lcMessages, lang};
        for (std::size_t i = 0; i < std::size(localeVariables); ++i) {
            if (values[i]) {
                ::setenv(localeVariables[i], values[i], 1);
            } else {
                ::unsetenv(localeVariables[i]);
            }
        }
    }

private:
    std::optional<std::string> saved_[std::size(localeVariables)];
};

TEST(MessageCatalog, ChoosesTheLanguageAsGettextReadsTheEnvironment) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    };
    // How to read the cases: a non-empty LANGUAGE decides by its first entry. An empty LANGUAGE,
    // or one holding only a colon, is passed over. After that come LC_ALL, LC_MESSAGES and LANG,
    // in that order. An empty value there is passed over, but "C" is not, and it yields English.
    // Any zh locale gives Chinese; anything else, including nothing set, gives English.
    const Case cases[] = {
        {"zh_CN:en", "en_US.UTF-8", nullptr, nullptr, Language::chinese},  // LANGUAGE wins, first entry
        {"en:zh_CN", nullptr, nullptr, "zh_CN.UTF-8", Language::english},
        {nullptr, "zh_TW.UTF-8", nullptr, "en_US.UTF-8", Language::chinese},  // any zh locale
        {nullptr, nullptr, nullptr, "en_US.UTF-8", Language::english},
        {"", nullptr, nullptr, "zh_CN.UTF-8", Language::chinese},  // empty counts as unset
        {":", nullptr, "zh_HK.UTF-8", "en_US.UTF-8", Language::chinese},
        {nullptr, "", "de_DE.UTF-8", "zh_CN.UTF-8", Language::english},
        {nullptr, "C", nullptr, "zh_CN.UTF-8", Language::english},
        {nullptr, nullptr, nullptr, nullptr, Language::english},
    };
    // One guard serves all cases: each set() call writes all four variables, so nothing from an
    // earlier case carries over, and the originals come back once at the end.
    LocaleEnvironment environment;
    for (const auto& c : cases) {
        environment.set(c.language, c.lcAll, c.lcMessages, c.lang);
        // The message prints the case's four values, because the loop gives no other sign of which
        // case failed.
        EXPECT_EQ(MessageCatalog::languageFromEnvironment(), c.expected)
            << "LANGUAGE=" << (c.language ? c.language : "(unset)") << " LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
            << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
            << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

TEST(MessageCatalog, APreferenceOverridesTheEnvironmentAndAutoFollowsIt) {
    LocaleEnvironment environment;
    environment.set(nullptr, nullptr, nullptr, "zh_CN.UTF-8");
    // "en" and "zh_CN" name a language directly. "auto", an empty string and an unknown value such
    // as "fr" fall back to the environment: Chinese here from LANG, English after LANGUAGE=en_GB.
    EXPECT_EQ(MessageCatalog::languageForPreference("en"), Language::english);
    EXPECT_EQ(MessageCatalog::languageForPreference("auto"), Language::chinese);
    EXPECT_EQ(MessageCatalog::languageForPreference("fr"), Language::chinese);  // unknown: auto
    environment.set("en_GB", nullptr, nullptr, nullptr);
    EXPECT_EQ(MessageCatalog::languageForPreference("zh_CN"), Language::chinese);
    EXPECT_EQ(MessageCatalog::languageForPreference("auto"), Language::english);
    EXPECT_EQ(MessageCatalog::languageForPreference(""), Language::english);
}

// The catalogue itself: the suite runs with LANGUAGE=zh_CN under LC_ALL=C.UTF-8, where no zh_CN
// locale needs to exist, and switching the language changes every later text.
TEST(MessageCatalog, TextsComeFromTheCatalogueInChineseAndFromTheCodeInEnglish) {
    // use() changes process-wide state that every later tr, trc and trn call reads.
    MessageCatalog::use(Language::chinese);
    EXPECT_EQ(MessageCatalog::current(), Language::chinese);
    EXPECT_STREQ(MessageCatalog::formattingLocale(), "zh_CN");
    EXPECT_EQ(tr("Unknown error"), "未知错误");
    // A text missing from the catalogue, or asked for under an unknown context, comes back as the
    // source text itself.
    EXPECT_EQ(tr("no such text in the catalogue"), "no such text in the catalogue");
    EXPECT_EQ(trc("no such context", "Unknown error"), "Unknown error");
    // The pair is not in the catalogue, so the English plural form comes back with its placeholder
    // still unfilled, for formatText to fill.
    EXPECT_EQ(trn("1 item", "{count} items", 3), "{count} items");
    EXPECT_EQ(tr(""), "");

    MessageCatalog::use(Language::english);
    EXPECT_STREQ(MessageCatalog::formattingLocale(), "en_US");
    EXPECT_EQ(tr("Unknown error"), "Unknown error");
    // As the code applies the English rule, only 1 takes the singular and 0 takes the plural.
    EXPECT_EQ(trn("1 item", "{count} items", 1), "1 item");
    EXPECT_EQ(trn("1 item", "{count} items", 0), "{count} items");
    // Leaves the catalogue in Chinese, the language the suite runs under, because the setting
    // outlasts this test.
    MessageCatalog::use(Language::chinese);
    EXPECT_EQ(tr("Unknown error"), "未知错误");
}

TEST(FormatText, FillsNamedPlaceholdersOnceAndLeavesTheRest) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Only names in the map are filled. {minutes} has no value and stays. Each {left} is filled. A
    // lone brace or an unclosed one is copied as is, and scanning goes on after it. {} names
    // nothing.
    const Case cases[] = {
        {"{product} has {left} left", "Codex has 29% left"},
        {"约 {minutes} 分钟后重试", "约 {minutes} 分钟后重试"},  // no value: stays
        {"{left}{left}", "29%29%"},
        {"a { stray brace then {product}", "a { stray brace then Codex"},
        {"unclosed {product", "unclosed {product"},
        {"{}", "{}"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatText(c.text, {{"product", "Codex"}, {"left", "29%"}}), c.expected) << c.text;
    }
    // A value is never read as a template, so a vendor's text with braces comes through as sent.
    EXPECT_EQ(formatText("{message}", {{"message", "{product} {message}"}, {"product", "x"}}), "{product} {message}");
}

}  // namespace
}  // namespace tallywick
