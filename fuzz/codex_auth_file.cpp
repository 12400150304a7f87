// Codex's auth.json: whatever it holds, reading it never throws, and no text meant for people
// carries the access token it found.

#include <cstdlib>

#include "FuzzSupport.h"
#include "model/TallywickError.h"
#include "providers/codex/CodexAuthFile.h"

using namespace tallywick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto path = fuzz::scratchDirectory() / "codex" / "auth.json";
    static const bool made = std::filesystem::create_directories(path.parent_path());
    (void)made;
    const auto text = fuzz::text(data, size);
    fuzz::writeFile(path, text);
    for (const CodexLogin& login : {CodexAuthFile::fromText(text, path), CodexAuthFile::read(path)}) {
        const std::string shown = login.summary() + "\n" + plainText(login.problem);
        (void)nlohmann::json(shown).dump();
        if (login.tokens && login.tokens->accessToken.size() >= 8 &&
            shown.find(login.tokens->accessToken) != std::string::npos) {
            std::abort();  // a secret in a message
        }
    }
    return 0;
}
