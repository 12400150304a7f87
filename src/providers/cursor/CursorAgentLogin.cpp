#include "providers/cursor/CursorAgentLogin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include <nlohmann/json.hpp>

#include "model/ProviderError.h"
#include "platform/Paths.h"
#include "platform/PosixFile.h"
#include "providers/cursor/CursorJWT.h"
#include "providers/cursor/CursorWiring.h"

namespace tallywick {

namespace {

// The cause of a failed file operation, kept as a message (drawn in the reader's language).
Message fileError(int code) {
    switch (code) {
        case EACCES:
        case EPERM:
            return Message::inContext("file error", "permission denied");
        case EISDIR:
            return Message::inContext("file error", "it is a directory");
        case EIO:
            return Message::inContext("file error", "input/output error on the device");
        default:
            return Message::of("system error: {error}", {{"error", std::strerror(code)}});
    }
}

CursorAgentLogin unreadable(const std::filesystem::path& file, Message problem) {
    CursorAgentLogin login;
    login.kind = CursorAgentLogin::Kind::unreadable;
    login.file = file;
    login.problem = std::move(problem);
    return login;
}

CursorAgentLogin nothingIn(const std::filesystem::path& file) {
    CursorAgentLogin login;
    login.file = file;
    return login;
}

std::string trimmed(const std::string& text) {
    constexpr std::string_view whitespace = " \t\n\r\v\f";
    auto first = text.find_first_not_of(whitespace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

// The access token of an object holding one, trimmed; empty when it holds none (missing,
// null, not a string, blank).
std::string accessTokenIn(const nlohmann::json& object) {
    if (!object.is_object()) return {};
    auto token = object.find("accessToken");
    if (token == object.end() || !token->is_string()) return {};
    return trimmed(token->get<std::string>());
}

}  // namespace

std::vector<std::filesystem::path> CursorAgentLoginFile::candidatePaths(const EnvironmentProviding& environment) {
    if (auto folder = environment.value("CURSOR_CONFIG_DIR"); folder && !folder->empty()) {
        const std::filesystem::path directory(*folder);
        return {directory / "cli-config.json", directory / "auth.json"};
    }
    return {homeDirectory(environment) / ".cursor" / "cli-config.json",
            configHome(environment) / "cursor" / "auth.json"};
}

CursorAgentLogin CursorAgentLoginFile::read(const std::vector<std::filesystem::path>& files) {
    std::optional<CursorAgentLogin> firstProblem;
    for (const auto& file : files) {
        auto login = readFile(file);
        if (login.kind == CursorAgentLogin::Kind::loggedIn) return login;
        if (login.kind == CursorAgentLogin::Kind::unreadable && !firstProblem) firstProblem = std::move(login);
    }
    if (firstProblem) return std::move(*firstProblem);
    return nothingIn(files.empty() ? std::filesystem::path() : files.front());
}

CursorAgentLogin CursorAgentLoginFile::readFile(const std::filesystem::path& file) {
    // Read only, and non-blocking, so that a named pipe in the file's place cannot hold the
    // fetch up. No lock is taken: the agent may write the file at any time, and a half-written
    // file simply reads as unreadable until the next refresh.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) return nothingIn(file);
        return unreadable(file, fileError(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unreadable(file, fileError(errno));
    if (S_ISDIR(info.st_mode)) return unreadable(file, fileError(EISDIR));
    if (!S_ISREG(info.st_mode)) return unreadable(file, Message::of("it is not a regular file"));
    const Message tooLarge =
        Message::of("it is too large (over {size} KB) to be the Cursor agent's login",
                    {{"size", MessageValue::integer(static_cast<std::int64_t>(maximumSize / 1024))}});
    if (static_cast<std::uintmax_t>(info.st_size) > maximumSize) return unreadable(file, tooLarge);

    // One byte beyond the limit: the file may have grown since fstat.
    std::string text(maximumSize + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        ssize_t got = ::read(fd.get(), text.data() + length, text.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return unreadable(file, fileError(errno));
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    if (length > maximumSize) return unreadable(file, tooLarge);
    text.resize(length);
    return fromText(text, file);
}

CursorAgentLogin CursorAgentLoginFile::fromText(std::string_view text, const std::filesystem::path& file) {
    auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (document.is_discarded()) return unreadable(file, Message::of("it is not JSON"));
    if (!document.is_object()) return unreadable(file, Message::of("it is not a JSON object"));
    // cli-config.json keeps the login under authInfo beside the agent's settings; the older
    // auth.json is the login alone.
    std::string token;
    if (auto authInfo = document.find("authInfo"); authInfo != document.end()) {
        token = accessTokenIn(*authInfo);
    } else {
        token = accessTokenIn(document);
    }
    if (token.empty()) return nothingIn(file);
    CursorAgentLogin login;
    login.kind = CursorAgentLogin::Kind::loggedIn;
    login.file = file;
    login.accessToken = std::move(token);
    return login;
}

CursorAgentCredentialProvider::CursorAgentCredentialProvider(std::vector<std::filesystem::path> files,
                                                             std::filesystem::path home)
    : files_(std::move(files)), home_(std::move(home)) {}

std::optional<CursorCredentials> CursorAgentCredentialProvider::loadCredentials() {
    auto login = CursorAgentLoginFile::read(files_);
    const std::string shown = displayPathBelow(login.file, home_);
    switch (login.kind) {
        case CursorAgentLogin::Kind::none:
            return std::nullopt;
        case CursorAgentLogin::Kind::unreadable:
            throw ProviderError::described(ProductID::cursor,
                                           Message::of("Cannot read the Cursor agent login {file}: {reason}",
                                                       {{"file", shown}, {"reason", login.problem}}),
                                           ProviderErrorCode::unreadableAnswer);
        case CursorAgentLogin::Kind::loggedIn:
            break;
    }
    CursorCredentials credentials;
    // The subject names the account for the web endpoints; a token without one still reads the
    // dashboard endpoint, which takes the token alone.
    credentials.userID = CursorJWT::userID(login.accessToken).value_or("");
    credentials.accessToken = std::move(login.accessToken);
    credentials.source = CursorLoginSource::agent;
    credentials.loginFileShown = shown;
    return credentials;
}

CursorLoginChain::CursorLoginChain(std::shared_ptr<CursorCredentialProviding> editor,
                                   std::shared_ptr<CursorCredentialProviding> agent)
    : editor_(std::move(editor)), agent_(std::move(agent)) {}

std::optional<CursorCredentials> CursorLoginChain::loadCredentials() {
    std::exception_ptr editorFailure;
    try {
        if (auto credentials = editor_->loadCredentials()) return credentials;
    } catch (...) {
        editorFailure = std::current_exception();
    }
    std::optional<CursorCredentials> agent;
    try {
        agent = agent_->loadCredentials();
    } catch (...) {
        // Of two failures the editor's is told: its login would have been the one used.
        if (editorFailure) std::rethrow_exception(editorFailure);
        throw;
    }
    if (agent) return agent;
    if (editorFailure) std::rethrow_exception(editorFailure);
    return std::nullopt;
}

}  // namespace tallywick
