// Claude Code's .credentials.json: the parser throws only its own error, the status never
// throws, and no text meant for people carries the access token.

#include <cstdlib>

#include "FuzzSupport.h"
#include "providers/claude_code/ClaudeCodeCredentialsFile.h"

using namespace tallywick;

namespace {

void expectNoSecret(const std::string& shown, const std::string& token) {
    (void)nlohmann::json(shown).dump();
    if (token.size() >= 8 && shown.find(token) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto path = fuzz::scratchDirectory() / "claude" / ".credentials.json";
    static const bool made = std::filesystem::create_directories(path.parent_path());
    (void)made;
    const auto text = fuzz::text(data, size);
    fuzz::writeFile(path, text);
    const auto now = fuzz::fixedClock()->now();

    std::string token;
    try {
        auto login = ClaudeCodeCredentialsFile::parse(text);
        token = login.accessToken;
        (void)login.isExpired(now);
        (void)ClaudeCodeCredentialsFile::planName(login.subscriptionType);
    } catch (const ClaudeCodeCredentialsFileError& error) {
        expectNoSecret(error.description(), token);
    }
    const auto status = ClaudeCodeCredentialsFile(path, "~/.claude/.credentials.json").status(now);
    expectNoSecret(status.summary + "\n" + status.reason + "\n" + status.planName.value_or(""), token);
    return 0;
}
