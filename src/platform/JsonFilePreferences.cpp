/*
 * Keeps preferences as one JSON object in memory, loaded once by the constructor and written whole
 * after each change. A missing file means defaults; a file that cannot be read, parsed or is not
 * an object is renamed aside, and if even that fails, writesBlockedBecause_ stops all later
 * writes. Each setter goes through set, which under the mutex updates values_ and calls writeFile;
 * writeFile writes a 0600 temporary file beside the target, fsyncs it and renames it over. Each
 * new write failure is warned once.
 */
#include "platform/JsonFilePreferences.h"

#include "platform/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "model/JsonDecoding.h"
#include "model/Translation.h"
#include "platform/Paths.h"
#include "platform/WarningLine.h"

namespace tallywick {

namespace fs = std::filesystem;

namespace {

// Creates the directory and any missing parents, each readable by the owner only.
// Returns 0 or the errno of the failure.
int createPrivateDirectories(const fs::path& directory) {
    // The directory itself is tried first; only ENOENT leads up to the parent, then back for a
    // retry.
    if (::mkdir(directory.c_str(), 0700) == 0) return 0;
    int failure = errno;
    if (failure == EEXIST) return 0;
    const fs::path parent = directory.parent_path();
    // Stopping at an empty parent or the root ends the recursion; errors such as EACCES return at
    // once.
    if (failure != ENOENT || parent.empty() || parent == directory) return failure;
    if (int parentFailure = createPrivateDirectories(parent)) return parentFailure;
    if (::mkdir(directory.c_str(), 0700) == 0) return 0;
    failure = errno;
    return failure == EEXIST ? 0 : failure;
}

bool writeAll(int fd, const std::string& content) {
    std::size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes with data left would loop forever, so it fails with EIO, which
        // gives the caller's message a cause.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

enum class ReadOutcome { ok, missing, failed };

ReadOutcome readWholeFile(const fs::path& path, std::string& content, int& failure) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        failure = errno;
        // ENOTDIR: a parent is a file; nothing to set aside, and the first write reports it.
        return (failure == ENOENT || failure == ENOTDIR) ? ReadOutcome::missing : ReadOutcome::failed;
    }
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno;
            return ReadOutcome::failed;
        }
        if (n == 0) return ReadOutcome::ok;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// preferences.json.corrupt-<UTC time>, with a counter when that name is already taken so
// that an earlier set-aside file is never replaced.
fs::path setAsidePath(const fs::path& path) {
    const std::string base = path.string() + ".corrupt-" + utcStamp();
    fs::path candidate = base;
    struct stat existing {};
    // lstat counts even a dangling link as taken; names go base, base-2, base-3, … until one is
    // free.
    for (int counter = 2; ::lstat(candidate.c_str(), &existing) == 0; ++counter) {
        candidate = base + "-" + std::to_string(counter);
    }
    return candidate;
}

}  // namespace

JsonFilePreferences::JsonFilePreferences(fs::path path, WarningSink warningSink)
    : path_(std::move(path)), warningSink_(std::move(warningSink)) {
    // A load problem is warned once here; the object is usable in every case.
    if (auto warning = load()) warn(*warning);
}

fs::path JsonFilePreferences::defaultPath(const EnvironmentProviding& environment) {
    return configHome(environment) / "tallywick" / "preferences.json";
}

std::optional<std::string> JsonFilePreferences::load() {
    std::string content;
    int failure = 0;
    const ReadOutcome outcome = readWholeFile(path_, content, failure);
    // A missing file is not an error; values_ stays as constructed and the first set creates the
    // file.
    if (outcome == ReadOutcome::missing) return std::nullopt;
    // Selects the message: true when reading failed, false when the content was read but rejected.
    bool unreadable = true;
    if (outcome == ReadOutcome::ok) {
        // Writing the values back is recursive: a file nested deeper than any preferences
        // ever are would exhaust the stack at the next change, so it counts as unreadable.
        if (!jsondecode::nestsDeeperThan(content, jsondecode::maximumNestingDepth)) {
            // Parsing without exceptions yields a discarded value on bad syntax; a valid array or
            // number still fails is_object.
            auto parsed = nlohmann::json::parse(content, nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object()) {
                values_ = std::move(parsed);
                return std::nullopt;
            }
        }
        unreadable = false;
    }
    // Keep the unusable file for the user instead of overwriting it with the defaults.
    const fs::path aside = setAsidePath(path_);
    // An unmovable file must not be overwritten: every later set skips writeFile, and
    // lastWriteError_ already holds the same text, so the first set does not warn it a second
    // time.
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        const std::string cause = describeFileError(errno);
        writesBlockedBecause_ =
            unreadable ? formatText(tr("The preferences file {path} cannot be read ({reason}) nor moved to {aside} "
                                       "({cause}); so as not to overwrite it, changes are not written to the file "
                                       "and last only for this run."),
                                    {{"path", path_.string()},
                                     {"reason", describeFileError(failure)},
                                     {"aside", aside.string()},
                                     {"cause", cause}})
                       : formatText(tr("The preferences file {path} cannot be parsed nor moved to {aside} ({cause}); "
                                       "so as not to overwrite it, changes are not written to the file and last "
                                       "only for this run."),
                                    {{"path", path_.string()}, {"aside", aside.string()}, {"cause", cause}});
        lastWriteError_ = writesBlockedBecause_;
        return writesBlockedBecause_;
    }
    // After the move, the next set writes a new file at the original path holding only values set
    // from then on.
    if (unreadable) {
        return formatText(
            tr("The preferences file {path} cannot be read ({reason}); it was moved to {aside} and "
               "the defaults are used for this run."),
            {{"path", path_.string()}, {"reason", describeFileError(failure)}, {"aside", aside.string()}});
    }
    return formatText(tr("The preferences file {path} cannot be parsed; it was moved to {aside} and the defaults "
                         "are used for this run."),
                      {{"path", path_.string()}, {"aside", aside.string()}});
}

bool JsonFilePreferences::contains(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    // A key stored as JSON null counts as absent.
    return it != values_.end() && !it->is_null();
}

std::optional<std::int64_t> JsonFilePreferences::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Non-negative integers are stored as unsigned; one above INT64_MAX, such as
    // 9223372036854775808, reads as absent rather than wrapping negative.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    // Floating-point numbers (also integers too large for int64, which the parser keeps as
    // such) are not integers.
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

std::optional<bool> JsonFilePreferences::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::vector<std::string>> JsonFilePreferences::stringList(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(it->size());
    for (const auto& element : *it) {
        // One non-string element makes the whole list absent: ["a", 2] gives nullopt, not ["a"].
        if (!element.is_string()) return std::nullopt;
        list.push_back(element.get<std::string>());
    }
    return list;
}

void JsonFilePreferences::setInteger(const std::string& key, std::int64_t value) { set(key, value); }

void JsonFilePreferences::setBoolean(const std::string& key, bool value) { set(key, value); }

void JsonFilePreferences::setStringList(const std::string& key, const std::vector<std::string>& value) {
    set(key, value);
}

std::optional<std::string> JsonFilePreferences::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

void JsonFilePreferences::setString(const std::string& key, const std::string& value) { set(key, value); }

std::optional<std::string> JsonFilePreferences::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return lastWriteError_;
}

void JsonFilePreferences::set(const std::string& key, nlohmann::json value) {
    std::optional<std::string> warning;
    {
        std::lock_guard lock(mutex_);
        // The in-memory value changes even when the write then fails, so reads in this run still
        // see it.
        values_[key] = std::move(value);
        // Writing inside the lock serializes setters, so each file written contains every change
        // made before it.
        std::optional<std::string> failure = writesBlockedBecause_ ? writesBlockedBecause_ : writeFile();
        // One line per new failure, not one per change while the same cause persists.
        if (failure && failure != lastWriteError_) warning = failure;
        // A success clears the stored error, so the same failure returning later is warned again.
        lastWriteError_ = std::move(failure);
    }
    // The sink is called after the lock is released, so a slow sink does not hold up other
    // callers.
    if (warning) warn(*warning);
}

std::optional<std::string> JsonFilePreferences::writeFile() const {
    auto failed = [this](int code) {
        return std::optional<std::string>(
            formatText(tr("Cannot write the preferences file {path} ({reason}); changes last only for this run."),
                       {{"path", path_.string()}, {"reason", describeFileError(code)}}));
    };
    // A preferences file kept elsewhere and linked here (dotfiles) is written where it lives; the
    // link stays. A link to something that is not a file of the user's own is left alone.
    fs::path target = path_;
    struct stat link {};
    // lstat sees the link itself; weakly_canonical resolves it even when its target does not exist
    // yet, so a dangling link gets the file created at its target.
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code error;
        target = fs::weakly_canonical(path_, error);
        struct stat info {};
        const bool exists = !error && ::stat(target.c_str(), &info) == 0;
        // Refused when resolution fails or the target exists but is not a regular file owned by
        // the effective user.
        if (error || (exists && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()))) {
            return std::optional<std::string>(formatText(
                tr("Cannot write the preferences file {path}: it is a symbolic link to something that is not a file "
                   "of your own; changes last only for this run."),
                {{"path", path_.string()}}));
        }
    }
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (int failure = createPrivateDirectories(directory)) return failed(failure);

    // Invalid UTF-8 from a caller is replaced rather than thrown: a preference never fails.
    const std::string content = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    // A hidden temporary file in the target's own directory keeps the rename on one filesystem;
    // mkstemp fills in the XXXXXX in place, hence the writable buffer.
    std::string temporary = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    FileDescriptor file(::mkstemp(temporary.data()));
    if (file.get() < 0) return failed(errno);
    auto discard = [&](int code) {
        ::unlink(temporary.c_str());
        return failed(code);
    };
    if (::fchmod(file.get(), 0600) != 0) return discard(errno);
    if (!writeAll(file.get(), content)) return discard(errno);
    // fsync before rename leaves either the old file or the complete new one under the target's
    // name after a crash.
    if (::fsync(file.get()) != 0) return discard(errno);
    if (file.close() != 0) return discard(errno);
    // Each failure after mkstemp removes the temporary file; the target keeps its previous
    // content.
    if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(errno);

    // Make the rename itself durable; the data is already safe, so a failure here is ignored.
    FileDescriptor directoryHandle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryHandle.get() >= 0) ::fsync(directoryHandle.get());
    return std::nullopt;
}

void JsonFilePreferences::warn(const std::string& text) const { writeWarningLine(warningSink_, text); }

}  // namespace tallywick
