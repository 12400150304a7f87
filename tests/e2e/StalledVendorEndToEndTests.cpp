// A vendor that takes the connection and then says nothing must not hold a status bar up: the
// feeds answer within a couple of seconds from the kept numbers, marked, and the stalled
// endpoint rests like one that said it was busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "e2e/StandInMachine.h"
#include "model/Time.h"

namespace tallywick::test {
namespace {

using namespace std::chrono_literals;

std::string at(std::chrono::seconds offset) {
    return formatInternetDateTime(tallywick::TimePoint{} + std::chrono::seconds(1797199200) + offset);
}

TEST(StalledVendorEndToEnd, FeedsAnswerWithinSecondsFromKeptNumbersAndTheVendorRests) {
    StandInMachine machine;
    machine.variables["TALLYWICK_TEST_NOW"] = at(0s);
    auto first = machine.run({"line", "--format", "{all}"});
    ASSERT_EQ(first.exitStatus, std::optional<int>(0)) << first.standardError;
    ASSERT_EQ(first.standardOutput.find("（旧数据）"), std::string::npos) << first.standardOutput;

    // Shared with the stand-in's threads, which may outlive this scope's end by a moment.
    auto released = std::make_shared<std::atomic<bool>>(false);
    machine.vendor(hosts::kimi)
        .on("GET", "/coding/v1/usages", [released](const httplib::Request&, httplib::Response& r) {
            for (int i = 0; i < 3000 && !*released; ++i) std::this_thread::sleep_for(10ms);
            r.status = 503;
        });
    const auto asked = machine.vendor(hosts::kimi).requestCount();

    machine.variables["TALLYWICK_TEST_NOW"] = at(120s);  // past the spacing
    const auto started = std::chrono::steady_clock::now();
    auto line = machine.run({"line", "--format", "{all}"});
    const auto lineTook = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(line.exitStatus, std::optional<int>(0)) << line.standardError;
    EXPECT_NE(line.standardOutput.find("（旧数据）"), std::string::npos) << line.standardOutput;
    EXPECT_LT(lineTook, 8s);  // two to answer, one more for the vendor, the program's own start
    EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), asked + 1);

    // The given-up request counts as a time-out: the next feeds leave the vendor alone.
    machine.variables["TALLYWICK_TEST_NOW"] = at(150s);
    const auto again = std::chrono::steady_clock::now();
    auto waybar = machine.run({"waybar", "--once"});
    EXPECT_LT(std::chrono::steady_clock::now() - again, 8s);
    EXPECT_EQ(waybar.exitStatus, std::optional<int>(0)) << waybar.standardError;
    EXPECT_EQ(machine.vendor(hosts::kimi).requestCount(), asked + 1);
    *released = true;
}

}  // namespace
}  // namespace tallywick::test
