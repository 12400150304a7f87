// The credentials file for machines without a keyring, and the store that chooses between the
// keyring and that file. The file's messages are checked by what both languages show alike:
// the path, the mode and the command that fixes it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/FallbackCredentialStore.h"
#include "platform/FileCredentialStore.h"
#include "platform/SecretServiceCredentialStore.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

namespace fs = std::filesystem;
using test::TempDirectory;

// The three account ids used throughout; two are listed in fileNames, and tests add one more
// account that has no entry there.
const std::string kimiAccount = "token-plan.kimi-coding-api-key";
const std::string zhipuAccount = "token-plan.zhipu-coding-api-key";
const std::string claudeAccount = "claude-code-oauth-token";

// Maps each account id to the key the file stores it under; an account missing from this map is
// stored under its own id, as the test checking the file's JSON after three saves shows.
const std::map<std::string, std::string> fileNames{
    {kimiAccount, "kimi"}, {zhipuAccount, "zhipu"}, {claudeAccount, "claude-code"}};

// Uses lstat, so a symlink reports its own mode rather than its target's; the 07777 mask keeps
// permission, setuid, setgid and sticky bits and drops the file-type bits. A failed lstat records
// a non-fatal failure and returns 0 from the zeroed struct.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Used to tell a file that was replaced by a rename (new inode) from one rewritten in place (same
// inode).
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// Reads in binary so embedded NULs and line breaks survive; a missing file opens a failed stream
// and yields an empty string.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mode is set by chmod after writing, so it does not depend on the umask. ASSERT_EQ here only
// returns from this helper, not from the calling test.
void writeFile(const fs::path& path, const std::string& content, mode_t mode = 0600) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Everything below a directory: each entry's kind, mode and (for files) content, so that a
// refused operation can be shown to have changed nothing at all.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keyed by path relative to the root, so two snapshots of the same tree compare equal with ==
    // regardless of iteration order.
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path path = it->path();
        // Each entry records its mode; symlinks also record their target text and regular files
        // their content, so a changed link, mode or file all show up as a difference.
        std::string state = std::to_string(modeOf(path));
        if (fs::is_symlink(path)) {
            state += " -> " + fs::read_symlink(path).string();
        } else if (fs::is_regular_file(path)) {
            state += " " + contentOf(path);
        }
        entries[fs::relative(path, root).string()] = state;
    }
    return entries;
}

// The kind and text of the CredentialStoreError the operation throws.
std::pair<CredentialStoreError::Kind, std::string> failureOf(const std::function<void()>& operation) {
    // Returns the kind and description of the first CredentialStoreError; any other exception type
    // passes through to the test.
    try {
        operation();
    } catch (const CredentialStoreError& error) {
        return {error.kind(), error.description()};
    }
    // If nothing is thrown the test is failed and a placeholder kind with empty text is returned,
    // so checks on the kind also fail.
    ADD_FAILURE() << "no CredentialStoreError was thrown";
    return {CredentialStoreError::Kind::unexpectedStatus, ""};
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Members are initialised in declaration order: root first, then the folder and file paths built
// from it, then the store; moving store above them would hand it an empty path.
class FileStore : public testing::Test {
protected:
    TempDirectory root;
    fs::path folder = root / "config/tallywick";
    fs::path file = folder / "credentials.json";
    // Constructing the store creates nothing on disk, as the first test shows when it checks the
    // folder is still absent.
    FileCredentialStore store{file, fileNames};
};

TEST_F(FileStore, KeepsKeysByProductIdInAPrivateFileReplacedAsAWhole) {
    // On a fresh path reading finds nothing and deleting is not an error; neither may create the
    // folder.
    EXPECT_EQ(store.readSecret(kimiAccount), std::nullopt);
    EXPECT_TRUE(store.readAll().empty());
    EXPECT_NO_THROW(store.deleteSecret(kimiAccount));
    EXPECT_FALSE(fs::exists(folder));  // reading and clearing create nothing

    // Whatever the umask lets through, the folder is 0700 and the file 0600.
    const mode_t previousMask = ::umask(0);
    // Saving with umask 0 shows the 0700 and 0600 modes are set explicitly, since nothing would be
    // masked off.
    store.saveSecret("sk-kimi-1", kimiAccount);
    ::umask(previousMask);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // The key in the file is the short name from fileNames, not the account id.
    EXPECT_EQ(nlohmann::json::parse(contentOf(file)), (nlohmann::json{{"kimi", "sk-kimi-1"}}));

    // A save writes a new file and renames it over the old one: a reader that has the old one
    // open still reads it whole, and no temporary file is left behind.
    const ino_t first = inodeOf(file);
    // Opened before the next saves, this descriptor keeps the old inode alive, so reading it
    // afterwards shows whether the old file was replaced or overwritten.
    const int oldFile = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(oldFile, 0);
    store.saveSecret("sk-claude", claudeAccount);
    store.saveSecret("sk-kimi-2", kimiAccount);
    // An account with no entry in fileNames is stored under its own id.
    store.saveSecret("other", "an-account-without-a-product");
    EXPECT_NE(inodeOf(file), first);
    char buffer[256] = {};
    // One byte of the 256 is kept back; the old file holds only one short key, so a single read
    // gets all of it.
    const ssize_t n = ::read(oldFile, buffer, sizeof buffer - 1);
    ::close(oldFile);
    ASSERT_GT(n, 0);
    EXPECT_EQ(nlohmann::json::parse(std::string(buffer, static_cast<std::size_t>(n))),
              (nlohmann::json{{"kimi", "sk-kimi-1"}}));
    EXPECT_EQ(nlohmann::json::parse(contentOf(file)),
              (nlohmann::json{
                  {"kimi", "sk-kimi-2"}, {"claude-code", "sk-claude"}, {"an-account-without-a-product", "other"}}));
    // Exactly one entry in the folder means no temporary file from the replacing saves is left
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    EXPECT_EQ(modeOf(file), 0600u);

    EXPECT_EQ(store.readSecret(kimiAccount), "sk-kimi-2");
    EXPECT_EQ(store.readSecret(zhipuAccount), std::nullopt);
    // readAll maps the file's short names back to account ids; accounts without a short name come
    // back unchanged.
    EXPECT_EQ(store.readAll(), (std::map<std::string, std::string>{{kimiAccount, "sk-kimi-2"},
                                                                   {claudeAccount, "sk-claude"},
                                                                   {"an-account-without-a-product", "other"}}));

    // Clearing takes one key out; the file goes with the last one.
    store.deleteSecret(kimiAccount);
    // Deleting the last key but one leaves the remaining key alone.
    store.deleteSecret("an-account-without-a-product");
    EXPECT_EQ(nlohmann::json::parse(contentOf(file)), (nlohmann::json{{"claude-code", "sk-claude"}}));
    store.deleteSecret(claudeAccount);
    // Deleting the last key removes the file, but the folder stays.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(folder));
}

TEST_F(FileStore, KeepsSecretsByteForByteAndRefusesWhatJsonCannotHold) {
    // Covers surrounding whitespace, non-ASCII text, JSON quotes and backslashes, an embedded NUL
    // (the length 10 keeps it) and the empty string; each save replaces the previous one.
    for (const std::string& secret :
         {std::string("  spaces and a line break around\n"), std::string("中文密钥-🔑 \"quoted\" \\"),
          std::string("nul\0inside", 10), std::string()}) {
        store.saveSecret(secret, kimiAccount);
        EXPECT_EQ(store.readSecret(kimiAccount), secret);
    }
    const std::string before = contentOf(file);
    // These bytes are not valid UTF-8, so JSON cannot hold them; the save must fail with its own
    // kind and leave the file byte-for-byte as it was.
    auto [kind, text] = failureOf([&] { store.saveSecret("\xff\xfe", kimiAccount); });
    EXPECT_EQ(kind, CredentialStoreError::Kind::invalidSecretEncoding);
    EXPECT_EQ(contentOf(file), before);
}

// Each case builds a place that must not be used and says what the refusal names.
struct Refusal {
    const char* name;
    // Builds the bad setup given the credentials folder and a sibling directory outside it, where
    // a link may point.
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> arrange;
    // What the message names (given the folder), whatever the language.
    std::function<std::vector<std::string>(const fs::path& folder)> named;
    bool readable;  // reading finds nothing to protect and simply finds nothing
};

TEST_F(FileStore, RefusesLinksAndPlacesOpenToOthersAndWritesNothing) {
    // The secret starts with "sk-", so the final check that no message contains "sk-" also covers
    // keys found through a link.
    const std::string key = R"({"kimi": "sk-kept-elsewhere"})";
    const std::vector<Refusal> refusals = {
        {"folder is a link",
         [&](const fs::path& f, const fs::path& elsewhere) {
             // The folder path itself is a directory symlink to elsewhere, where a well-formed
             // credentials file waits to be used.
             writeFile(elsewhere / "credentials.json", key);
             fs::create_directories(f.parent_path());
             fs::create_directory_symlink(elsewhere, f);
         },
         [](const fs::path& f) { return std::vector<std::string>{f.string()}; }, false},
        {"file is a link",
         [&](const fs::path& f, const fs::path& elsewhere) {
             writeFile(elsewhere / "keys.json", key);
             // The folder is private, so the only fault is that the file is a symlink to a valid
             // file elsewhere.
             fs::create_directories(f);
             ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
             fs::create_symlink(elsewhere / "keys.json", f / "credentials.json");
         },
         [](const fs::path& f) { return std::vector<std::string>{(f / "credentials.json").string()}; }, false},
        {"file is a dangling link",
         [&](const fs::path& f, const fs::path& elsewhere) {
             fs::create_directories(f);
             ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
             // The link points at a path that does not exist, so following it on save would create
             // a file elsewhere.
             fs::create_symlink(elsewhere / "not-yet", f / "credentials.json");
         },
         [](const fs::path& f) { return std::vector<std::string>{(f / "credentials.json").string()}; }, false},
        {"file open to others",
         [&](const fs::path& f, const fs::path&) {
             fs::create_directories(f);
             ASSERT_EQ(::chmod(f.c_str(), 0700), 0);
             // A private folder with a file readable by everyone, so the message names the mode
             // and the chmod 600 that fixes it.
             writeFile(f / "credentials.json", key, 0644);
         },
         [](const fs::path& f) {
             return std::vector<std::string>{"0644", "chmod 600 " + (f / "credentials.json").string()};
         },
         false},
        {"folder open to others, with a file",
         [&](const fs::path& f, const fs::path&) {
             writeFile(f / "credentials.json", key);
             // writeFile makes the folder with default permissions; it is then opened to others
             // after the file is in place.
             ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
         },
         [](const fs::path& f) {
             return std::vector<std::string>{"0755", "chmod 700 " + f.string()};
         },
         false},
        {"folder open to others, without a file",
         [&](const fs::path& f, const fs::path&) {
             fs::create_directories(f);
             // An open folder with no file; reading and deleting find nothing to expose, which is
             // why this case is marked readable.
             ASSERT_EQ(::chmod(f.c_str(), 0750), 0);
         },
         [](const fs::path& f) {
             return std::vector<std::string>{"0750", "chmod 700 " + f.string()};
         },
         true},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Each case gets its own temporary directory, so one case's links and modes cannot affect
        // another.
        TempDirectory place;
        const fs::path f = place / "config/tallywick";
        const fs::path elsewhere = place / "elsewhere";
        fs::create_directories(elsewhere);
        refusal.arrange(f, elsewhere);
        // The store is built only after the setup, and the snapshot taken before any operation, so
        // every later change would show.
        FileCredentialStore refused(f / "credentials.json", fileNames);
        const auto before = snapshot(place.path());

        auto [kind, text] = failureOf([&] { refused.saveSecret("sk-new-key", kimiAccount); });
        EXPECT_EQ(kind, CredentialStoreError::Kind::serviceUnavailable);
        for (const auto& named : refusal.named(f)) {
            EXPECT_TRUE(contains(text, named)) << text << "\nlacks: " << named;
        }
        // savingProblem returns the same text that a save throws, without attempting one.
        EXPECT_EQ(refused.savingProblem(), text);
        if (refusal.readable) {
            EXPECT_EQ(refused.readSecret(kimiAccount), std::nullopt);
            EXPECT_NO_THROW(refused.deleteSecret(kimiAccount));
        } else {
            // For unreadable setups read, delete and remove each fail with exactly the save's
            // message.
            EXPECT_EQ(failureOf([&] { refused.readSecret(kimiAccount); }).second, text);
            EXPECT_EQ(failureOf([&] { refused.deleteSecret(kimiAccount); }).second, text);
            EXPECT_EQ(failureOf([&] { refused.remove(); }).second, text);
        }
        // Nothing on disk may differ: no new file, no changed mode, no followed link.
        EXPECT_EQ(snapshot(place.path()), before);
        EXPECT_FALSE(contains(text, "sk-"));
    }
}

TEST_F(FileStore, ReportsAFileThatIsNotItsJsonAndLeavesItAsItIs) {
    // Empty, non-JSON, a list, a number value, a nested object, an unterminated string, invalid
    // UTF-8 inside a string, and nesting 100000 levels deep: each must be reported the same way as
    // the others.
    const std::vector<std::string> contents = {
        "",
        "not json",
        "[\"kimi\", \"sk-in-a-list\"]",
        R"({"kimi": 5})",
        R"({"kimi": {"key": "sk-nested"}})",
        R"({"kimi": "sk-cut-short)",
        "{\"kimi\": \"\xff\xfe\"}",
        std::string(100000, '[') + std::string(100000, ']'),
    };
    for (const auto& content : contents) {
        SCOPED_TRACE(content.substr(0, 40));
        // writeFile creates the folder with umask-dependent permissions; the chmod to 0700 makes
        // the content the only fault.
        writeFile(file, content);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        auto [kind, text] = failureOf([&] { store.readSecret(kimiAccount); });
        EXPECT_EQ(kind, CredentialStoreError::Kind::serviceUnavailable);
        EXPECT_TRUE(contains(text, file.string())) << text;
        // A save for a different account is refused too, so a file the store cannot read is never
        // overwritten.
        EXPECT_EQ(failureOf([&] { store.saveSecret("sk-new-key", zhipuAccount); }).second, text);
        EXPECT_EQ(failureOf([&] { store.deleteSecret(kimiAccount); }).second, text);
        EXPECT_EQ(store.savingProblem(), text);
        EXPECT_EQ(contentOf(file), content);
        // The message must not quote the file's contents, which may hold keys.
        EXPECT_FALSE(contains(text, "sk-"));
    }
}

// --- The store that chooses. These run with the private session's keyring.

const std::string testService = "app.tallywick.Tests.FallbackCredentialStore";

class ChoosingStore : public testing::Test {
protected:
    TempDirectory root;
    fs::path file = root / "config/tallywick/credentials.json";
    // A service name of its own keeps these tests away from the application's real keyring items.
    std::shared_ptr<SecretServiceCredentialStore> keyring = std::make_shared<SecretServiceCredentialStore>(testService);
    // The same pointers are handed to each FallbackCredentialStore, so tests can set up and
    // inspect each store directly.
    std::shared_ptr<FileCredentialStore> fileStore = std::make_shared<FileCredentialStore>(file, fileNames);

    // The choice stands for the TALLYWICK_CREDENTIALS_STORE value, as the later tests show;
    // nullopt means no choice was made.
    FallbackCredentialStore make(std::optional<std::string> choice = std::nullopt) {
        return FallbackCredentialStore(keyring, fileStore, std::move(choice));
    }

    // Only keyring items need removing; the file lives under root, which the fixture's temporary
    // directory owns.
    void TearDown() override {
        for (const auto& account : {kimiAccount, zhipuAccount, claudeAccount}) keyring->deleteSecret(account);
    }
};

TEST_F(ChoosingStore, ReadsTheKeyringFirstAndMovesTheFileIntoItAtTheNextSave) {
    // Keys saved while there was no keyring, and one the keyring got in the meantime.
    fileStore->saveSecret("sk-file-kimi", kimiAccount);
    fileStore->saveSecret("sk-file-zhipu", zhipuAccount);
    keyring->saveSecret("sk-keyring-zhipu", zhipuAccount);
    // The file holds two accounts and the keyring one of them, so both precedence and moving can
    // be checked.
    auto store = make();

    // The keyring answers, so it is the placement; fileLeftOver reports keys still waiting in the
    // file.
    auto place = store.placement();
    EXPECT_EQ(place.kind, FallbackCredentialStore::Kind::keyring);
    EXPECT_TRUE(place.fileLeftOver);
    EXPECT_EQ(place.problem, std::nullopt);
    // find reports the secret and which store gave it: the account only in the file comes from the
    // file, the account in both comes from the keyring.
    EXPECT_EQ(store.find(kimiAccount).secret, "sk-file-kimi");
    EXPECT_EQ(store.find(kimiAccount).from, FallbackCredentialStore::Kind::file);
    EXPECT_EQ(store.find(zhipuAccount).secret, "sk-keyring-zhipu");
    EXPECT_EQ(store.find(zhipuAccount).from, FallbackCredentialStore::Kind::keyring);

    // Any save through the choosing store first moves the file's keys into the keyring and then
    // removes the file.
    store.saveSecret("sk-new-claude", claudeAccount);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(keyring->readSecret(claudeAccount), "sk-new-claude");
    EXPECT_EQ(keyring->readSecret(kimiAccount), "sk-file-kimi");
    // The keyring's own value wins over the file's for an account present in both.
    EXPECT_EQ(keyring->readSecret(zhipuAccount), "sk-keyring-zhipu");  // as it was read before
    EXPECT_FALSE(store.placement().fileLeftOver);

    // Clearing takes the key out of both stores.
    fileStore->saveSecret("sk-file-kimi-again", kimiAccount);
    store.deleteSecret(kimiAccount);
    EXPECT_EQ(keyring->readSecret(kimiAccount), std::nullopt);
    EXPECT_EQ(fileStore->readSecret(kimiAccount), std::nullopt);
}

TEST_F(ChoosingStore, TheVariableChoosesOneStoreAndAnUnknownValueFailsClearly) {
    auto inFile = make("file");
    inFile.saveSecret("sk-file-only", kimiAccount);
    EXPECT_EQ(fileStore->readSecret(kimiAccount), "sk-file-only");
    EXPECT_EQ(keyring->readSecret(kimiAccount), std::nullopt);
    auto place = inFile.placement();
    EXPECT_EQ(place.kind, FallbackCredentialStore::Kind::file);
    // The reason names the variable and its value, so a user can see why the file was used.
    EXPECT_TRUE(contains(place.reason, "TALLYWICK_CREDENTIALS_STORE=file")) << place.reason;

    // The upper-case value is accepted, so the value is matched without regard to case.
    auto inKeyring = make("KEYRING");
    // With the keyring chosen, a key that exists only in the file is not found.
    EXPECT_EQ(inKeyring.readSecret(kimiAccount), std::nullopt);  // the file is not read
    inKeyring.saveSecret("sk-keyring-only", zhipuAccount);
    EXPECT_EQ(keyring->readSecret(zhipuAccount), "sk-keyring-only");
    // Saving with the keyring chosen still moves the file's keys into the keyring and removes the
    // file.
    EXPECT_FALSE(fs::exists(file)) << "the file's keys moved along";
    EXPECT_EQ(keyring->readSecret(kimiAccount), "sk-file-only");

    auto unknown = make("vault");
    for (const auto& operation : std::vector<std::function<void()>>{
             [&] { unknown.readSecret(kimiAccount); },
             [&] { unknown.saveSecret("sk-never-saved", kimiAccount); },
             [&] { unknown.deleteSecret(kimiAccount); },
         }) {
        // Every operation fails with serviceUnavailable and names both the variable and the
        // rejected value.
        auto [kind, text] = failureOf(operation);
        EXPECT_EQ(kind, CredentialStoreError::Kind::serviceUnavailable);
        EXPECT_TRUE(contains(text, "TALLYWICK_CREDENTIALS_STORE") && contains(text, "vault")) << text;
    }
    EXPECT_TRUE(unknown.placement().problem.has_value());
    // The failed operations left the keyring's earlier value untouched.
    EXPECT_EQ(keyring->readSecret(kimiAccount), "sk-file-only");
}

TEST_F(ChoosingStore, AKeyringThatAnswersButRefusesIsNeverPassedOverForTheFile) {
    // A probe that finds the keyring answering, over a keyring that fails: the failure stands.
    class Refusing final : public CredentialStoring {
    public:
        std::optional<std::string> readSecret(const std::string&) override { fail(); }
        void saveSecret(const std::string&, const std::string&) override { fail(); }
        void deleteSecret(const std::string&) override { fail(); }

    private:
        [[noreturn]] static void fail() { throw CredentialStoreError::serviceUnavailable("locked"); }
    };
    // The fourth argument is the probe; an empty optional means no problem was found, so the
    // keyring is chosen even though each of its calls throws.
    FallbackCredentialStore store(std::make_shared<Refusing>(), fileStore, std::nullopt,
                                  [] { return std::optional<std::string>(); });
    // Each failure is passed on as it is, and nothing falls back to the file.
    EXPECT_EQ(failureOf([&] { store.saveSecret("sk-not-in-a-file", kimiAccount); }).second, "locked");
    EXPECT_EQ(failureOf([&] { store.readSecret(kimiAccount); }).second, "locked");
    EXPECT_FALSE(fs::exists(file));
}

// Runs only in the registrations without a usable Secret Service (no session bus; a bus where
// nothing provides one), against the real keyring store.
TEST(SecretServiceUnavailable, CredentialsGoToThePrivateFileInstead) {
    // The variable's value tells which unavailable situation the registration set up.
    const char* situation = std::getenv("TALLYWICK_TEST_MISSING_SECRET_SERVICE");
    if (situation == nullptr) GTEST_SKIP() << "runs in the no-session-bus and no-provider registrations";
    TempDirectory root;
    const fs::path file = root / "config/tallywick/credentials.json";
    auto keyring = std::make_shared<SecretServiceCredentialStore>(testService);
    auto fileStore = std::make_shared<FileCredentialStore>(file, fileNames);

    // The probe returns a value, a description of the problem, when the Secret Service cannot be
    // used.
    EXPECT_TRUE(FallbackCredentialStore::probeSecretService().has_value());
    FallbackCredentialStore store(keyring, fileStore, std::nullopt);
    const auto place = store.placement();
    EXPECT_EQ(place.kind, FallbackCredentialStore::Kind::file);
    EXPECT_EQ(place.problem, std::nullopt);
    // The reason names D-Bus when there is no session bus and the Secret Service when the bus has
    // no provider.
    EXPECT_TRUE(contains(place.reason, std::string(situation) == "no-session-bus" ? "D-Bus" : "Secret Service"))
        << place.reason;

    store.saveSecret("sk-kept-in-the-file", kimiAccount);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(nlohmann::json::parse(contentOf(file)), (nlohmann::json{{"kimi", "sk-kept-in-the-file"}}));
    EXPECT_EQ(store.find(kimiAccount).secret, "sk-kept-in-the-file");
    EXPECT_EQ(store.find(kimiAccount).from, FallbackCredentialStore::Kind::file);
    // Without a keyring to move into, the file stays.
    EXPECT_TRUE(store.moveFileIntoKeyring().has_value());
    EXPECT_TRUE(fs::exists(file));

    // Forced to the keyring, nothing goes to the file, and the placement says why saving fails.
    FallbackCredentialStore forced(keyring, fileStore, "keyring");
    EXPECT_EQ(failureOf([&] { forced.saveSecret("sk-not-saved", zhipuAccount); }).first,
              CredentialStoreError::Kind::serviceUnavailable);
    EXPECT_TRUE(forced.placement().problem.has_value());
    EXPECT_EQ(fileStore->readSecret(zhipuAccount), std::nullopt);

    // Deleting the only key in the file removes the file.
    store.deleteSecret(kimiAccount);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace tallywick
