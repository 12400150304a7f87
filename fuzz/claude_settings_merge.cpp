// Claude Code's settings.json and the bridge installation into it: whatever the file holds,
// an installation either leaves it byte for byte as it was or writes valid JSON that keeps
// every other key with its value.

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "providers/claude_code/ClaudeCodeStatusLineBridgeInstaller.h"

using namespace tallywick;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto claude = fuzz::scratchDirectory() / ".claude";
    static const auto settings = claude / "settings.json";
    static ClaudeCodeStatusLineBridgeInstaller installer(settings, claude / "tallywick-statusline.sh",
                                                         fuzz::scratchDirectory() / "latest-statusline.json", 60,
                                                         "/usr/bin/tallywick");
    std::filesystem::create_directories(claude);
    const auto before = fuzz::text(data, size);
    fuzz::writeFile(settings, before);

    bool installed = false;
    try {
        installed = installer.install() == ClaudeCodeStatusLineBridgeInstallResult::installed;
    } catch (const TallywickError&) {
    }
    const std::string after = readFile(settings);
    if (!installed) {
        if (after != before) std::abort();  // refused or already installed: untouched
        return 0;
    }
    const auto written = nlohmann::json::parse(after, nullptr, false);
    if (written.is_discarded() || !written.is_object() || !written.contains("statusLine")) std::abort();
    if (!before.empty()) {
        const auto original = nlohmann::json::parse(before);  // it was read, so it parses
        for (const auto& [key, value] : original.items()) {
            if (key != "statusLine" && written.value(key, nlohmann::json()) != value) std::abort();
        }
    }
    return 0;
}
