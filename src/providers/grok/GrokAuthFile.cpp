#include "providers/grok/GrokAuthFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/JsonDecoding.h"
#include "model/Translation.h"
#include "platform/Paths.h"
#include "platform/PosixFile.h"
#include "providers/grok/GrokJson.h"

namespace tallywick {

namespace {

GrokLogin unreadable(const std::filesystem::path& file, Message problem) {
    GrokLogin login;
    login.kind = GrokLogin::Kind::unreadable;
    login.file = file;
    login.problem = std::move(problem);
    return login;
}

// The cause of a failed file operation, in the words the other login files use.
Message fileError(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return Message::inContext("file error", "permission denied");
        case ENOENT:
            return Message::inContext("file error", "no such file or directory");
        case ENOTDIR:
            return Message::inContext("file error", "a part of the path is not a directory");
        case EISDIR:
            return Message::inContext("file error", "it is a directory");
        case ENAMETOOLONG:
            return Message::inContext("file error", "the path is too long");
        case ELOOP:
            return Message::inContext("file error", "too many levels of symbolic links");
        case EIO:
            return Message::inContext("file error", "input/output error on the device");
        default:
            return Message::of("system error: {error}", {{"error", std::strerror(code)}});
    }
}

Message cannotRead(int error) { return Message::of("cannot read auth.json: {reason}", {{"reason", fileError(error)}}); }

// A text member that is there and not blank; anything else (absent, null, another type) is none.
std::optional<std::string> text(const nlohmann::json& object, const char* name) {
    auto value = grokjson::string(object, name);
    if (!value || value->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return value;
}

// A scope's login, when its key is a text worth sending.
std::optional<GrokLogin> scopeLogin(const std::string& scope, const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    auto key = text(entry, "key");
    if (!key) return std::nullopt;
    GrokLogin login;
    login.kind = GrokLogin::Kind::signedIn;
    login.scope = scope;
    // Surrounding white space is no part of a bearer key (a hand-edited file may carry some).
    const auto first = key->find_first_not_of(" \t\r\n");
    const auto last = key->find_last_not_of(" \t\r\n");
    login.key = key->substr(first, last - first + 1);
    login.userID = text(entry, "user_id");
    login.authMode = text(entry, "auth_mode");
    if (const auto found = entry.find("expires_at"); found != entry.end()) login.expiresAt = grokjson::moment(*found);
    return login;
}

}  // namespace

std::string GrokLogin::summary() const {
    switch (kind) {
        case Kind::signedIn:
            if (authMode) return formatText(tr("Grok login, {mode}"), {{"mode", *authMode}});
            return tr("Grok login");
        case Kind::unreadable:
            return formatText(tr("Cannot be read: {problem}"), {{"problem", plainText(problem)}});
        case Kind::none:
            break;
    }
    return tr("Not logged in");
}

std::filesystem::path GrokAuthFile::defaultPath(const EnvironmentProviding& environment) {
    if (auto path = environment.value("GROK_AUTH_PATH"); path && !path->empty()) return std::filesystem::path(*path);
    if (auto grokHome = environment.value("GROK_HOME"); grokHome && !grokHome->empty()) {
        return std::filesystem::path(*grokHome) / "auth.json";
    }
    return homeDirectory(environment) / ".grok" / "auth.json";
}

GrokLogin GrokAuthFile::read(const std::filesystem::path& file) {
    // Read-only and non-blocking, so that a named pipe in the file's place cannot hold the fetch
    // up. No lock is taken: the Grok program's own locking must never wait for this one.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) {
            GrokLogin login;
            login.file = file;
            return login;
        }
        return unreadable(file, Message::of("cannot open auth.json: {reason}", {{"reason", fileError(errno)}}));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unreadable(file, cannotRead(errno));
    if (S_ISDIR(info.st_mode)) return unreadable(file, Message::of("auth.json is a directory, not a file"));
    if (!S_ISREG(info.st_mode)) return unreadable(file, Message::of("auth.json is not a regular file"));
    const Message tooLarge =
        Message::of("auth.json is too large (over {size} KB) to be the Grok program's login file",
                    {{"size", MessageValue::integer(static_cast<std::int64_t>(maximumSize / 1024))}});
    if (static_cast<std::uintmax_t>(info.st_size) > maximumSize) return unreadable(file, tooLarge);

    // One byte beyond the limit: the file may have grown since fstat.
    std::string content(maximumSize + 1, '\0');
    std::size_t length = 0;
    while (length < content.size()) {
        ssize_t got = ::read(fd.get(), content.data() + length, content.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(file, cannotRead(errno));
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    if (length > maximumSize) return unreadable(file, tooLarge);
    content.resize(length);
    return fromText(content, file);
}

GrokLogin GrokAuthFile::fromText(std::string_view content, const std::filesystem::path& file) {
    if (content.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return unreadable(file, Message::of("auth.json is empty"));
    // Descriptions name keys and types only, never a value: the values are secrets.
    nlohmann::json root;
    try {
        root = jsondecode::parse(content);
    } catch (const JsonDecodingError&) {
        return unreadable(file, Message::of("auth.json is not valid JSON"));
    }
    if (!root.is_object()) return unreadable(file, Message::of("auth.json should hold a JSON object"));

    std::optional<GrokLogin> chosen;
    if (auto signIn = root.find(signInScope); signIn != root.end()) chosen = scopeLogin(signInScope, *signIn);
    // The object's members come in name order: the choice does not depend on how the file was written.
    for (auto entry = root.begin(); !chosen && entry != root.end(); ++entry) chosen = scopeLogin(entry.key(), *entry);
    if (chosen) {
        chosen->file = file;
        return std::move(*chosen);
    }
    // Scopes without a key are a login this program cannot use; no scope at all is signed out.
    if (!root.empty()) return unreadable(file, Message::of("no scope in auth.json holds a key"));
    GrokLogin login;
    login.file = file;
    return login;
}

}  // namespace tallywick
