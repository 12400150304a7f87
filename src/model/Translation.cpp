#include "model/Translation.h"

#include <libintl.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace tallywick {

namespace {

constexpr const char* textDomain = "tallywick";

// 0 = not chosen yet, else 1 + the Language. Read on every text, from any thread.
std::atomic<int> chosenLanguage{0};
// Serialises choosing and binding: setenv is not safe against a concurrent choice.
std::mutex chooseMutex;
bool catalogueBound = false;

bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

bool namesChinese(std::string_view value) {
    return value.size() >= 2 && std::tolower(static_cast<unsigned char>(value[0])) == 'z' &&
           std::tolower(static_cast<unsigned char>(value[1])) == 'h';
}

bool holdsCatalogue(const std::filesystem::path& directory) {
    std::error_code error;
    return std::filesystem::is_regular_file(directory / "zh_CN" / "LC_MESSAGES" / "tallywick.mo", error);
}

// Where tallywick.mo lives: an explicit directory, then the installed layout beside the
// executable (so a relocated install still finds its texts), then the build tree, then the
// configured install location.
std::string catalogueDirectory() {
    if (const char* explicitDirectory = std::getenv("TALLYWICK_LOCALEDIR"); isSet(explicitDirectory)) {
        return explicitDirectory;
    }
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto besideExecutable = executable.parent_path().parent_path() / "share" / "locale";
        if (holdsCatalogue(besideExecutable)) return besideExecutable.string();
    }
#ifdef TALLYWICK_BUILD_LOCALEDIR
    if (holdsCatalogue(TALLYWICK_BUILD_LOCALEDIR)) return TALLYWICK_BUILD_LOCALEDIR;
#endif
#ifdef TALLYWICK_INSTALL_LOCALEDIR
    return TALLYWICK_INSTALL_LOCALEDIR;
#else
    return "/usr/share/locale";
#endif
}

// gettext looks at LANGUAGE only when the messages locale is not "C". The process's own locale
// is left alone (ICU and strerror read it, so changing it would change dates, numbers and
// system messages): each lookup runs under a thread locale whose messages category is
// C.UTF-8, which exists on every glibc system, so the Chinese catalogue is found even where no
// zh_CN locale is generated.
locale_t catalogueLocale() {
    static const locale_t locale = ::newlocale(LC_MESSAGES_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

template <typename Lookup>
std::string inCatalogueLocale(Lookup lookup) {
    const locale_t locale = catalogueLocale();
    const locale_t previous = locale ? ::uselocale(locale) : static_cast<locale_t>(nullptr);
    std::string text = lookup();
    if (locale) ::uselocale(previous);
    return text;
}

void bindChineseCatalogue() {
    const char* language = std::getenv("LANGUAGE");
    if (language == nullptr || std::strcmp(language, "zh_CN") != 0) ::setenv("LANGUAGE", "zh_CN", 1);
    if (catalogueBound) return;
    const std::string directory = catalogueDirectory();
    ::bindtextdomain(textDomain, directory.c_str());
    ::bind_textdomain_codeset(textDomain, "UTF-8");
    catalogueBound = true;
}

void choose(Language language) {
    if (language == Language::chinese) bindChineseCatalogue();
    chosenLanguage.store(1 + static_cast<int>(language), std::memory_order_release);
}

Language languageInUse() {
    int chosen = chosenLanguage.load(std::memory_order_acquire);
    if (chosen == 0) {
        std::lock_guard lock(chooseMutex);
        chosen = chosenLanguage.load(std::memory_order_relaxed);
        if (chosen == 0) {
            choose(MessageCatalog::languageFromEnvironment());
            chosen = chosenLanguage.load(std::memory_order_relaxed);
        }
    }
    return static_cast<Language>(chosen - 1);
}

}  // namespace

Language MessageCatalog::languageFromEnvironment() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!isSet(value)) continue;
        std::string_view text(value);
        if (std::strcmp(name, "LANGUAGE") == 0) {
            text = text.substr(0, text.find(':'));
            if (text.empty()) continue;
        }
        return namesChinese(text) ? Language::chinese : Language::english;
    }
    return Language::english;
}

Language MessageCatalog::languageForPreference(std::string_view preference) {
    if (preference == "en") return Language::english;
    if (preference == "zh_CN") return Language::chinese;
    return languageFromEnvironment();
}

void MessageCatalog::use(Language language) {
    std::lock_guard lock(chooseMutex);
    choose(language);
}

Language MessageCatalog::current() { return languageInUse(); }

const char* MessageCatalog::formattingLocale() { return languageInUse() == Language::chinese ? "zh_CN" : "en_US"; }

std::string tr(const char* english) {
    if (english == nullptr || english[0] == '\0') return {};
    if (languageInUse() == Language::english) return english;
    return inCatalogueLocale([&] { return std::string(::dgettext(textDomain, english)); });
}

std::string trc(const char* context, const char* english) {
    if (english == nullptr || english[0] == '\0') return {};
    if (languageInUse() == Language::english) return english;
    // The catalogue keys a text with a context as "context\4text" (what pgettext does).
    std::string key = context;
    key += '\004';
    key += english;
    return inCatalogueLocale([&] {
        const char* translated = ::dgettext(textDomain, key.c_str());
        return std::string(translated == key.c_str() || std::strcmp(translated, key.c_str()) == 0 ? english
                                                                                                  : translated);
    });
}

std::string trn(const char* singular, const char* plural, unsigned long count) {
    if (languageInUse() == Language::english) return count == 1 ? singular : plural;
    return inCatalogueLocale([&] { return std::string(::dngettext(textDomain, singular, plural, count)); });
}

std::string formatText(std::string_view text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find('{', position);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(open + 1, close - open - 1);
        const auto* match =
            std::find_if(values.begin(), values.end(), [&](const auto& value) { return value.first == name; });
        result.append(text, position, open - position);
        if (match != values.end()) {
            result.append(match->second);
            position = close + 1;
        } else {
            // Not a placeholder of ours: keep the brace and look again just after it, so a
            // stray "{" before a real "{name}" does not hide it.
            result += '{';
            position = open + 1;
        }
    }
    result.append(text, position);
    return result;
}

}  // namespace tallywick
