/*
 * Keeps secrets as one flat JSON object of names and keys in a single file, refusing the file or
 * its folder when it is a link, belongs to someone else, or is open to other users. Each operation
 * opens the folder as a descriptor without following links and then works relative to that
 * descriptor with openat, fstatat, renameat and unlinkat, so a path swapped between checks is
 * never followed. Saves, deletes and removal take an exclusive flock on the folder, read the whole
 * file, change the map, and write a temporary file that is renamed over the old one. Account ids
 * are turned into file names through names_, and every buffer that held a key is zeroed before it
 * is dropped. All refusals are serviceUnavailable errors whose messages name the display path.
 */
#include "platform/FileCredentialStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "model/JsonDecoding.h"
#include "model/Translation.h"
#include "model/Utf8.h"
#include "platform/Paths.h"
#include "platform/PosixFile.h"

namespace tallywick {

namespace fs = std::filesystem;

namespace {

// Far beyond any number of keys; a larger file is not one of ours.
constexpr std::size_t largestFile = 1024 * 1024;

// A name in the file and its key.
using Entries = std::map<std::string, std::string>;

// How the messages name the file and its folder.
struct Names {
    std::string file;
    std::string folder;
};

// Every refusal becomes a serviceUnavailable credential store error carrying the translated
// message.
[[noreturn]] void refuse(const std::string& text) { throw CredentialStoreError::serviceUnavailable(text); }

std::string modeText(mode_t mode) {
    char text[8];
    // Masking with 07777 keeps the permission and special bits and drops the file type, so a
    // folder whose st_mode is 040755 prints as "0755".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

[[noreturn]] void cannotRead(const Names& names, int code) {
    refuse(formatText(tr("Cannot read the credentials file {path} ({reason})."),
                      {{"path", names.file}, {"reason", describeFileError(code)}}));
}

[[noreturn]] void cannotSave(const Names& names, int code) {
    refuse(formatText(tr("Cannot save to the credentials file {path} ({reason}); nothing was changed."),
                      {{"path", names.file}, {"reason", describeFileError(code)}}));
}

[[noreturn]] void notCredentialsJson(const Names& names) {
    refuse(formatText(tr("The credentials file {path} is not a valid JSON object of product ids and keys; it is left "
                         "as it is. Fix or remove it, then try again."),
                      {{"path", names.file}}));
}

// Creates the directory and any missing parents, each open to the owner only. Returns 0 or the
// errno of the failure.
int createPrivateDirectories(const fs::path& directory) {
    // For example, with ~/.config missing, creating ~/.config/tallywick fails with ENOENT, the
    // recursion creates ~/.config with 0700, and this mkdir is tried again. EEXIST counts as
    // success even for a non-folder, because openFolder checks what is there afterwards.
    if (::mkdir(directory.c_str(), 0700) == 0) return 0;
    int failure = errno;
    if (failure == EEXIST) return 0;
    const fs::path parent = directory.parent_path();
    // Any error other than a missing parent, or reaching the root or an empty path, ends the
    // recursion with that errno.
    if (failure != ENOENT || parent.empty() || parent == directory) return failure;
    if (int parentFailure = createPrivateDirectories(parent)) return parentFailure;
    // An EEXIST on the retry means another process made the folder in the meantime, which is
    // success.
    if (::mkdir(directory.c_str(), 0700) == 0) return 0;
    failure = errno;
    return failure == EEXIST ? 0 : failure;
}

// Opens the folder of `file` without following a link and checks that it is the user's own and
// closed to everyone else. Leaves `folder` unopened when there is no folder, and, for `reading`,
// also when the folder is refused but holds no file: with nothing in it there is nothing to keep
// safe, and a keyring machine whose config folder is open to others reads on undisturbed.
void openFolder(const fs::path& file, const Names& names, bool reading, FileDescriptor& folder) {
    // A bare file name lives in the current folder.
    const fs::path path = file.has_parent_path() ? file.parent_path() : fs::path(".");
    auto nothingToRead = [&] {
        struct stat info {};
        // This is true only for a read whose file itself is absent (lstat says ENOENT); a dangling
        // link there counts as present.
        return reading && ::lstat(file.c_str(), &info) != 0 && errno == ENOENT;
    };
    // O_NOFOLLOW makes the open fail on a link and O_DIRECTORY on a non-folder; the lstat below
    // tells these cases apart to give a precise message.
    folder.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen()) {
        const int failure = errno;
        // A missing folder is left unopened: readers treat that as no file, and a save creates the
        // folder.
        if (failure == ENOENT || nothingToRead()) return;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0) {
            if (S_ISLNK(link.st_mode)) {
                refuse(formatText(tr("The folder {folder} is a symbolic link, so no credentials are kept in it. "
                                     "Replace the link with a folder of your own (mkdir -m 700 {folder}), then try "
                                     "again."),
                                  {{"folder", names.folder}}));
            }
            if (!S_ISDIR(link.st_mode)) {
                refuse(formatText(
                    tr("{folder} is not a folder, so no credentials are kept in it. Move it aside, then try again."),
                    {{"folder", names.folder}}));
            }
        }
        // Any other failure, such as EACCES, gets the generic cannot-read message with its errno.
        cannotRead(names, failure);
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0) cannotRead(names, errno);
    // The folder is accepted only when the effective user owns it and no group or other bits are
    // set: 0700 passes, 0750 fails because 0750 & 077 is 050.
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) == 0) return;
    // A refused folder holding no file is closed and treated as empty for reading, so no message
    // is raised.
    if (nothingToRead()) {
        folder.reset();
        return;
    }
    // Ownership is checked before mode, so a foreign folder gets the ownership message even when
    // it is also open to others.
    if (info.st_uid != ::geteuid()) {
        refuse(formatText(tr("The folder {folder} belongs to another user, so no credentials are kept in it. Move it "
                             "aside, then try again."),
                          {{"folder", names.folder}}));
    }
    refuse(formatText(tr("The folder {folder} is open to other users (mode {mode}), so no credentials are kept in "
                         "it. Run chmod 700 {folder}, then try again."),
                      {{"folder", names.folder}, {"mode", modeText(info.st_mode)}}));
}

[[noreturn]] void fileIsLink(const Names& names) {
    refuse(formatText(tr("The credentials file {path} is a symbolic link, which is not followed. Replace the link "
                         "with the file itself, then try again."),
                      {{"path", names.file}}));
}

// A regular file of the user's own that no one else can open.
void checkFile(const struct stat& info, const Names& names) {
    // The order is link, then file type, then owner, then mode; a link shows up only in stat data
    // taken without following it.
    if (S_ISLNK(info.st_mode)) fileIsLink(names);
    if (!S_ISREG(info.st_mode)) {
        refuse(formatText(tr("The credentials file {path} is not a regular file. Move it aside, then try again."),
                          {{"path", names.file}}));
    }
    if (info.st_uid != ::geteuid()) {
        refuse(formatText(tr("The credentials file {path} belongs to another user, so it is not used. Move it aside, "
                             "then try again."),
                          {{"path", names.file}}));
    }
    // For example, 0644 & 077 is 044, so the file is refused, while 0600 passes.
    if ((info.st_mode & 077) != 0) {
        refuse(formatText(tr("The credentials file {path} is open to other users (mode {mode}), so it is not used. "
                             "Run chmod 600 {path}, then try again."),
                          {{"path", names.file}, {"mode", modeText(info.st_mode)}}));
    }
}

// Whether a file is in the folder under `name`; a link or anything but a proper file there is
// refused.
bool fileIsThere(int folder, const std::string& name, const Names& names) {
    struct stat info {};
    // Not following links means a link here is seen as a link and refused by checkFile, not
    // resolved.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        cannotRead(names, errno);
    }
    checkFile(info, names);
    return true;
}

// Clears a buffer that held keys before it is given back.
void wipe(std::string& text) {
    if (!text.empty()) ::explicit_bzero(text.data(), text.size());
    text.clear();
}

Entries parseEntries(const std::string& content, const Names& names) {
    // A proper file is one level deep; the check keeps a hostile one from going deep at all.
    if (jsondecode::nestsDeeperThan(content, 8)) notCredentialsJson(names);
    // With exceptions off the parser returns a discarded value on bad JSON, which leads to the
    // same refusal as a non-object.
    auto document = nlohmann::json::parse(content, nullptr, false);
    if (document.is_discarded() || !document.is_object()) notCredentialsJson(names);
    Entries entries;
    for (auto& [name, value] : document.items()) {
        // A single non-string value, such as a number or a nested object, rejects the whole file
        // instead of skipping the entry.
        if (!value.is_string()) notCredentialsJson(names);
        entries[name] = value.get<std::string>();
    }
    // The parsed document holds its own copies of the keys, so they are zeroed here before the
    // document is destroyed.
    for (auto& [name, value] : document.items()) {
        if (auto* text = value.get_ptr<std::string*>()) wipe(*text);
    }
    return entries;
}

// The file's entries, or none when there is no file.
std::optional<Entries> readEntries(int folder, const std::string& name, const Names& names) {
    // Non-blocking, so that a FIFO put in its place cannot hang the open; it is refused below.
    FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.isOpen()) {
        const int failure = errno;
        if (failure == ENOENT) return std::nullopt;
        if (failure == ELOOP) fileIsLink(names);
        cannotRead(names, failure);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) cannotRead(names, errno);
    // The non-blocking open succeeds on a FIFO, and checkFile then refuses it as not a regular
    // file.
    checkFile(info, names);
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        // Reads interrupted by a signal are retried, not treated as errors.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int failure = errno;
            wipe(content);
            cannotRead(names, failure);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        // The size is checked after each append, so at most one buffer past 1 MiB (1048576 bytes)
        // is read before the file is refused.
        if (content.size() > largestFile) {
            wipe(content);
            notCredentialsJson(names);
        }
    }
    ::explicit_bzero(buffer, sizeof buffer);
    // content is wiped whether parsing succeeds or throws.
    try {
        auto entries = parseEntries(content, names);
        wipe(content);
        return entries;
    } catch (...) {
        wipe(content);
        throw;
    }
}

bool writeAll(int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // write returning 0 would otherwise leave errno unset; EIO gives the caller a real error
        // code to report.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string temporaryName(const std::string& name) {
    // The generator is seeded once per thread. Names only have to be unlikely to clash, because
    // O_EXCL rejects an existing one; "credentials.json" becomes ".credentials.json." followed by
    // 16 hex digits.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return "." + name + "." + suffix;
}

// Replaces the file with these entries: a new file of mode 0600 beside it, written and synced,
// then renamed over it, so that the old content stays whole until the new one is.
void writeEntries(int folder, const std::string& name, const Entries& entries, const Names& names) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : entries) document[key] = value;
    // Indented by two spaces, with a trailing newline.
    std::string content = document.dump(2) + "\n";
    for (auto& [key, value] : document.items()) {
        if (auto* text = value.get_ptr<std::string*>()) wipe(*text);
    }

    std::string temporary;
    FileDescriptor file;
    // Up to 100 names are tried while each clashes (EEXIST); any other open failure stops at once
    // and is reported.
    for (int attempt = 0; attempt < 100 && !file.isOpen(); ++attempt) {
        temporary = temporaryName(name);
        file.reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen() && errno != EEXIST) break;
    }
    if (!file.isOpen()) {
        const int failure = errno;
        wipe(content);
        cannotSave(names, failure);
    }
    // Closes and deletes the temporary file, wipes the text and throws, leaving the old file
    // untouched. errno is read when the argument is evaluated, so the errno of the failing call is
    // the one passed in.
    auto discard = [&](int code) {
        file.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        wipe(content);
        cannotSave(names, code);
    };
    // fchmod sets exactly 0600 whatever the umask made of the creation mode.
    if (::fchmod(file.get(), 0600) != 0) discard(errno);
    if (!writeAll(file.get(), content)) discard(errno);
    // Syncing before the rename means the name never points at a file whose content is not yet on
    // disk.
    if (::fsync(file.get()) != 0) discard(errno);
    if (file.close() != 0) discard(errno);
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) discard(errno);
    wipe(content);
    // Makes the rename itself durable; the content is already safe, so a failure is ignored.
    ::fsync(folder);
}

void lockFolder(int folder, const Names& names) {
    // A blocking exclusive lock on the folder descriptor serialises writers across processes; it
    // lasts until the caller's descriptor closes. Interrupted waits are retried.
    while (::flock(folder, LOCK_EX) != 0) {
        if (errno != EINTR) cannotSave(names, errno);
    }
}

}  // namespace

FileCredentialStore::FileCredentialStore(fs::path file, std::map<std::string, std::string> names,
                                         std::string displayPath)
    : file_(std::move(file)), names_(std::move(names)), displayPath_(std::move(displayPath)) {
    // An empty display path falls back to the real path's text.
    if (displayPath_.empty()) displayPath_ = file_.string();
}

fs::path FileCredentialStore::defaultPath(const EnvironmentProviding& environment) {
    return configHome(environment) / "tallywick" / "credentials.json";
}

std::string FileCredentialStore::nameOf(const std::string& account) const {
    auto found = names_.find(account);
    // An account with no entry in names_ is stored under its own id.
    return found == names_.end() ? account : found->second;
}

// The reverse lookup scans names_ in account order, takes the first account mapped to this name,
// and passes unmapped names through unchanged.
std::string FileCredentialStore::accountOf(const std::string& name) const {
    for (const auto& [account, named] : names_) {
        if (named == name) return account;
    }
    return name;
}

namespace {

Names namesOf(const std::string& displayPath) {
    // Messages name the folder from the display path, so "~/.config/tallywick/credentials.json"
    // yields the folder "~/.config/tallywick".
    fs::path folder = fs::path(displayPath).parent_path();
    return {displayPath, folder.empty() ? std::string(".") : folder.string()};
}

fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Where no home folder is known there is no file to read, and none is made anywhere else.
bool hasPlace(const fs::path& file) { return !file.filename().empty(); }

// The path is empty only when no home folder could be found, as in FallbackCredentialStore::make.
std::string noPlaceText() {
    return tr("No home folder is known, so there is no place for the credentials file. Set HOME, then try again.");
}

}  // namespace

// Reads take no lock; the rename in writeEntries replaces the file in one step, so a reader sees
// either the old content or the new.
std::optional<std::string> FileCredentialStore::readSecret(const std::string& account) {
    if (!hasPlace(file_)) return std::nullopt;
    const Names names = namesOf(displayPath_);
    FileDescriptor folder;
    openFolder(file_, names, true, folder);
    if (!folder.isOpen()) return std::nullopt;
    auto entries = readEntries(folder.get(), file_.filename().string(), names);
    if (!entries) return std::nullopt;
    std::optional<std::string> secret;
    // Only the wanted key is copied out; every entry, including the original of that key, is then
    // wiped.
    if (auto found = entries->find(nameOf(account)); found != entries->end()) secret = found->second;
    for (auto& [name, value] : *entries) wipe(value);
    return secret;
}

void FileCredentialStore::saveSecret(const std::string& secret, const std::string& account) {
    // The file is JSON text, which holds nothing else.
    if (!isValidUtf8(secret)) throw CredentialStoreError::invalidSecretEncoding();
    if (!hasPlace(file_)) refuse(noPlaceText());
    const Names names = namesOf(displayPath_);
    const fs::path folderPath = folderOf(file_);
    FileDescriptor folder;
    openFolder(file_, names, false, folder);
    // A missing folder is created with mode 0700, together with any missing parents, then opened
    // again with the same checks; if it is still not open the save fails with ENOENT.
    if (!folder.isOpen()) {
        if (int failure = createPrivateDirectories(folderPath)) cannotSave(names, failure);
        openFolder(file_, names, false, folder);
        if (!folder.isOpen()) cannotSave(names, ENOENT);
    }
    // The lock is held from reading to renaming, so two concurrent saves cannot each write a map
    // missing the other's key.
    lockFolder(folder.get(), names);
    const std::string name = file_.filename().string();
    // An absent file starts as an empty map.
    Entries entries = readEntries(folder.get(), name, names).value_or(Entries{});
    entries[nameOf(account)] = secret;
    try {
        writeEntries(folder.get(), name, entries, names);
    } catch (...) {
        for (auto& [key, value] : entries) wipe(value);
        throw;
    }
    for (auto& [key, value] : entries) wipe(value);
}

void FileCredentialStore::deleteSecret(const std::string& account) {
    if (!hasPlace(file_)) return;
    const Names names = namesOf(displayPath_);
    FileDescriptor folder;
    openFolder(file_, names, true, folder);
    if (!folder.isOpen()) return;
    lockFolder(folder.get(), names);
    const std::string name = file_.filename().string();
    auto entries = readEntries(folder.get(), name, names);
    // When there is no file or no such key, nothing is written; any entries that were read are
    // only wiped.
    if (!entries || entries->erase(nameOf(account)) == 0) {
        if (entries) {
            for (auto& [key, value] : *entries) wipe(value);
        }
        return;
    }
    // Removing the last key unlinks the file instead of writing an empty object.
    if (entries->empty()) {
        if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) cannotSave(names, errno);
        ::fsync(folder.get());
        return;
    }
    try {
        writeEntries(folder.get(), name, *entries, names);
    } catch (...) {
        for (auto& [key, value] : *entries) wipe(value);
        throw;
    }
    for (auto& [key, value] : *entries) wipe(value);
}

// readAll takes no lock, and its map is keyed by account id, not by the file's names.
std::map<std::string, std::string> FileCredentialStore::readAll() {
    if (!hasPlace(file_)) return {};
    const Names names = namesOf(displayPath_);
    FileDescriptor folder;
    openFolder(file_, names, true, folder);
    if (!folder.isOpen()) return {};
    auto entries = readEntries(folder.get(), file_.filename().string(), names);
    std::map<std::string, std::string> secrets;
    if (!entries) return secrets;
    for (auto& [name, value] : *entries) {
        secrets[accountOf(name)] = value;
        wipe(value);
    }
    return secrets;
}

bool FileCredentialStore::exists() const {
    struct stat info {};
    // lstat only tests for presence: a link or a foreign file counts as existing here, and any
    // refusal comes later from the operation that opens it.
    return hasPlace(file_) && ::lstat(file_.c_str(), &info) == 0;
}

void FileCredentialStore::remove() {
    if (!hasPlace(file_)) return;
    const Names names = namesOf(displayPath_);
    FileDescriptor folder;
    openFolder(file_, names, true, folder);
    if (!folder.isOpen()) return;
    lockFolder(folder.get(), names);
    const std::string name = file_.filename().string();
    // fileIsThere refuses a link or an unfit file instead of unlinking it, and a missing file ends
    // quietly.
    if (!fileIsThere(folder.get(), name, names)) return;
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) cannotSave(names, errno);
    ::fsync(folder.get());
}

// Runs the save's checks without writing: the folder with reading set to false, then a parse of
// any existing file. A missing folder is no problem, since a save would create it. Only credential
// store errors become the returned text.
std::optional<std::string> FileCredentialStore::savingProblem() {
    if (!hasPlace(file_)) return noPlaceText();
    try {
        const Names names = namesOf(displayPath_);
        FileDescriptor folder;
        openFolder(file_, names, false, folder);
        if (!folder.isOpen()) return std::nullopt;
        if (auto entries = readEntries(folder.get(), file_.filename().string(), names)) {
            for (auto& [name, value] : *entries) wipe(value);
        }
        return std::nullopt;
    } catch (const CredentialStoreError& error) {
        return error.description();
    }
}

}  // namespace tallywick
