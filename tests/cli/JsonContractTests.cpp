// The contract of the terminal program's JSON output and exit codes, on the demonstration data
// and on a machine where nothing is set up: every document has the envelope and matches its
// published schema (docs/schema, checked by a real validator in a child process) in English and
// in Chinese, and a failed write of the output is an error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Subprocess.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using json = nlohmann::json;
using test::TempDirectory;

const std::filesystem::path schemaDirectory =
    std::filesystem::path(TALLYWICK_TEST_FIXTURES).parent_path().parent_path() / "docs/schema";

// Empty when `output` matches the schema; otherwise what the validator found. With `lines`,
// every line is one document.
std::string schemaViolations(const std::string& schema, const std::string& output, bool lines = false) {
    Subprocess::Options options;
    options.arguments = {(schemaDirectory / "validate.py").string(), (schemaDirectory / schema).string()};
    if (lines) options.arguments.push_back("--lines");
    options.standardInput = output;
    options.timeout = std::chrono::seconds(60);
    auto result = Subprocess::run("python3", options);
    if (result.exitStatus == 0) return "";
    return "validator exit " + std::to_string(result.exitStatus.value_or(-1)) + " (python3-jsonschema needed):\n" +
           result.standardOutput + result.standardError;
}

// The first number written with more than 4 decimal places (the noise of binary fractions).
std::optional<std::string> noisyNumber(const json& value) {
    if (value.is_number_float()) {
        std::string text = value.dump();
        auto point = text.find('.');
        if (text.find_first_of("eE") != std::string::npos ||
            (point != std::string::npos && text.size() - point - 1 > 4)) {
            return text;
        }
    }
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (auto noisy = noisyNumber(item)) return noisy;
        }
    }
    return std::nullopt;
}

class JsonContract : public testing::Test {
protected:
    TempDirectory home;

    std::map<std::string, std::string> environment(const std::string& language) const {
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"XDG_CONFIG_HOME", (home / ".config").string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", (home / ".local/state").string()},
                                               {"XDG_CACHE_HOME", (home / ".cache").string()},
                                               {"LC_ALL", "C.UTF-8"},
                                               {"LANGUAGE", language},
                                               {"TZ", "UTC"}};
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env[name] = value;
        }
        return env;
    }

    Subprocess::Result run(const std::vector<std::string>& arguments, const std::string& language = "zh_CN") const {
        Subprocess::Options options;
        options.arguments = arguments;
        options.environment = environment(language);
        options.timeout = std::chrono::seconds(90);
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    }

    // The program run by a shell with its standard output redirected: "> /dev/full", ">&-".
    Subprocess::Result runRedirected(const std::vector<std::string>& arguments, const std::string& redirection,
                                     const std::string& language = "zh_CN") const {
        Subprocess::Options options;
        options.arguments = {"-c", "exec \"$0\" \"$@\" " + redirection, TALLYWICK_EXECUTABLE};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = environment(language);
        options.timeout = std::chrono::seconds(90);
        return Subprocess::run("/bin/sh", options);
    }

    // The program's output piped into `pipeline` ("| true"); its own exit status, which the shell
    // does not report for a pipe, is written to standard error and read back from there.
    Subprocess::Result runPiped(const std::vector<std::string>& arguments, const std::string& pipeline) const {
        Subprocess::Options options;
        options.arguments = {"-c", "{ \"$0\" \"$@\"; echo \"exit=$?\" >&2; } " + pipeline, TALLYWICK_EXECUTABLE};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = environment("zh_CN");
        options.timeout = std::chrono::seconds(90);
        auto result = Subprocess::run("/bin/sh", options);
        auto at = result.standardError.rfind("exit=");
        if (at == std::string::npos) {
            result.exitStatus.reset();
        } else {
            result.exitStatus = std::stoi(result.standardError.substr(at + 5));
            result.standardError.erase(at);
        }
        return result;
    }

    std::string programVersion() const {
        auto version = run({"--version"}).standardOutput;  // "tallywick 0.1.0 (build)"
        return version.substr(10, version.find(' ', 10) - 10);
    }
};

TEST_F(JsonContract, EveryJsonOutputMatchesItsSchemaInBothLanguages) {
    const std::string version = programVersion();
    struct Case {
        std::vector<std::string> arguments;
        std::string schema;
    };
    const std::vector<Case> cases{
        {{"status", "--demo", "--json"}, "status.schema.json"},
        {{"status", "--json"}, "status.schema.json"},  // nothing set up: the real providers
        {{"status", "--demo", "--json", "--product", "codex", "--product", "kimi"}, "status.schema.json"},
        {{"doctor", "--json"}, "doctor.schema.json"},
        {{"doctor", "--json", "kimi"}, "doctor.schema.json"},
        {{"history", "--demo", "--json"}, "history.schema.json"},
        {{"history", "--json"}, "history.schema.json"},  // no history file yet
        {{"waybar", "--demo", "--once"}, "waybar.schema.json"},
        {{"waybar", "--once"}, "waybar.schema.json"},
    };
    for (const std::string language : {"en", "zh_CN"}) {
        for (const auto& c : cases) {
            std::string command = language + ":";
            for (const auto& a : c.arguments) command += " " + a;
            SCOPED_TRACE(command);
            auto result = run(c.arguments, language);
            ASSERT_EQ(result.exitStatus, 0) << result.standardError;
            const bool lines = c.schema == "waybar.schema.json";
            EXPECT_EQ(schemaViolations(c.schema, result.standardOutput, lines), "") << result.standardOutput;
            if (lines) continue;
            const json document = json::parse(result.standardOutput);
            EXPECT_EQ(document["schemaVersion"], 1);
            EXPECT_EQ(document["version"], version);
            EXPECT_EQ(noisyNumber(document), std::nullopt);
        }
    }
}

TEST_F(JsonContract, ProductsAreListedWithTheirStates) {
    // The demonstration reads every product.
    const json demo = json::parse(run({"status", "--demo", "--json"}).standardOutput);
    ASSERT_EQ(demo["products"].size(), 9u);
    for (const auto& product : demo["products"]) {
        EXPECT_EQ(product["state"], "ok") << product["id"];
        EXPECT_FALSE(product.contains("error")) << product["id"];
        EXPECT_TRUE(product.contains("lastUpdated")) << product["id"];
        for (const auto& window : product["windows"]) {
            if (window.contains("resetDate")) EXPECT_EQ(window["resetsAt"], window["resetDate"]);
        }
    }

    // Where nothing is set up every product is still there, none with a date it was never read
    // on, and only SuperGrok (which has no source to read yet) is in another state.
    auto nothing = run({"status", "--json", "--strict"});
    EXPECT_EQ(nothing.exitStatus, 0) << nothing.standardError;  // not set up is no failure
    const json document = json::parse(nothing.standardOutput);
    ASSERT_EQ(document["products"].size(), 9u) << document.dump(2);
    for (const auto& product : document["products"]) {
        SCOPED_TRACE(product["id"].get<std::string>());
        // Antigravity is found by its running language server: a stand-in of another test
        // program running beside this one may answer.
        if (product["id"] == "gemini-antigravity" && product["state"] == "ok") continue;
        EXPECT_FALSE(product.contains("lastUpdated")) << product.dump(2);
        ASSERT_TRUE(product.contains("error")) << product.dump(2);
        if (product["id"] == "grok") {
            EXPECT_EQ(product["state"], "error");
            EXPECT_EQ(product["error"]["code"], "unsupported");
        } else {
            EXPECT_EQ(product["state"], "notConfigured");
            EXPECT_EQ(product["error"]["code"], "notConfigured");
        }
        EXPECT_FALSE(product["error"]["message"].get<std::string>().empty());
    }

    // A product turned off appears only when asked for, as disabled.
    ASSERT_EQ(run({"settings", "disable", "grok"}).exitStatus, 0);
    const json all = json::parse(run({"status", "--demo", "--json"}).standardOutput);
    EXPECT_EQ(all["products"].size(), 8u);
    auto asked = run({"status", "--demo", "--json", "--product", "grok", "--product", "kimi", "--strict"});
    EXPECT_EQ(asked.exitStatus, 0) << asked.standardError;
    const json named = json::parse(asked.standardOutput);
    ASSERT_EQ(named["products"].size(), 2u) << named.dump(2);
    EXPECT_EQ(named["products"][0]["id"], "kimi");
    EXPECT_EQ(named["products"][0]["state"], "ok");
    EXPECT_EQ(named["products"][1]["id"], "grok");
    EXPECT_EQ(named["products"][1]["state"], "disabled");
    EXPECT_EQ(named["products"][1]["windows"], json::array());
    EXPECT_EQ(schemaViolations("status.schema.json", asked.standardOutput), "");
}

// Exit codes of the commands that print what they read, where the output goes nowhere or to a
// full device; the refresh's own codes are shown end to end with failing vendors.
TEST_F(JsonContract, AFailedWriteOfTheOutputIsAnErrorAndAClosedPipeIsNot) {
    struct Case {
        std::vector<std::string> arguments;
        std::string redirection;
        int exitStatus;
        std::string message;  // in standard error; empty: nothing at all there
    };
    const std::string full = "无法写入输出：设备已满";
    const std::string closed = "无法写入输出：标准输出已关闭";
    for (const auto& c : std::vector<Case>{
             {{"status", "--demo", "--json"}, "", 0, ""},
             {{"status", "--demo", "--json"}, "> /dev/full", 1, full},
             {{"status", "--demo"}, "> /dev/full", 1, full},
             {{"status", "--demo", "--json"}, ">&-", 1, closed},
             {{"detail", "codex", "--demo"}, "> /dev/full", 1, full},
             {{"line", "--demo"}, "> /dev/full", 1, full},
             {{"waybar", "--demo", "--once"}, "> /dev/full", 1, full},
             {{"history", "--demo", "--json"}, "> /dev/full", 1, full},
             {{"history", "--demo", "--csv"}, ">&-", 1, closed},
             {{"doctor", "--json"}, "> /dev/full", 1, full},
             {{"settings"}, "> /dev/full", 1, full},
             {{"--help"}, "> /dev/full", 1, full},
             // A reader that has gone away ends the output quietly.
             {{"status", "--demo", "--json"}, "| true", 0, ""},
             {{"history", "--demo", "--json"}, "| true", 0, ""},
             // Usage errors stay usage errors, whatever happens to the output.
             {{"status", "--bogus"}, "> /dev/full", 2, "未知的选项"},
         }) {
        std::string command = "tallywick";
        for (const auto& a : c.arguments) command += " " + a;
        SCOPED_TRACE(command + " " + c.redirection);
        auto result = c.redirection.starts_with("|") ? runPiped(c.arguments, c.redirection)
                                                     : runRedirected(c.arguments, c.redirection);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardError;
        if (c.message.empty()) {
            EXPECT_EQ(result.standardError, "");
        } else {
            EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
        }
    }
    // In English too.
    auto english = runRedirected({"status", "--demo", "--json"}, "> /dev/full", "en");
    EXPECT_EQ(english.exitStatus, 1);
    EXPECT_EQ(english.standardError, "tallywick: cannot write the output: the device is full\n");
}

TEST_F(JsonContract, HelpTellsTheExitCodesAndStrict) {
    auto help = run({"--help"}, "en").standardOutput;
    EXPECT_NE(help.find("Exit status:"), std::string::npos) << help;
    EXPECT_NE(help.find("  --strict"), std::string::npos) << help;
    for (const auto* command : {"status", "detail", "doctor", "line", "waybar"}) {
        EXPECT_NE(run({command, "--help"}, "en").standardOutput.find("[--strict]"), std::string::npos) << command;
    }
    auto manual = run({"manual-reference"}, "en");
    EXPECT_NE(manual.standardOutput.find("strict"), std::string::npos);
}

}  // namespace
}  // namespace tallywick
