// A source that answered HTTP 429 with retry-after is left out of the timed refresh until
// that wait is over; what it showed before stays.
#include <gtest/gtest.h>

#include <atomic>

#include "model/ProviderError.h"
#include "platform/InMemoryUserDefaults.h"
#include "platform/SecretServiceCredentialStore.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"
#include "support/StoreTestDoubles.h"

namespace tallywick {
namespace {

using P = ProductID;
using namespace std::chrono_literals;

// Clock the test moves by hand; the time is kept as an atomic tick count because the timed refresh
// reads it from another thread.
class MovableClock final : public AppClock {
public:
    explicit MovableClock(TimePoint now) : now_(now.time_since_epoch().count()) {}
    TimePoint now() const override { return TimePoint(TimePoint::duration(now_.load())); }
    // Advances by whole seconds converted into the clock's tick duration.
    void advance(std::chrono::seconds by) { now_ += std::chrono::duration_cast<TimePoint::duration>(by).count(); }

private:
    std::atomic<TimePoint::rep> now_;
};

TEST(StoreRetryAfter, TheTimedRefreshWaitsOutRetryAfterAndKeepsTheEarlierSnapshot) {
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto clock = std::make_shared<MovableClock>(TimePoint{} + Seconds(1'800'000'000));
    test::ManualSleep sleep;

    std::atomic<int> claudeCalls{0};
    std::atomic<bool> limited{false};
    // Counts its calls; while limited it throws a rate-limit error carrying a 600 s wait,
    // otherwise it returns a snapshot whose planName is v plus the call count, so the test can
    // tell which fetch a shown snapshot came from.
    auto claude = std::make_shared<test::ScriptedProvider>(P::claudeCode, [&]() -> UsageSnapshot {
        ++claudeCalls;
        if (limited) {
            throw ClaudeCodeRateLimitedError::make(
                Message::of("Too many requests to the Claude usage API (HTTP 429); {retry}",
                            {{"retry", Message::of("retrying later by itself")}}),
                600s);
        }
        return test::makeSnapshot(P::claudeCode, 40, "v" + std::to_string(claudeCalls.load()));
    });
    auto codex = std::make_shared<test::ScriptedProvider>(P::codex, [] { return test::makeSnapshot(P::codex); });

    UsageDashboardStore::Configuration c;
    c.providers = {claude, codex};
    c.clock = clock;
    c.tokenPlanCredentialStore = std::make_shared<UserSuppliedTokenPlanCredentialStore>(
        std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.StoreRetryAfter"),
        std::make_shared<MapEnvironment>());
    c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
    c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
    c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
    c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
    c.sleep = sleep.function();
    // The timed refresh is started later by hand, so the two refreshAll calls run first.
    c.startsAutoRefresh = false;
    UsageDashboardStore store(std::move(c));
    const double interval = autorefresh::seconds(store.refreshSettings().autoRefreshInterval());
    ASSERT_GT(interval, 0);
    // The interval must be positive and below 600 s, so the first timed refresh falls inside the
    // retry-after wait.
    ASSERT_LT(interval, 600);

    store.refreshAll();
    limited = true;
    store.refreshAll();  // the user's own refresh asks, and is told to wait
    ASSERT_EQ(claudeCalls, 2);
    ASSERT_TRUE(store.error(P::claudeCode));
    EXPECT_EQ(store.snapshot(P::claudeCode)->planName, "v1");

    store.startAutoRefresh();
    // Waits until the refresh loop is blocked in its first sleep, moves the clock on by one
    // interval, then lets the loop wake.
    ASSERT_TRUE(sleep.waitForSleeps(1));
    clock->advance(std::chrono::seconds(static_cast<std::int64_t>(interval)));
    sleep.release();
    ASSERT_TRUE(sleep.waitForSleeps(2));  // one timed refresh done, before the wait is over
    EXPECT_EQ(claudeCalls, 2);
    // codex was fetched by both refreshAll calls and by the timed refresh, while claudeCode was
    // skipped.
    EXPECT_EQ(codex->calls(), 3);
    EXPECT_EQ(store.snapshot(P::claudeCode)->planName, "v1");
    ASSERT_TRUE(store.error(P::claudeCode));  // still said, not dropped
    EXPECT_EQ(store.error(P::claudeCode)->message,
              "claude-code 请求失败：Claude 用量接口请求过于频繁（HTTP 429），稍后自动重试");

    limited = false;
    // Past the 600 s wait the next timed refresh asks again, gets v3 and clears the error.
    clock->advance(600s);
    sleep.release();
    ASSERT_TRUE(sleep.waitForSleeps(3));
    EXPECT_EQ(claudeCalls, 3);
    EXPECT_EQ(store.snapshot(P::claudeCode)->planName, "v3");
    EXPECT_FALSE(store.error(P::claudeCode));
    store.shutdown();
}

}  // namespace
}  // namespace tallywick
