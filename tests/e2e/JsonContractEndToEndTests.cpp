// The JSON output and exit codes as a script relies on them, on a machine with all nine products
// in use (StandInMachine): each way a product can fail shows in .products with its state and
// code, every document matches its published schema (docs/schema, checked by a real validator)
// in English and in Chinese, and the exit status tells whether the products were read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "e2e/StandInMachine.h"
#include "model/Time.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two parent_path calls climb from the fixtures directory to the directory holding docs/schema. If
// the fixtures path ended in a slash, the first call would only strip the empty last element, and
// the climb would end one level lower.
const fs::path schemaDirectory = fs::path(TALLYWICK_TEST_FIXTURES).parent_path().parent_path() / "docs/schema";

// Empty when `output` matches the schema; otherwise what the validator found. With `lines`,
// every line is one document.
std::string schemaViolations(const std::string& schema, const std::string& output, bool lines = false) {
    // The validator is run as a child process: python3 gets validate.py and the schema file as
    // arguments, and the document is fed on standard input.
    Subprocess::Options options;
    options.arguments = {(schemaDirectory / "validate.py").string(), (schemaDirectory / schema).string()};
    // With --lines, the validator checks each line as its own document, which is how waybar's
    // output is written.
    if (lines) options.arguments.push_back("--lines");
    options.standardInput = output;
    // A slow interpreter start or a large document must not hang the test, so the run is bounded
    // at sixty seconds.
    options.timeout = std::chrono::seconds(60);
    auto result = Subprocess::run("python3", options);
    // The comparison is between an optional and 0, so a run with no exit status counts as a
    // violation. The message then shows -1 as the status.
    if (result.exitStatus == 0) return "";
    return "validator exit " + std::to_string(result.exitStatus.value_or(-1)) + " (python3-jsonschema needed):\n" +
           result.standardOutput + result.standardError;
}

// 2026-12-13T18:00:00Z plus the offset: the runs' pinned clock.
std::string at(std::chrono::seconds offset) {
    // Both the pinned clock passed through TALLYWICK_TEST_NOW and the expected retryAt texts come
    // from this function, so the test can compare them as exact strings. For example, with the
    // clock at at(0s) and Retry-After 600, the expected retryAt is at(600s).
    return formatInternetDateTime(TimePoint{} + std::chrono::seconds(1797199200) + offset);
}

// Returns the first product whose id matches, or null. Null covers three cases: a document that
// failed to parse (parse was called without exceptions, so it yields a non-object), a document
// with no products, and an id that is absent. The callers' is_object assertions then report the
// output.
json productIn(const json& document, const std::string& id) {
    if (document.is_object() && document.contains("products")) {
        for (const auto& product : document["products"]) {
            if (product["id"] == id) return product;
        }
    }
    return nullptr;
}

void answerKimiWith(StandInMachine& machine, int status, std::string body,
                    std::map<std::string, std::string> headers = {}) {
    machine.vendor(hosts::kimi)
        .on("GET", "/coding/v1/usages", [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            for (const auto& [name, value] : headers) response.set_header(name, value);
            response.set_content(body, "application/json");
        });
}

// The text is used only in trace and failure messages. Arguments are joined with single spaces and
// are not quoted.
std::string commandLine(const std::vector<std::string>& arguments) {
    std::string text = "tallywick";
    for (const auto& a : arguments) text += " " + a;
    return text;
}

// ---------------------------------------------------------------------------------------------

struct Failure {
    // This is also the gtest parameter name given by the instantiation's name generator, so it
    // must be unique and made only of letters, digits and underscores.
    std::string name;
    std::string product;
    // Runs on a fresh machine before the status run, to break exactly one product's source.
    std::function<void(StandInMachine&)> breakSource;
    std::string state;
    std::string code;
    // Empty means the product must have no retryAt at all.
    std::optional<std::string> retryAt = {};
};

// Without this, gtest would print a failing parameter as raw bytes.
void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

std::vector<Failure> failures() {
    return {
        {"NotSetUpWithGuidance", "kimi", [](StandInMachine& m) { m.variables.erase("KIMI_CODING_API_KEY"); },
         "notConfigured", "notConfigured"},
        {"NotSetUp", "codex", [](StandInMachine& m) { fs::remove_all(m.home() / ".codex"); }, "notConfigured",
         "notConfigured"},
        {"KeyRefused", "kimi", [](StandInMachine& m) { m.variables["KIMI_CODING_API_KEY"] = "sk-kimi-revoked"; },
         "error", "authRequired"},
        {"RateLimitedWithRetryAfter", "kimi",
         [](StandInMachine& m) {
             // A Retry-After of 600 seconds, with the clock at at(0s), is expected to appear as
             // retryAt at(600s).
             answerKimiWith(m, 429, R"({"error":"rate limited"})", {{"Retry-After", "600"}});
         },
         "error", "rateLimited", at(600s)},
        {"ServerError", "kimi", [](StandInMachine& m) { answerKimiWith(m, 500, R"({"error":"internal"})"); }, "error",
         "vendorError"},
        {"HtmlAnswer", "xiaomi-mimo",
         [](StandInMachine& m) {
             // The status is 200, so only the HTML body can make this an unreadableAnswer and not
             // a vendorError.
             m.respond(hosts::mimo, "GET", "/api/v1/tokenPlan/usage", 200,
                       "<!DOCTYPE html><html><body>请先登录</body></html>");
         },
         "error", "unreadableAnswer"},
        {"Unreachable", "minimax", [](StandInMachine& m) { m.refuseConnections(hosts::minimax); }, "error", "network"},
    };
}

class EachWayOfFailing : public testing::TestWithParam<Failure> {};

TEST_P(EachWayOfFailing, ShowsInProductsWithItsCode) {
    const Failure& c = GetParam();
    StandInMachine machine;
    // Pinning the clock keeps the retryAt and time fields the same on every run.
    machine.variables["TALLYWICK_TEST_NOW"] = at(0s);
    c.breakSource(machine);
    auto result = machine.run({"status", "--json"});
    // One broken product leaves the others readable, so without --strict the run still succeeds.
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;  // the others were read
    EXPECT_EQ(schemaViolations("status.schema.json", result.standardOutput), "");
    // Parsing without exceptions turns bad output into a value that productIn treats as no
    // product, so the failure shows the raw output.
    const json document = json::parse(result.standardOutput, nullptr, false);
    const json product = productIn(document, c.product);
    ASSERT_TRUE(product.is_object()) << result.standardOutput;
    EXPECT_EQ(product["state"], c.state) << product.dump(2);
    ASSERT_TRUE(product.contains("error")) << product.dump(2);
    EXPECT_EQ(product["error"]["code"], c.code);
    EXPECT_FALSE(product["error"]["message"].get<std::string>().empty());
    // Both sides become null when absent. A retryAt that is present but not expected, or the other
    // way round, fails this comparison.
    EXPECT_EQ(product.contains("retryAt") ? json(product["retryAt"]) : json(), c.retryAt ? json(*c.retryAt) : json());
    // A product that never had a successful read carries no lastUpdated and an empty windows
    // array.
    EXPECT_FALSE(product.contains("lastUpdated")) << "never read";
    EXPECT_EQ(product["windows"], json::array());
    // Every other product was read (or is one Tallywick has no source for).
    for (const auto& other : document["products"]) {
        if (other["id"] == c.product) continue;
        // value() with defaults lets a product that has no error object pass only when its state
        // is ok.
        EXPECT_TRUE(other["state"] == "ok" || other.value("error", json::object()).value("code", "") == "unsupported")
            << other.dump(2);
    }
}

// Each case is named after Failure::name, for example
// EachWayOfFailing/ShowsInProductsWithItsCode/KeyRefused.
INSTANTIATE_TEST_SUITE_P(JsonContractEndToEnd, EachWayOfFailing, testing::ValuesIn(failures()),
                         [](const testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST(JsonContractEndToEnd, KeptNumbersAreStaleAndAProductTurnedOffIsDisabled) {
    StandInMachine machine;
    machine.variables["TALLYWICK_TEST_NOW"] = at(0s);
    // This first run at at(0s) stores Kimi's reading, which later runs keep.
    ASSERT_EQ(machine.run({"status", "--json"}).exitStatus, std::optional<int>(0));

    // Past the spacing Kimi is asked again and told to wait: its last numbers stay.
    answerKimiWith(machine, 429, R"({"error":"rate limited"})", {{"Retry-After", "600"}});
    // The clock moves 120 seconds ahead, so the expected retryAt is 120 + 600 = at(720s), while
    // fetchedAt stays at at(0s) from the first run.
    machine.variables["TALLYWICK_TEST_NOW"] = at(120s);
    auto limited = machine.run({"status", "--json", "--strict"});
    // Kept numbers count as read, so even --strict exits 0.
    EXPECT_EQ(limited.exitStatus, std::optional<int>(0)) << "kept numbers count as read";
    EXPECT_EQ(schemaViolations("status.schema.json", limited.standardOutput), "");
    const json kimi = productIn(json::parse(limited.standardOutput, nullptr, false), "kimi");
    ASSERT_TRUE(kimi.is_object()) << limited.standardOutput;
    EXPECT_EQ(kimi["state"], "stale");
    EXPECT_EQ(kimi["stale"], true);
    EXPECT_EQ(kimi["error"]["code"], "rateLimited");
    EXPECT_EQ(kimi["retryAt"], at(720s));
    EXPECT_EQ(kimi["fetchedAt"], at(0s));
    EXPECT_TRUE(kimi.contains("lastUpdated"));
    EXPECT_FALSE(kimi["windows"].empty());

    // Once Kimi is disabled, naming it with --product still lists it, as disabled and without an
    // error. Zhipu is read, so the run exits 0.
    ASSERT_EQ(machine.run({"settings", "disable", "kimi"}).exitStatus, std::optional<int>(0));
    auto named = machine.run({"status", "--json", "--product", "kimi", "--product", "zhipu"});
    EXPECT_EQ(named.exitStatus, std::optional<int>(0)) << named.standardError;
    EXPECT_EQ(schemaViolations("status.schema.json", named.standardOutput), "");
    const json document = json::parse(named.standardOutput, nullptr, false);
    ASSERT_EQ(document["products"].size(), 2u) << named.standardOutput;
    EXPECT_EQ(productIn(document, "kimi")["state"], "disabled");
    EXPECT_FALSE(productIn(document, "kimi").contains("error"));
    EXPECT_EQ(productIn(document, "zhipu")["state"], "ok");
}

// Real runs, working and with several products failing at once, in both languages.
TEST(JsonContractEndToEnd, EveryDocumentMatchesItsSchemaInBothLanguages) {
    // Every combination of language and working or broken sources runs on a fresh machine with its
    // own readings.
    for (const std::string language : {"en", "zh_CN"}) {
        for (const bool broken : {false, true}) {
            SCOPED_TRACE(language + (broken ? ", several products failing" : ", every source working"));
            StandInMachine machine;
            machine.variables["LANGUAGE"] = language;
            machine.variables["TALLYWICK_TEST_NOW"] = at(0s);
            // Four products fail in four different ways at once: Kimi is rate limited, MiMo
            // answers with HTML, Zhipu has no key and Codex is not set up. Every command is still
            // expected to exit 0.
            if (broken) {
                answerKimiWith(machine, 429, R"({"error":"rate limited"})", {{"Retry-After", "600"}});
                machine.respond(hosts::mimo, "GET", "/api/v1/tokenPlan/usage", 200, "<html>");
                machine.variables.erase("ZHIPU_API_KEY");
                fs::remove_all(machine.home() / ".codex");
            }
            struct Run {
                std::vector<std::string> arguments;
                std::string schema;
            };
            // The runs share one machine and go in this order, so history runs after status has
            // recorded readings.
            for (const auto& run : std::vector<Run>{{{"status", "--json"}, "status.schema.json"},
                                                    {{"doctor", "--json"}, "doctor.schema.json"},
                                                    {{"history", "--json"}, "history.schema.json"},
                                                    {{"waybar", "--once"}, "waybar.schema.json"}}) {
                SCOPED_TRACE(commandLine(run.arguments));
                auto result = machine.run(run.arguments);
                EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
                // waybar writes one document per line, so only waybar's schema is checked line by
                // line.
                const bool lines = run.schema == "waybar.schema.json";
                EXPECT_EQ(schemaViolations(run.schema, result.standardOutput, lines), "") << result.standardOutput;
                if (run.arguments.front() == "history") {
                    // The status run before it recorded the windows it read.
                    const json history = json::parse(result.standardOutput, nullptr, false);
                    EXPECT_FALSE(history["rows"].empty()) << result.standardOutput;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Exit codes

struct ExitCase {
    std::vector<std::string> arguments;
    int exitStatus;
};

// All cases run on the one machine given, in order, so a case can see readings that earlier cases
// left behind.
void expectExitCodes(const StandInMachine& machine, const std::vector<ExitCase>& cases) {
    for (const auto& c : cases) {
        auto result = machine.run(c.arguments);
        EXPECT_EQ(result.exitStatus, std::optional<int>(c.exitStatus)) << commandLine(c.arguments) << "\n"
                                                                       << result.standardError;
    }
}

// These are the exit codes the test expects. 1 means a set-up product failed under --strict, or
// every product the run was asked for failed. 2 means a usage error. A product that is not set up
// fails neither rule.
TEST(JsonContractEndToEnd, ExitCodesTellWhetherTheProductsThatAreSetUpWereRead) {
    {
        SCOPED_TRACE("every source working");
        StandInMachine machine;
        expectExitCodes(machine, {{{"status", "--json", "--strict"}, 0},
                                  {{"detail", "kimi", "--strict"}, 0},
                                  {{"doctor", "--strict"}, 0},
                                  {{"line", "--strict"}, 0},
                                  {{"waybar", "--once", "--strict"}, 0}});
    }
    {
        SCOPED_TRACE("Kimi failing");
        StandInMachine machine;
        // Every Kimi request now gets a 500, while the other products still answer normally.
        answerKimiWith(machine, 500, R"({"error":"internal"})");
        expectExitCodes(machine, {// The others were read: only --strict makes the failure the run's.
                                  {{"status", "--json"}, 0},
                                  {{"status", "--json", "--strict"}, 1},
                                  {{"status"}, 0},
                                  {{"line"}, 0},
                                  {{"line", "--strict"}, 1},
                                  {{"waybar", "--once"}, 0},
                                  {{"waybar", "--once", "--strict"}, 1},
                                  {{"doctor", "--json"}, 0},
                                  {{"doctor", "--json", "--strict"}, 1},
                                  // Nothing else to read: none could be.
                                  {{"status", "--json", "--product", "kimi"}, 1},
                                  {{"detail", "kimi"}, 1},
                                  {{"doctor", "kimi"}, 1},
                                  {{"line", "--product", "kimi"}, 1},
                                  {{"waybar", "--once", "--product", "kimi"}, 1},
                                  {{"status", "--json", "--product", "kimi", "--product", "zhipu"}, 0},
                                  {{"detail", "zhipu", "--strict"}, 0},
                                  // Usage errors keep their own code.
                                  {{"status", "--strict", "extra"}, 2},
                                  {{"detail", "--strict"}, 2}});
    }
    {
        SCOPED_TRACE("Kimi not set up");
        StandInMachine machine;
        machine.variables.erase("KIMI_CODING_API_KEY");
        // Kimi without a key is not set up, so even a run that names only Kimi, under --strict,
        // exits 0.
        expectExitCodes(machine, {{{"status", "--json", "--product", "kimi", "--strict"}, 0},
                                  {{"detail", "kimi", "--strict"}, 0},
                                  {{"doctor", "kimi", "--strict"}, 0},
                                  {{"status", "--json", "--strict"}, 0}});
    }
}

TEST(JsonContractEndToEnd, AnOutputThatCannotBeWrittenIsAnError) {
    StandInMachine machine;
    // Two ways of breaking standard output are tried. /dev/full fails each write with no space
    // left, and >&- closes the descriptor so writes fail.
    for (const std::string redirection : {"> /dev/full", ">&-"}) {
        Subprocess::Options options;
        // exec replaces the shell, and the executable is passed as $0 followed by its arguments,
        // so the exit status and stderr seen are Tallywick's own.
        options.arguments = {"-c", "exec \"$0\" \"$@\" " + redirection, TALLYWICK_EXECUTABLE, "status", "--json"};
        options.environment = machine.programEnvironment();
        // The error is matched as English text, so the language is forced to en.
        options.environment->insert_or_assign("LANGUAGE", "en");
        options.timeout = std::chrono::seconds(90);
        auto result = Subprocess::run("/bin/sh", options);
        EXPECT_EQ(result.exitStatus, std::optional<int>(1)) << redirection;
        // rfind with position 0 checks only whether stderr starts with the prefix.
        EXPECT_EQ(result.standardError.rfind("tallywick: cannot write the output: ", 0), 0u)
            << redirection << ": " << result.standardError;
    }
}

}  // namespace
}  // namespace tallywick::test
