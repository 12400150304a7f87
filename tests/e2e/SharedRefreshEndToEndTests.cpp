// One refresh for every front end, through the program: the vendors' stand-ins count what the
// program asks them while several runs and front ends share the user's reading store. The
// clock is pinned per run with TALLYWICK_TEST_NOW, so nothing here waits for real time to pass.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "e2e/StandInMachine.h"
#include "model/Time.h"

namespace tallywick::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// The hosts whose request counts are compared before and after a run.
const std::vector<std::string> remoteHosts{hosts::anthropic, hosts::cursorApi, hosts::cursorWeb, hosts::kimi,
                                           hosts::zhipu,     hosts::minimax,   hosts::mimo,      hosts::chatGPT};

std::map<std::string, std::size_t> requestCounts(const StandInMachine& machine) {
    std::map<std::string, std::size_t> counts;
    for (const auto& host : remoteHosts) counts[host] = machine.vendor(host).requestCount();
    return counts;
}

// 2026-12-13T18:00:00Z plus the offset.
std::string at(std::chrono::seconds offset) {
    // Each test feeds both TALLYWICK_TEST_NOW and its expected timestamps through at(), so the
    // program's fetchedAt and nextAttemptAt compare as equal strings.
    return formatInternetDateTime(tallywick::TimePoint{} + std::chrono::seconds(1797199200) + offset);
}

// Pins the clock, runs status --json with any extra options, and parses without exceptions; a
// failed run is reported by EXPECT and yields a discarded value, so later lookups fail visibly
// instead of stopping the loop.
json statusAt(StandInMachine& machine, std::chrono::seconds offset, std::vector<std::string> options = {}) {
    machine.variables["TALLYWICK_TEST_NOW"] = at(offset);
    std::vector<std::string> arguments{"status", "--json"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto result = machine.run(arguments);
    EXPECT_EQ(result.exitStatus, std::optional<int>(0)) << result.standardError;
    return json::parse(result.standardOutput, nullptr, false);
}

// Null when the document lists no product with that id; callers check is_null before indexing.
json productIn(const json& document, const std::string& id) {
    for (const auto& product : document["products"]) {
        if (product["id"] == id) return product;
    }
    return nullptr;
}

// An empty string means the product has no error entry.
std::string errorIn(const json& document, const std::string& id) {
    for (const auto& error : document["errors"]) {
        if (error["product"] == id) return error["message"];
    }
    return "";
}

std::vector<json> usedAmounts(const json& product) {
    std::vector<json> used;
    // A window without a used amount contributes null, so positions still match the product's
    // windows.
    for (const auto& window : product["windows"]) used.push_back(window.value("used", json()));
    return used;
}

void rateLimitKimi(StandInMachine& machine, const std::string& retryAfter) {
    machine.vendor(hosts::kimi)
        .on("GET", "/coding/v1/usages", [retryAfter](const httplib::Request&, httplib::Response& response) {
            response.status = 429;
            response.set_header("Retry-After", retryAfter);
            response.set_content(R"({"error":"rate limited"})", "application/json");
        });
}

TEST(SharedRefreshEndToEnd, SixLineRunsInAMinuteAskEveryVendorOnce) {
    StandInMachine machine;
    machine.variables["TALLYWICK_TEST_NOW"] = at(0s);
    auto first = machine.run({"line"});
    ASSERT_EQ(first.exitStatus, std::optional<int>(0)) << first.standardError;
    const auto once = requestCounts(machine);
    for (const auto& host : {hosts::kimi, hosts::zhipu, hosts::minimax, hosts::mimo, hosts::cursorApi}) {
        EXPECT_GT(once.at(host), 0u) << host;
    }
    for (int run = 1; run < 6; ++run) {
        machine.variables["TALLYWICK_TEST_NOW"] = at(std::chrono::seconds(run * 10));
        auto again = machine.run({"line"});
        ASSERT_EQ(again.exitStatus, std::optional<int>(0)) << again.standardError;
        EXPECT_EQ(again.standardOutput, first.standardOutput);
    }
    EXPECT_EQ(requestCounts(machine), once);
}

TEST(SharedRefreshEndToEnd, ARateLimitedSourceIsLeftAloneForItsWaitWhileItsLastNumbersShowStale) {
    struct Case {
        std::string retryAfter;
        std::chrono::seconds wait;
    };
    // A Retry-After of 600 means a 600 s wait; one of 0 falls back to 120 s. The message's minutes
    // figure is wait / 60: 10 for the first case, 2 for the second.
    for (const auto& c : std::vector<Case>{{"600", 600s}, {"0", 120s}}) {
        SCOPED_TRACE("Retry-After: " + c.retryAfter);
        StandInMachine machine;
        auto good = statusAt(machine, 0s);
        ASSERT_FALSE(productIn(good, "kimi").is_null()) << good.dump(2);
        EXPECT_EQ(productIn(good, "kimi")["stale"], false);
        EXPECT_EQ(productIn(good, "kimi")["fetchedAt"], at(0s));
        // The next attempt is due 60 s after the fetch.
        EXPECT_EQ(productIn(good, "kimi")["nextAttemptAt"], at(60s));
        const std::size_t asked = machine.vendor(hosts::kimi).requestCount();

        rateLimitKimi(machine, c.retryAfter);
        // 120 s is past the 60 s spacing, so exactly one new request reaches the vendor.
        auto limited = statusAt(machine, 120s);  // past the spacing: asked, and told to wait
        EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), asked + 1);
        const json kimi = productIn(limited, "kimi");
        ASSERT_FALSE(kimi.is_null()) << limited.dump(2);
        EXPECT_EQ(kimi["stale"], true);
        // The first window's numbers stay (the fixture's second one has reset since).
        EXPECT_EQ(usedAmounts(kimi)[0], usedAmounts(productIn(good, "kimi"))[0]);
        EXPECT_EQ(kimi["nextAttemptAt"], at(120s + c.wait));
        const std::string told =
            "2 分钟前的数据 · Kimi Code 用量接口限流，约 " + std::to_string(c.wait.count() / 60) + " 分钟后重试（";
        EXPECT_EQ(errorIn(limited, "kimi").substr(0, told.size()), told) << errorIn(limited, "kimi");

        // Other processes, even by hand, leave the source alone until the wait is over.
        machine.respond(hosts::kimi, "GET", "/coding/v1/usages", 200, e2eFixture("kimi/usages.json"));
        // One second before the wait ends, neither --refresh nor a waybar run may ask; the
        // remaining second is still shown as about one minute.
        auto held = statusAt(machine, 120s + c.wait - 1s, {"--refresh"});
        machine.variables["TALLYWICK_TEST_NOW"] = at(120s + c.wait - 1s);
        machine.run({"waybar", "--once"});
        EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), asked + 1);
        EXPECT_EQ(productIn(held, "kimi")["stale"], true);
        EXPECT_NE(errorIn(held, "kimi").find("约 1 分钟后重试"), std::string::npos) << errorIn(held, "kimi");

        // At the exact end of the wait the vendor is asked again and its fixture answer clears the
        // stale mark and the error.
        auto after = statusAt(machine, 120s + c.wait);
        EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), asked + 2);
        EXPECT_EQ(productIn(after, "kimi")["stale"], false);
        EXPECT_EQ(errorIn(after, "kimi"), "");
    }
}

TEST(SharedRefreshEndToEnd, TwoProgramsStartingTogetherAskOnce) {
    StandInMachine::Options slow;
    slow.answerDelay = 400ms;  // both are under way before the first answer
    StandInMachine machine(slow);
    machine.variables["TALLYWICK_TEST_NOW"] = at(0s);
    Subprocess::Result a, b;
    {
        // The jthreads join at the end of the block, so both runs have finished before the
        // asserts.
        std::jthread first([&] { a = machine.run({"status", "--json", "--refresh"}); });
        std::jthread second([&] { b = machine.run({"line"}); });
    }
    ASSERT_EQ(a.exitStatus, std::optional<int>(0)) << a.standardError;
    ASSERT_EQ(b.exitStatus, std::optional<int>(0)) << b.standardError;
    // Each of these hosts saw exactly one request even though two processes ran at once.
    for (const auto& host : {hosts::kimi, hosts::minimax, hosts::mimo}) {
        EXPECT_EQ(machine.vendor(host).requestCount(), 1u) << host;
    }
    EXPECT_NE(b.standardOutput, "");
}

TEST(SharedRefreshEndToEnd, FrontEndsSideBySideAskEachRemoteSourceOncePerSpacing) {
    StandInMachine machine;
    machine.variables["TALLYWICK_TEST_SPACING"] = "2";  // seconds, for a short run
    auto environment = machine.programEnvironment();
    const auto started = std::chrono::steady_clock::now();
    auto runFor = [&](std::vector<std::string> arguments) {
        Subprocess::Options options;
        options.arguments = std::move(arguments);
        options.environment = environment;
        // The six-second timeout is what ends the long-running front ends; their results are
        // ignored.
        options.timeout = 6s;
        return Subprocess::run(TALLYWICK_EXECUTABLE, options);
    };
    {
        std::jthread waybar([&] { runFor({"waybar", "--interval", "1"}); });
        std::jthread feed([&] { runFor({"line", "--watch", "--interval", "1"}); });
        std::jthread watch([&] { runFor({"watch", "--interval", "1"}); });
        // Stands in for a status line that runs the program anew every half second for six
        // seconds.
        std::jthread tmux([&] {
            while (std::chrono::steady_clock::now() - started < 6s) {
                runFor({"line"});
                std::this_thread::sleep_for(500ms);
            }
        });
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // One request per started spacing, and one more for a fetch still under way at its end.
    const std::size_t most = static_cast<std::size_t>(seconds.count() / 2 + 2);
    for (const auto& host : {hosts::kimi, hosts::minimax, hosts::mimo}) {
        EXPECT_GE(machine.vendor(host).requestCount(), 1u) << host;
        EXPECT_LE(machine.vendor(host).requestCount(), most) << host << " in " << seconds.count() << " s";
    }
}

}  // namespace
}  // namespace tallywick::test
