#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tallywick {

// The languages the program speaks. English is the source language of every text; Chinese
// comes from the message catalogue (po/zh_CN.po, built into share/locale/zh_CN/LC_MESSAGES).
enum class Language { english, chinese };

// Which language texts are shown in, decided once per process.
class MessageCatalog {
public:
    // The language the environment asks for, read as gettext reads it: the first of LANGUAGE
    // (its first entry), LC_ALL, LC_MESSAGES and LANG that is set; any "zh…" value is Chinese,
    // everything else English.
    static Language languageFromEnvironment();

    // A preference value: "auto" (follow the environment), "en" or "zh_CN". Unknown values
    // count as "auto".
    static Language languageForPreference(std::string_view preference);

    // Chooses the language for the rest of the process and binds the catalogue. Front ends call
    // it at start, after reading the language preference and before any text is made; without
    // a call the first text chooses from the environment.
    static void use(Language language);

    // The language in use (chosen from the environment on first use).
    static Language current();

    // The ICU locale the formatters use for the language in use: "zh_CN" or "en_US".
    static const char* formattingLocale();
};

// The text in the language in use; `english` is the message id xgettext extracts.
std::string tr(const char* english);
// The same, for a short English text that needs different Chinese in different places
// ("Left" in a table head, "Left" as a tab): the context tells them apart (pgettext).
std::string trc(const char* context, const char* english);
// The form of a text with a number in it: "1 day left" / "{count} days left". The number is
// not put in: formatText does that.
std::string trn(const char* singular, const char* plural, unsigned long count);

// Marks a text for extraction where it cannot be translated yet (static tables); translate it
// with tr() where it is shown.
constexpr const char* N_(const char* english) { return english; }

// Fills the named placeholders of a translated sentence: formatText(tr("{product} has {left}
// left"), {{"product", name}, {"left", "29%"}}). A placeholder without a value stays as it is.
std::string formatText(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace tallywick
