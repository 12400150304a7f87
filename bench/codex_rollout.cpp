// Finding Codex's latest rate limits in a sessions tree the size real ones grow to: 2000
// rollout files, over 1 GB, the newest a 50 MB file whose only rate-limit line sits near its
// start (the worst case for reading from the end). Prints the time to the reading as a ratio
// to `cat newest.jsonl > /dev/null` measured in the same run: reading the newest file once is
// the least any search must do.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "providers/codex/FileSystemCodexRateLimitSource.h"

extern char** environ;

namespace {

using namespace tallywick;
namespace fs = std::filesystem;

constexpr int fileCount = 2000;
// The tree holds 1100 MiB in all. The newest file takes 50 MiB, so each of the 1999 older files
// gets (1153433600 − 52428800) / 1999 ≈ 550777 bytes.
constexpr std::size_t newestFileSize = 50u << 20;
constexpr std::size_t totalSize = 1100u << 20;

// Spreads `day` over the year: 28 days a month, wrapping after 12 months. For example, day 300
// gives 2025-11-21 (300/28 = 10, 300%28 = 20).
std::string rateLimitLine(int day, double usedPercent) {
    char line[512];
    std::snprintf(
        line, sizeof line,
        R"({"timestamp":"2025-%02d-%02dT12:00:00.000Z","type":"event_msg","payload":{"type":"token_count",)"
        R"("rate_limits":{"primary":{"used_percent":%.1f,"window_minutes":300,"resets_at":1767225600},)"
        R"("secondary":{"used_percent":12.0,"window_minutes":10080,"resets_at":1767600000},"plan_type":"plus"}}})"
        "\n",
        day / 28 % 12 + 1, day % 28 + 1, usedPercent);
    return line;
}

// About 1 KB of conversation that mentions no rate limits, with some multi-byte text.
std::string fillerLine() {
    return R"({"timestamp":"2025-06-01T12:00:00.000Z","type":"response_item","payload":{"type":"message","role":"assistant","content":")" +
           std::string(900, 'x') + R"( 已完成修改。"}})" + "\n";
}

// Sets both the access and the modification time to `seconds`, so file age comes from the index
// and not from the order of writing.
void setModified(const fs::path& file, std::int64_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

struct RolloutTree {
    fs::path root;
    fs::path sessions;
    fs::path newest;

    RolloutTree() {
        std::string pattern = (fs::temp_directory_path() / "tallywick-bench-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX of `pattern` in place, so `root` takes the name of the
        // directory it created.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        sessions = root / "sessions";

        const std::string filler = fillerLine();
        const std::size_t olderSize = (totalSize - newestFileSize) / (fileCount - 1);
        std::string body;
        while (body.size() + filler.size() < olderSize) body += filler;
        for (int i = 0; i < fileCount - 1; ++i) {
            char relative[96];
            // Ten files share a day directory, with months 01 to 10 and days 01 to 20. For
            // example, i = 1234 goes to 2025/07/04/rollout-1234.jsonl.
            std::snprintf(relative, sizeof relative, "2025/%02d/%02d/rollout-%04d.jsonl", i / 200 + 1, i / 10 % 20 + 1,
                          i);
            fs::path file = sessions / relative;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << filler << body << rateLimitLine(i, 30) << filler;
            // The latest older file gets 1750000000 + 1998·60 = 1750119880, still below the newest
            // file's 1760000000.
            setModified(file, 1750000000 + i * 60);
        }
        newest = sessions / "2025/12/31/rollout-newest.jsonl";
        fs::create_directories(newest.parent_path());
        {
            std::ofstream out(newest, std::ios::binary);
            // The file's only reading, at 77%, comes right after the first line. Any search from
            // the end must cross the whole 50 MiB to find it.
            out << filler << rateLimitLine(300, 77.0);
            std::string block;
            while (block.size() < (1u << 20)) block += filler;
            for (std::size_t written = 0; written < newestFileSize; written += block.size()) out << block;
        }
        // The stream closed at the end of the scope above, so no later write can move this
        // modification time.
        setModified(newest, 1760000000);
    }
    ~RolloutTree() {
        std::error_code ignored;
        // The error_code form keeps removal failures from throwing out of the destructor.
        fs::remove_all(root, ignored);
    }
};

const RolloutTree& tree() {
    // Built on the first call, so the 1 GB tree is written once for every run and removed at exit.
    static RolloutTree instance;
    return instance;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Returns the seconds from spawning cat until it is reaped, with its output sent to /dev/null. The
// spawn cost is included in the figure.
double catToDevNull(const fs::path& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = file.string();
    char* argv[] = {const_cast<char*>("cat"), path.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, "/bin/cat", &actions, nullptr, argv, environ) != 0) throw std::runtime_error("cat failed");
    int status = 0;
    waitpid(pid, &status, 0);
    auto elapsed = seconds(std::chrono::steady_clock::now() - start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("cat failed");
    return elapsed;
}

void LatestCodexReadingInAGigabyteTree(benchmark::State& state) {
    const auto& rollouts = tree();
    FileSystemCodexRateLimitSource source(rollouts.sessions);
    // The older files all read 30%. Only 77% proves the newest file's reading was found before
    // anything is timed.
    if (source.loadLatestReading().snapshot.primary->usedPercent != 77.0) {
        state.SkipWithError("the reading is not the newest file's");
        return;
    }
    catToDevNull(rollouts.newest);  // both measured with the file in the page cache

    double reading = 0;
    double baseline = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(source.loadLatestReading());
        reading += seconds(std::chrono::steady_clock::now() - start);
        // Pausing keeps cat's time out of the library's own figure. Its time is still summed into
        // `baseline`.
        state.PauseTiming();
        baseline += catToDevNull(rollouts.newest);
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["reading_ms"] = reading / runs * 1000;
    state.counters["cat_newest_ms"] = baseline / runs * 1000;
    // Both sums cover the same iterations, so the ratio of sums equals the ratio of means. For
    // example, 40 ms against 20 ms gives 2.0.
    state.counters["ratio_to_cat"] = reading / baseline;
}

BENCHMARK(LatestCodexReadingInAGigabyteTree)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
