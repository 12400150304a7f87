// The preferences file: whatever it holds, the preference objects read it without failing,
// and a change writes a file that parses and keeps every other key.

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "platform/JsonFilePreferences.h"
#include "settings/AppRefreshSettings.h"
#include "settings/ProviderOrderSettings.h"
#include "settings/ProviderVisibilitySettings.h"
#include "settings/TelemetrySettings.h"

using namespace tallywick;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto directory = fuzz::scratchDirectory() / "config" / "tallywick";
    static const auto path = directory / "preferences.json";
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
    std::filesystem::create_directories(directory);
    const auto before = fuzz::text(data, size);
    fuzz::writeFile(path, before);

    auto preferences = std::make_shared<JsonFilePreferences>(path, [](const std::string&) {});
    {
        AppRefreshSettings refresh(preferences);
        ProviderOrderSettings order(preferences);
        ProviderVisibilitySettings visibility(preferences);
        TelemetrySettings telemetry(preferences);
    }
    for (const char* key : {AppRefreshSettings::key, ProviderOrderSettings::key, ProviderVisibilitySettings::key,
                            TelemetrySettings::key, ""}) {
        (void)preferences->contains(key);
        (void)preferences->integer(key);
        (void)preferences->boolean(key);
        (void)preferences->stringList(key);
    }
    const std::string changed = "fuzzChangedKey";
    preferences->setInteger(changed, 300);
    if (preferences->lastWriteError()) std::abort();

    const auto written = nlohmann::json::parse(readFile(path), nullptr, false);
    if (written.is_discarded() || !written.is_object() || written.value(changed, 0) != 300) std::abort();
    const auto original = nlohmann::json::parse(before, nullptr, false);
    if (!original.is_discarded() && original.is_object()) {
        for (const auto& [key, value] : original.items()) {
            // The preference objects may put their own keys right; everything else stays.
            const bool own = key == AppRefreshSettings::key || key == ProviderOrderSettings::key ||
                             key == ProviderVisibilitySettings::key || key == TelemetrySettings::key;
            if (key != changed && !own && written.value(key, nlohmann::json()) != value) std::abort();
        }
    }
    return 0;
}
