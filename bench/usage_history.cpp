// The usage history's costs against their goals, each printed as a ratio (goal: at most 1):
// - recording one refresh of nine products (two windows each) into a history that already
//   holds 90 days: under 2 ms;
// - `tallywick history --json` over those 90 days (every reading, --since 90d) and over the
//   default week: under 300 ms;
// - the database for the 90 days: under 50 MB.
// The 90 days are nine products refreshed every minute: a 5-hour window whose use climbs one
// percent every few minutes during ten working hours a day, and a weekly window that climbs
// slowly; unchanged readings fall to the history's 15-minute rule, as they do when recorded.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "providers/ProviderCatalog.h"
#include "store/UsageHistory.h"

namespace {

using namespace tallywick;
using namespace std::chrono;

const TimePoint end = floor<minutes>(system_clock::now());
constexpr int days = 90;

std::filesystem::path stateDirectory() {
    static std::filesystem::path directory = [] {
        char pattern[] = "/tmp/tallywick-bench-history.XXXXXX";
        return std::filesystem::path(::mkdtemp(pattern));
    }();
    return directory;
}

std::filesystem::path databasePath() { return stateDirectory() / "tallywick/history.sqlite3"; }

struct WindowModel {
    QuotaWindowKind kind;
    std::string title;
    minutes length;
    int minutesPerPercent;  // while in use
};

const std::vector<WindowModel> windowModels{{QuotaWindowKind::rolling5Hours, "5 小时额度", minutes(300), 3},
                                            {QuotaWindowKind::weekly, "周额度", minutes(7 * 24 * 60), 45}};

// The reading of a window at minute `m` of the 90 days.
UsageHistoryRecord reading(ProductID product, const WindowModel& model, long long m, int productIndex) {
    long long length = model.length.count();
    long long offset = (productIndex * 37) % length;
    long long cycleStart = ((m + offset) / length) * length - offset;
    long long used = 0;
    for (long long t = std::max(cycleStart, m - length); t <= m; t += 60) {
        // Counted per hour to stay cheap: working hours are 9:00 to 19:00.
        long long hour = (t / 60) % 24;
        if (hour >= 9 && hour < 19) used += 60 / model.minutesPerPercent;
    }
    used = std::min<long long>(100, used);
    UsageHistoryRecord r;
    r.product = product;
    r.kind = model.kind;
    r.title = model.title;
    r.unit = MetricUnit::percent;
    r.time = end - minutes(static_cast<long long>(days) * 1440) + minutes(m);
    r.used = used;
    r.limit = 100;
    r.resetDate = end - minutes(static_cast<long long>(days) * 1440) + minutes(cycleStart + length);
    return r;
}

void prepareNinetyDays() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    std::filesystem::create_directories(databasePath().parent_path());
    UsageHistory history(databasePath());
    std::vector<UsageHistoryRecord> batch;
    int productIndex = 0;
    for (auto product : allCases<ProductID>()) {
        for (const auto& model : windowModels) {
            std::optional<UsageHistoryRecord> last;
            for (long long m = 0; m < static_cast<long long>(days) * 1440; ++m) {
                auto r = reading(product, model, m, productIndex);
                bool unchanged = last && last->used == r.used && last->resetDate == r.resetDate;
                if (unchanged && r.time - last->time < UsageHistory::deduplicationSpan) continue;
                last = r;
                batch.push_back(std::move(r));
                if (batch.size() >= 200000) {
                    history.insert(batch);
                    batch.clear();
                }
            }
        }
        ++productIndex;
    }
    history.insert(batch);
}

std::vector<UsageSnapshot> nineSnapshots(int step) {
    std::vector<UsageSnapshot> snapshots;
    for (auto product : allCases<ProductID>()) {
        UsageSnapshot s;
        s.product = ProviderCatalog::product(product);
        s.lastUpdated = end + minutes(step);
        for (const auto& model : windowModels) {
            s.windows.push_back(
                {model.kind, model.title, 100, step % 100, std::nullopt, MetricUnit::percent, end + model.length});
        }
        snapshots.push_back(std::move(s));
    }
    return snapshots;
}

void RecordNineProductsIntoNinetyDays(benchmark::State& state) {
    prepareNinetyDays();
    UsageHistory history(databasePath());
    int step = 1;
    double total = 0;
    for (auto _ : state) {
        auto snapshots = nineSnapshots(step);  // each refresh brings new values
        auto now = end + minutes(step++);
        auto start = steady_clock::now();
        benchmark::DoNotOptimize(history.record(snapshots, now));
        total += duration<double>(steady_clock::now() - start).count();
    }
    double milliseconds = total * 1000 / static_cast<double>(state.iterations());
    state.counters["record_ms"] = milliseconds;
    state.counters["ratio_to_2ms_goal"] = milliseconds / 2;
}

void runHistoryJson(benchmark::State& state, const char* since) {
    prepareNinetyDays();
    std::string command =
        "XDG_STATE_HOME='" + stateDirectory().string() + "' '" TALLYWICK_EXECUTABLE "' history --json";
    if (since) command += std::string(" --since ") + since;
    command += " > /dev/null";
    double total = 0;
    for (auto _ : state) {
        auto start = steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("tallywick history failed");
        total += duration<double>(steady_clock::now() - start).count();
    }
    double milliseconds = total * 1000 / static_cast<double>(state.iterations());
    state.counters["answer_ms"] = milliseconds;
    state.counters["ratio_to_300ms_goal"] = milliseconds / 300;
    std::error_code error;
    double megabytes = static_cast<double>(std::filesystem::file_size(databasePath(), error)) / 1e6;
    state.counters["database_mb"] = megabytes;
    state.counters["ratio_to_50mb_goal"] = megabytes / 50;
}

void HistoryJsonOverNinetyDays(benchmark::State& state) { runHistoryJson(state, "90d"); }
void HistoryJsonDefaultWeek(benchmark::State& state) { runHistoryJson(state, nullptr); }

BENCHMARK(RecordNineProductsIntoNinetyDays)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HistoryJsonOverNinetyDays)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HistoryJsonDefaultWeek)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(stateDirectory(), error);
    return 0;
}
