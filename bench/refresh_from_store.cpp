// `tallywick line` and `tallywick status --json` answered from the shared reading store,
// against the same commands asking the vendors (a stand-in on 127.0.0.1 that answers at
// once, so the difference is the program's own work, not the network). Prints the median wall
// time of each and the ratio of the answer from the store to the one that asks, measured in
// this run (goal: under 20 ms from the store).
//
// The machine is the end-to-end test's (tests/e2e/StandInMachine). Run it inside a private
// session, as the token-plan credential lookups meet a real Secret Service on a desktop:
//     tests/support/with-private-session build/bench/bench/bench_refresh_from_store
// RUNS (default 15) sets the number of runs per figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"

namespace {

using namespace tallywick;
using Clock = std::chrono::steady_clock;

double runMilliseconds(const test::StandInMachine& machine, const std::vector<std::string>& arguments) {
    auto started = Clock::now();
    auto result = machine.run(arguments);
    double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    if (!result.succeeded()) {
        std::cerr << "the program failed: " << result.standardError << "\n";
        std::exit(1);
    }
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    test::enterPrivateProcessList(argc, argv);
    int runs = 15;
    if (const char* text = std::getenv("RUNS")) runs = std::max(1, std::atoi(text));

    test::StandInMachine machine;
    // The token-plan products only: remote sources, which the store answers within their spacing.
    const std::vector<std::string> only{"--product", "kimi",    "--product", "zhipu",
                                        "--product", "minimax", "--product", "xiaomi-mimo"};
    auto with = [&](std::vector<std::string> words) {
        words.insert(words.end(), only.begin(), only.end());
        return words;
    };
    runMilliseconds(machine, with({"status", "--json"}));  // fills the store

    std::printf("%-34s %10s %10s %8s\n", "command", "asks (ms)", "store (ms)", "ratio");
    for (const auto& [name, fromStore, asking] :
         std::vector<std::tuple<std::string, std::vector<std::string>, std::vector<std::string>>>{
             {"status --json", with({"status", "--json"}), with({"status", "--json", "--refresh"})},
             {"line (status --refresh to ask)", {"line"}, with({"status", "--refresh"})}}) {
        std::vector<double> stored, asked;
        for (int i = 0; i < runs; ++i) {
            asked.push_back(runMilliseconds(machine, asking));
            // Right after an asking run: well within every spacing, so nothing is asked.
            stored.push_back(runMilliseconds(machine, fromStore));
        }
        std::printf("%-34s %10.1f %10.1f %8.2f\n", name.c_str(), median(asked), median(stored),
                    median(stored) / median(asked));
    }
    return 0;
}
