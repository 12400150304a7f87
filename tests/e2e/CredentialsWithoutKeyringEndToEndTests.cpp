// A machine without a keyring (no D-Bus session at all, as over SSH or in a container): a key
// given to `credentials set` on standard input is kept in ~/.config/tallywick/credentials.json,
// the refresh reads it from there, and doctor says where credentials go and what works here.
// The checks hold in either language: they look at paths, ids, variables and modes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "e2e/StandInMachine.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string shownPath = "~/.config/tallywick/credentials.json";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A machine whose session bus leads nowhere and whose Kimi key is not in the environment.
struct MachineWithoutKeyring {
    StandInMachine machine;
    fs::path file = machine.configHome() / "tallywick/credentials.json";

    MachineWithoutKeyring() {
        machine.variables["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/tallywick-e2e-bus";
        machine.variables.erase("KIMI_CODING_API_KEY");
        machine.variables.erase("KIMI_API_KEY");
    }

    // `credentials set ID` with the key on standard input, never on the command line.
    Subprocess::Result setKey(const std::string& id, const std::string& key) const {
        Subprocess::Options options;
        options.arguments = {"credentials", "set", id};
        options.environment = machine.programEnvironment();
        options.standardInput = key + "\n";
        options.timeout = std::chrono::seconds(90);
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }

    // doctor --json's record of one product.
    json doctorRecord(const std::string& id) const {
        auto result = machine.run({"doctor", "--json", id});
        const json document = json::parse(result.standardOutput, nullptr, false);
        const json records = document.is_object() && document.contains("checks") ? document["checks"] : document;
        if (records.is_array()) {
            for (const auto& record : records) {
                if (record["id"] == id) return record;
            }
        }
        ADD_FAILURE() << result.standardOutput << result.standardError;
        return json::object();
    }
};

// Every file below the home that holds the text.
std::vector<std::string> filesHolding(const fs::path& home, const std::string& text) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_regular_file() && contains(contentOf(it->path()), text)) {
            found.push_back(fs::relative(it->path(), home).string());
        }
    }
    return found;
}

TEST(CredentialsWithoutKeyring, AKeySetOnStandardInputIsKeptInThePrivateFileAndRead) {
    MachineWithoutKeyring m;
    const auto saved = m.setKey("kimi", credentials::kimiKey);
    ASSERT_EQ(saved.exitStatus, std::optional<int>(0)) << saved.standardOutput << saved.standardError;
    // Where it went, and why: there is no session bus here.
    EXPECT_TRUE(contains(saved.standardOutput, shownPath)) << saved.standardOutput;
    EXPECT_TRUE(contains(saved.standardOutput, "D-Bus")) << saved.standardOutput;

    EXPECT_EQ(modeOf(m.file), 0600u);
    EXPECT_EQ(modeOf(m.file.parent_path()), 0700u);
    EXPECT_EQ(json::parse(contentOf(m.file)), (json{{"kimi", credentials::kimiKey}}));

    // The stand-in answers only to the key, so figures mean it was read from the file.
    auto status = m.machine.run({"status", "--json", "--product", "kimi"});
    ASSERT_EQ(status.exitStatus, std::optional<int>(0)) << status.standardError;
    const json document = json::parse(status.standardOutput, nullptr, false);
    ASSERT_TRUE(document.is_object()) << status.standardOutput;
    ASSERT_EQ(document["products"].size(), 1u) << status.standardOutput;
    EXPECT_EQ(document["products"][0]["id"], "kimi");
    EXPECT_FALSE(document["products"][0]["windows"].empty()) << status.standardOutput;

    // The list and doctor say where credentials are kept.
    auto listed = m.machine.run({"credentials"});
    EXPECT_EQ(listed.exitStatus, std::optional<int>(0)) << listed.standardError;
    EXPECT_TRUE(contains(listed.standardOutput, shownPath)) << listed.standardOutput;
    const json record = m.doctorRecord("kimi");
    EXPECT_EQ(record["state"], "connected") << record.dump(2);
    EXPECT_TRUE(contains(record["found"].get<std::string>(), shownPath)) << record.dump(2);
    auto doctorText = m.machine.run({"doctor", "--no-color", "kimi"});
    EXPECT_TRUE(contains(doctorText.standardOutput, shownPath)) << doctorText.standardOutput;

    // The key is in no output and in no other file of the home (readings, history, logs).
    for (const std::string& output :
         {saved.standardOutput, saved.standardError, status.standardOutput, status.standardError, listed.standardOutput,
          doctorText.standardOutput, doctorText.standardError}) {
        EXPECT_FALSE(contains(output, credentials::kimiKey)) << output;
    }
    EXPECT_EQ(filesHolding(m.machine.home(), credentials::kimiKey),
              std::vector<std::string>{".config/tallywick/credentials.json"});

    // Cleared, the file goes with its last key.
    auto cleared = m.machine.run({"credentials", "clear", "kimi"});
    EXPECT_EQ(cleared.exitStatus, std::optional<int>(0)) << cleared.standardError;
    EXPECT_FALSE(fs::exists(m.file));
}

TEST(CredentialsWithoutKeyring, DoctorSuggestsWhatWorksOnThisMachine) {
    MachineWithoutKeyring m;
    // Nothing saved yet: the file is where a key would go, so `credentials set` is the step.
    json record = m.doctorRecord("kimi");
    EXPECT_EQ(record["state"], "notSetUp") << record.dump(2);
    EXPECT_TRUE(contains(record["found"].get<std::string>(), shownPath)) << record.dump(2);
    EXPECT_EQ(record["nextStep"], "tallywick credentials set kimi") << record.dump(2);

    // A folder that is a link takes no key: saving is refused and nothing is written, and the
    // step becomes the environment variable.
    const fs::path elsewhere = m.machine.home() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(m.file.parent_path().parent_path());
    fs::create_directory_symlink(elsewhere, m.file.parent_path());
    const auto refused = m.setKey("kimi", credentials::kimiKey);
    EXPECT_EQ(refused.exitStatus, std::optional<int>(1));
    EXPECT_TRUE(contains(refused.standardError, "~/.config/tallywick")) << refused.standardError;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(contains(refused.standardOutput + refused.standardError, credentials::kimiKey));
    record = m.doctorRecord("kimi");
    EXPECT_TRUE(contains(record["nextStep"].get<std::string>(), "KIMI_CODING_API_KEY")) << record.dump(2);

    // A file put in place through a link is refused too, with its target left alone.
    fs::remove(m.file.parent_path());
    fs::create_directories(m.file.parent_path());
    fs::permissions(m.file.parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(elsewhere / "keys.json") << R"({"kimi": "sk-somewhere-else"})";
    fs::permissions(elsewhere / "keys.json", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::create_symlink(elsewhere / "keys.json", m.file);
    EXPECT_EQ(m.setKey("kimi", credentials::kimiKey).exitStatus, std::optional<int>(1));
    EXPECT_EQ(contentOf(elsewhere / "keys.json"), R"({"kimi": "sk-somewhere-else"})");
    EXPECT_TRUE(fs::is_symlink(m.file));
}

TEST(CredentialsWithoutKeyring, TheVariableChoosesTheStoreAndAnUnknownValueIsAClearError) {
    MachineWithoutKeyring m;
    m.machine.variables["TALLYWICK_CREDENTIALS_STORE"] = "keyring";
    auto forced = m.setKey("kimi", credentials::kimiKey);
    EXPECT_EQ(forced.exitStatus, std::optional<int>(1));
    EXPECT_TRUE(contains(forced.standardError, "D-Bus")) << forced.standardError;
    EXPECT_FALSE(fs::exists(m.file));
    const json record = m.doctorRecord("kimi");
    EXPECT_TRUE(contains(record["found"].get<std::string>(), "TALLYWICK_CREDENTIALS_STORE=keyring")) << record.dump(2);
    EXPECT_TRUE(contains(record["nextStep"].get<std::string>(), "KIMI_CODING_API_KEY")) << record.dump(2);

    m.machine.variables["TALLYWICK_CREDENTIALS_STORE"] = "vault";
    auto unknown = m.setKey("kimi", credentials::kimiKey);
    EXPECT_EQ(unknown.exitStatus, std::optional<int>(1));
    EXPECT_TRUE(contains(unknown.standardError, "TALLYWICK_CREDENTIALS_STORE") &&
                contains(unknown.standardError, "vault"))
        << unknown.standardError;
    EXPECT_FALSE(fs::exists(m.file));

    m.machine.variables["TALLYWICK_CREDENTIALS_STORE"] = "file";
    auto inFile = m.setKey("kimi", credentials::kimiKey);
    EXPECT_EQ(inFile.exitStatus, std::optional<int>(0)) << inFile.standardError;
    EXPECT_TRUE(contains(inFile.standardOutput, "TALLYWICK_CREDENTIALS_STORE=file")) << inFile.standardOutput;
    EXPECT_EQ(json::parse(contentOf(m.file)), (json{{"kimi", credentials::kimiKey}}));
}

}  // namespace
}  // namespace tallywick::test
