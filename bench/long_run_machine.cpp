// The long run: `tallywick watch --interval 1` and `tallywick-tray` (offscreen) side by side
// for a while against stand-ins for all nine products, some of them failing, sampling every
// few seconds each program's resident memory, open file descriptors, threads and CPU time.
// Prints the first and the last minute, whose figures should be the same: a leak of memory, a
// descriptor or a thread per refresh shows as growth between them.
//
//     bench_long_run_machine SECONDS TALLYWICK TALLYWICK_TRAY [SAMPLES.csv]
//
// Run it through bench/long_run.sh (which builds the release programs and gives it a private
// session with a Secret Service). The machine is the end-to-end test's (tests/e2e).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/StandInMachine.h"

namespace {

using namespace tallywick;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;  // since the start
    long rssKilobytes = 0;
    long descriptors = 0;
    long threads = 0;
    double cpuSeconds = 0;  // user + system, cumulative
};

struct Program {
    std::string name;
    pid_t pid = -1;
    std::vector<Sample> samples;
};

pid_t start(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
            int standardInput) {
    std::vector<std::string> env;
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, standardInput, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool sample(pid_t pid, double seconds, Sample& into) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc / "status");
    if (!status) return false;
    into = Sample{seconds};
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "VmRSS:") fields >> into.rssKilobytes;
        if (key == "Threads:") fields >> into.threads;
    }
    std::error_code error;
    for (auto it = fs::directory_iterator(proc / "fd", error); !error && it != fs::directory_iterator(); ++it) {
        ++into.descriptors;
    }
    std::ifstream stat(proc / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised command: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
    if (fields.size() > 12) {
        into.cpuSeconds = (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return true;
}

void summarise(const Program& program, double from, double to, const char* label) {
    long rssMin = 0, rssMax = 0, fdMax = 0, threadMax = 0, count = 0;
    double cpuFirst = -1, cpuLast = 0, timeFirst = 0, timeLast = 0;
    for (const auto& s : program.samples) {
        if (s.seconds < from || s.seconds > to) continue;
        rssMin = count ? std::min(rssMin, s.rssKilobytes) : s.rssKilobytes;
        rssMax = std::max(rssMax, s.rssKilobytes);
        fdMax = std::max(fdMax, s.descriptors);
        threadMax = std::max(threadMax, s.threads);
        if (cpuFirst < 0) cpuFirst = s.cpuSeconds, timeFirst = s.seconds;
        cpuLast = s.cpuSeconds, timeLast = s.seconds;
        ++count;
    }
    const double cpuShare = timeLast > timeFirst ? 100 * (cpuLast - cpuFirst) / (timeLast - timeFirst) : 0;
    std::printf("%-16s %-12s RSS %6.1f–%6.1f MB   fds ≤ %3ld   threads ≤ %3ld   CPU %5.1f %%   (%ld samples)\n",
                program.name.c_str(), label, rssMin / 1024.0, rssMax / 1024.0, fdMax, threadMax, cpuShare, count);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SECONDS TALLYWICK TALLYWICK_TRAY [SAMPLES.csv]\n", argv[0]);
        return 2;
    }
    test::enterPrivateProcessList(argc, argv);
    const double duration = std::atof(argv[1]);

    test::StandInMachine machine;
    // Some products fail, each in its own way, on every refresh of the run.
    machine.refuseConnections(test::hosts::minimax);
    machine.presentUntrustedCertificate(test::hosts::mimo);
    machine.respond(test::hosts::kimi, "GET", "/coding/v1/usages", 500, R"({"error":"internal"})");
    // The tray refreshes on the shortest interval it offers.
    {
        fs::create_directories(machine.configHome() / "tallywick");
        std::ofstream(machine.configHome() / "tallywick/preferences.json") << R"({"autoRefreshIntervalSeconds": 60})";
    }

    auto environment = machine.programEnvironment();
    int keyboard[2];  // watch's standard input: open, silent (an ended input would be a quit)
    if (::pipe(keyboard) != 0) return 1;
    std::vector<Program> programs{{"tallywick watch"}, {"tallywick-tray"}};
    programs[0].pid = start({argv[2], "watch", "--interval", "1", "--no-color"}, environment, keyboard[0]);
    auto trayEnvironment = environment;
    trayEnvironment["QT_QPA_PLATFORM"] = "offscreen";
    programs[1].pid = start({argv[3]}, trayEnvironment, keyboard[0]);

    const auto started = Clock::now();
    const auto interval = std::chrono::seconds(5);
    for (auto next = started;; next += interval) {
        std::this_thread::sleep_until(next);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        for (auto& program : programs) {
            Sample s;
            if (!sample(program.pid, seconds, s)) {
                std::fprintf(stderr, "%s ended early\n", program.name.c_str());
                return 1;
            }
            program.samples.push_back(s);
        }
        if (seconds >= duration) break;
    }
    for (auto& program : programs) {
        ::kill(program.pid, SIGTERM);
        int status = 0;
        ::waitpid(program.pid, &status, 0);
    }

    std::printf("long run: %.0f s, 9 products (MiniMax refused, MiMo untrusted certificate, Kimi HTTP 500)\n",
                duration);
    for (const auto& program : programs) {
        // The first minute after start-up: the first samples see a process still loading.
        summarise(program, 10, 70, "minute 1");
        summarise(program, duration - 60, duration + 10, "last minute");
    }
    if (argc > 4) {
        std::ofstream csv(argv[4]);
        csv << "program,seconds,rss_kb,fds,threads,cpu_seconds\n";
        for (const auto& program : programs) {
            for (const auto& s : program.samples) {
                csv << program.name << "," << s.seconds << "," << s.rssKilobytes << "," << s.descriptors << ","
                    << s.threads << "," << s.cpuSeconds << "\n";
            }
        }
    }
    return 0;
}
