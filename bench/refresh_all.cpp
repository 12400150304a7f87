// refreshAll() over nine providers that each block for 200 ms should take about 200 ms in
// all, because every fetch runs on its own thread. Prints the wall time as a ratio to one
// provider's 200 ms (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/Environment.h"
#include "platform/InMemoryUserDefaults.h"
#include "providers/ProviderCatalog.h"
#include "store/UsageDashboardStore.h"

namespace {

using namespace tallywick;

constexpr auto fetchTime = std::chrono::milliseconds(200);

class SlowProvider final : public TokenUsageProviding {
public:
    explicit SlowProvider(ProductID id) : product_(ProviderCatalog::product(id)) {}
    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override {
        std::this_thread::sleep_for(fetchTime);
        UsageSnapshot s;
        s.product = product_;
        return s;
    }

private:
    ProductDescriptor product_;
};

// Keeps nothing: the store never needs a credential here (no token-plan provider asks).
class NoCredentials final : public CredentialStoring {
public:
    std::optional<std::string> readSecret(const std::string&) override { return std::nullopt; }
    void saveSecret(const std::string&, const std::string&) override {}
    void deleteSecret(const std::string&) override {}
};

void RefreshAllOverNineSlowProviders(benchmark::State& state) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    UsageDashboardStore::Configuration c;
    for (auto id : allCases<ProductID>()) c.providers.push_back(std::make_shared<SlowProvider>(id));
    c.tokenPlanCredentialStore = std::make_shared<UserSuppliedTokenPlanCredentialStore>(
        std::make_shared<NoCredentials>(), std::make_shared<MapEnvironment>());
    c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
    c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    c.startsAutoRefresh = false;
    UsageDashboardStore store(std::move(c));
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        store.refreshAll();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double ratio = total / static_cast<double>(state.iterations()) / std::chrono::duration<double>(fetchTime).count();
    state.counters["ratio_to_one_fetch"] = ratio;
}

BENCHMARK(RefreshAllOverNineSlowProviders)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
