#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/Message.h"
#include "model/Time.h"
#include "platform/Environment.h"
#include "settings/KimiHostSettings.h"

namespace tallywick {

// What the Kimi Code program's login file says.
struct KimiCodeLogin {
    enum class State {
        absent,      // no file: the program is not signed in on this machine (or not installed)
        found,       // a login with an access token
        unreadable,  // there, but not a login Tallywick can read (see problem)
    };

    State state = State::absent;
    std::filesystem::path file;
    // The access token, a secret: sent to Kimi's usage endpoint only, never shown, logged or
    // written anywhere.
    std::string accessToken;
    // "expires_at": the token's end. The token lives about 15 minutes.
    std::optional<TimePoint> expiresAt;
    // The service the login was made with, when the file tells (see KimiCodeLoginFile).
    std::optional<KimiHost> region;
    // unreadable only: why, without anything of the file's content.
    Message problem;

    bool isExpired(TimePoint now) const { return state == State::found && expiresAt && *expiresAt <= now; }
};

// Where the Kimi Code program keeps its login on this machine.
struct KimiCodeLoginLocation {
    std::filesystem::path file;
    std::string displayPath;  // "~/.kimi-code/credentials/kimi-code.json"
};

// The login the Kimi Code command-line program keeps in $KIMI_CODE_HOME/credentials/kimi-code.json
// (default ~/.kimi-code/credentials/kimi-code.json):
//   {"access_token":"…","refresh_token":"…","expires_at":1797000000,"scope":"…",
//    "token_type":"Bearer","expires_in":900}
//
// Only ever read: never written, moved, locked or refreshed. The program refreshes the token
// itself under its own lock and rotates the refresh token when it does, so a second program
// that refreshed it would sign the user out; the refresh token is not even kept in memory.
//
// The region: a file that records where the login was made ("base_url" or "oauth_host" naming
// one of Kimi's two services) or an access token whose issuer ("iss") is one of them tells it;
// any other value, or none, tells nothing (the host choice then applies).
class KimiCodeLoginFile {
public:
    // Far beyond any login the program writes (a few kilobytes); anything larger is not one.
    static constexpr std::size_t maximumSize = 64 * 1024;
    static constexpr const char* homeVariable = "KIMI_CODE_HOME";

    // $KIMI_CODE_HOME/credentials/kimi-code.json when KIMI_CODE_HOME is set, else
    // ~/.kimi-code/credentials/kimi-code.json. Throws TallywickError when there is no home
    // directory to name.
    static std::filesystem::path defaultPath(const EnvironmentProviding& environment);
    // The path as texts show it: "~/…" below the home directory, else as it is.
    static std::string displayPath(const std::filesystem::path& path, const EnvironmentProviding& environment);
    // defaultPath and its displayPath; none when there is no home directory to name.
    static std::optional<KimiCodeLoginLocation> location(const EnvironmentProviding& environment);

    // Never throws: every way the file can be wrong is a login of state unreadable.
    static KimiCodeLogin read(const std::filesystem::path& file);
    // The login in a file's content (`file` only fills the result's field).
    static KimiCodeLogin fromText(std::string_view text, const std::filesystem::path& file = {});
};

}  // namespace tallywick
