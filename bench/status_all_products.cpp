// `tallywick status --json` on a machine where all nine products are in use and every vendor
// stand-in (the HTTPS servers and the Antigravity language server) takes 300 ms to answer:
// the program fetches the products concurrently, so all nine should take hardly longer than
// the slowest one alone. Prints the median wall time of all nine as a ratio to the median of
// the slowest product run alone (`status --json --product X`), both measured in this run
// (goal: at most 1.5), and the peak resident memory of a run.
//
// The machine is the end-to-end test's (tests/e2e/StandInMachine): stand-ins on 127.0.0.1
// reached through TALLYWICK_CONNECT_TO, a temporary home, the stand-in language server as a
// child process found through ps and lsof. Run it inside a private session so the token-plan
// credential lookups meet a real Secret Service, as on a desktop:
//     tests/support/with-private-session build/bench/bench/bench_status_all_products
// RUNS (default 5) sets the number of runs per figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/StandInMachine.h"
#include "support/TempDirectory.h"

extern char** environ;

namespace {

using namespace tallywick;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto answerDelay = std::chrono::milliseconds(300);

const std::vector<std::string> products{"claude-code", "codex",   "gemini-antigravity", "cursor", "kimi", "grok",
                                        "zhipu",       "minimax", "xiaomi-mimo"};

struct Measurement {
    double milliseconds = 0;
    long peakKilobytes = 0;  // the largest process of the run: the program or one it started
};

// `bench_status_all_products --measure REPORT PROGRAM ARGUMENTS...`: runs the program as a
// child of this small process and writes "<wall milliseconds> <peak kilobytes> <wait status>"
// to REPORT. The detour keeps the figure honest: a process started straight from the large
// benchmark process would carry the benchmark's own peak memory in its accounting (the kernel
// keeps the larger of the two across exec).
constexpr const char* measureOption = "--measure";

int measureChild(const char* report, char** argv) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 1;
    }
    const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    FILE* out = std::fopen(report, "w");
    if (!out) return 1;
    std::fprintf(out, "%.3f %ld %d\n", milliseconds, usage.ru_maxrss, status);
    std::fclose(out);
    return 0;
}

// One run of the program, checked: it must show `expectedProducts` snapshots and no error,
// or the figure would time a failure.
Measurement runOnce(const test::StandInMachine& machine, const std::vector<std::string>& arguments,
                    std::size_t expectedProducts, const test::TempDirectory& scratch) {
    const fs::path output = scratch / "stdout.json";
    const fs::path errors = scratch / "stderr.txt";
    const fs::path report = scratch / "report.txt";
    std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(), measureOption, report.string(),
                                  TALLYWICK_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    std::vector<std::string> environment;
    for (const auto& [name, value] : machine.programEnvironment()) environment.push_back(name + "=" + value);
    std::vector<char*> environmentPointers;
    for (auto& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int helperStatus = 0;
    while (::waitpid(pid, &helperStatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }

    Measurement measurement;
    int status = -1;
    if (std::sscanf(test::readFile(report).c_str(), "%lf %ld %d", &measurement.milliseconds, &measurement.peakKilobytes,
                    &status) != 3) {
        throw std::runtime_error("the measuring helper reported nothing");
    }
    const auto document = nlohmann::json::parse(test::readFile(output), nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !document.is_object() ||
        document["products"].size() != expectedProducts || !document["errors"].empty()) {
        throw std::runtime_error("the run of tallywick did not show every product without error:\n" +
                                 test::readFile(output) + test::readFile(errors));
    }
    return measurement;
}

struct Figure {
    double medianMilliseconds = 0;
    long peakKilobytes = 0;
};

Figure measure(const test::StandInMachine& machine, const std::vector<std::string>& arguments,
               std::size_t expectedProducts, int runs, const test::TempDirectory& scratch) {
    std::vector<double> times;
    Figure figure;
    for (int i = 0; i < runs; ++i) {
        const Measurement m = runOnce(machine, arguments, expectedProducts, scratch);
        times.push_back(m.milliseconds);
        figure.peakKilobytes = std::max(figure.peakKilobytes, m.peakKilobytes);
    }
    std::sort(times.begin(), times.end());
    figure.medianMilliseconds = times[times.size() / 2];
    return figure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == measureOption) return measureChild(argv[2], argv + 3);
    test::enterPrivateProcessList(argc, argv);
    const char* runsText = std::getenv("RUNS");
    const int runs = std::max(1, runsText ? std::atoi(runsText) : 5);
    try {
        test::StandInMachine machine(test::StandInMachine::Options{answerDelay});
        test::TempDirectory scratch;
        // Once unmeasured, so the first figure pays no first-run costs (page cache, bridge install).
        runOnce(machine, {"status", "--json"}, products.size(), scratch);

        std::printf("Every stand-in answers after %lld ms; median of %d runs each.\n\n",
                    static_cast<long long>(answerDelay.count()), runs);
        std::printf("%-44s %10s %10s\n", "", "wall ms", "peak MB");
        std::string slowest;
        Figure slowestFigure;
        for (const auto& id : products) {
            const Figure figure = measure(machine, {"status", "--json", "--product", id}, 1, runs, scratch);
            std::printf("%-44s %10.1f %10.1f\n", ("status --json --product " + id).c_str(), figure.medianMilliseconds,
                        static_cast<double>(figure.peakKilobytes) / 1024.0);
            if (slowest.empty() || figure.medianMilliseconds > slowestFigure.medianMilliseconds) {
                slowest = id;
                slowestFigure = figure;
            }
        }
        const Figure all = measure(machine, {"status", "--json"}, products.size(), runs, scratch);
        std::printf("%-44s %10.1f %10.1f\n\n", "status --json (all nine)", all.medianMilliseconds,
                    static_cast<double>(all.peakKilobytes) / 1024.0);
        std::printf("ratio of all nine to the slowest alone (%s): %.2f (goal: at most 1.5)\n", slowest.c_str(),
                    all.medianMilliseconds / slowestFigure.medianMilliseconds);
        std::printf("peak resident memory of a run over all nine: %.1f MB (%.2fx the slowest alone)\n",
                    static_cast<double>(all.peakKilobytes) / 1024.0,
                    static_cast<double>(all.peakKilobytes) / static_cast<double>(slowestFigure.peakKilobytes));
    } catch (const std::exception& error) {
        std::cerr << "bench_status_all_products: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
