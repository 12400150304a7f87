// The refresh every Tallywick process shares: spacing, back-off, refused credentials, the
// lock between processes, and the last good numbers kept with their age. Each "process" is a
// coordinator over its own connection to one real reading store file; the vendor is an HTTPS
// stand-in on 127.0.0.1, asked through the real transport.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "model/ProviderError.h"
#include "platform/CredentialFingerprint.h"
#include "platform/CurlHttpTransport.h"
#include "platform/InMemoryUserDefaults.h"
#include "platform/SecretServiceCredentialStore.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "store/ReadingCoordinator.h"
#include "store/UsageDashboardStore.h"
#include "support/HttpsTestServer.h"
#include "support/StoreTestDoubles.h"
#include "support/TempDirectory.h"
#include "ui/MenuBarPanelModel.h"

// Passed to posix_spawn so that the lock holder inherits this process's environment.
extern char** environ;

namespace tallywick {
namespace {

using namespace std::chrono_literals;
using P = ProductID;

// Fixed start time for every clock in this file.
const TimePoint t0 = TimePoint{} + Seconds(1'800'000'000);

// Settable clock shared by all coordinators of a Machine; atomic because the test of concurrent
// processes reads it from several threads.
class MovableClock final : public AppClock {
public:
    explicit MovableClock(TimePoint now) : now_(now.time_since_epoch().count()) {}
    TimePoint now() const override { return TimePoint(TimePoint::duration(now_.load())); }
    void set(TimePoint now) { now_ = now.time_since_epoch().count(); }

private:
    std::atomic<TimePoint::rep> now_;
};

// Kimi as an adapter reads it: one GET; anything but 200 fails with the status.
class KimiLikeProvider final : public TokenUsageProviding {
public:
    // The server's environment is handed to the curl transport, which is how the request for the
    // public host name reaches the local server.
    explicit KimiLikeProvider(const test::HttpsTestServer& server)
        : product_(ProviderCatalog::product(P::kimi)), transport_(CurlHttpTransport::Options{}, server.environment()) {}
    const ProductDescriptor& product() const override { return product_; }
    UsageSnapshot fetchUsage() override {
        HttpRequest request;
        request.url = "https://api.kimi.com/coding/v1/usages";
        auto response = transport_.data(request);
        if (response.status != 200) {
            throw ProviderError::transportFailed(P::kimi,
                                                 "Kimi Code 用量接口返回 HTTP " + std::to_string(response.status));
        }
        // The body is the remaining percent as text and also names the plan, so a test can tell
        // which answer a snapshot came from.
        return test::makeSnapshot(P::kimi, std::stoi(response.body), "plan " + response.body);
    }

private:
    ProductDescriptor product_;
    CurlHttpTransport transport_;
};

// One machine: a home directory holding the shared store, the vendor server, one clock and the
// current credential; every process it makes shares all of them.
struct Machine {
    test::TempDirectory home;
    test::HttpsTestServer vendor{{"api.kimi.com"}};
    std::shared_ptr<MovableClock> clock = std::make_shared<MovableClock>(t0);
    std::string credential = "s:one";
    KimiLikeProvider provider{vendor};

    // Starts with a healthy answer of 60, so a first refresh stores plan 60.
    Machine() { answer(200, "60"); }
    // Replaces the route's handler, so later calls change what the next request gets; the lambda
    // holds copies of its arguments.
    void answer(int status, std::string body, std::optional<std::string> retryAfter = std::nullopt) {
        vendor.on("GET", "/coding/v1/usages", [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            if (retryAfter) response.set_header("Retry-After", *retryAfter);
            response.set_content(body, "text/plain");
        });
    }
    std::filesystem::path storePath() const { return home / "state/tallywick/readings.sqlite3"; }
    // One Tallywick process: its own connection to the shared store.
    std::unique_ptr<ReadingCoordinator> process(ReadingCoordinator::Options options = {}) {
        // Source rules for the product: its host, a 60 s spacing, the name used in messages, and a
        // getter that reads credential at each call, so a test can change the credential.
        SourcePolicy kimi{{"api.kimi.com"}, 60s, "Kimi Code 用量接口", [this] { return credential; }};
        // Each call opens a new ReadingStore on the same file, so state passes between processes
        // only through that file.
        return std::make_unique<ReadingCoordinator>(std::make_shared<ReadingStore>(storePath()), clock,
                                                    std::map<ProductID, SourcePolicy>{{P::kimi, kimi}}, options);
    }
    // A one-shot process: built, refreshed once, and dropped.
    CoordinatedReading refresh(RefreshTrigger trigger = RefreshTrigger::automatic) {
        return process()->refresh(provider, trigger);
    }
    // Counts the requests the vendor server actually received, which is how the tests tell whether
    // the source was asked.
    std::size_t requests() const { return vendor.requestCount(); }
};

TEST(SharedRefresh, ARemoteSourceIsAskedOncePerSpacingWhicheverProcessAsks) {
    Machine m;
    auto first = m.refresh();
    EXPECT_TRUE(first.asked);
    ASSERT_TRUE(first.snapshot);
    EXPECT_EQ(first.snapshot->planName, "plan 60");
    // First ask: fetched at t0, not stale, and the next attempt one spacing later.
    EXPECT_EQ(first.status, (ReadingStatus{t0, false, t0 + 60s}));

    m.answer(200, "40");
    m.clock->set(t0 + 59s);
    auto second = m.refresh();  // another process, within the spacing
    EXPECT_FALSE(second.asked);
    EXPECT_EQ(m.requests(), 1u);
    // Within the spacing the answer comes from the store, identical to the first reading, with no
    // fetch.
    EXPECT_EQ(second.snapshot, first.snapshot);
    EXPECT_EQ(second.status, first.status);
    EXPECT_FALSE(second.error);

    // By hand the spacing does not hold.
    auto manual = m.refresh(RefreshTrigger::manual);
    EXPECT_TRUE(manual.asked);
    EXPECT_EQ(manual.snapshot->planName, "plan 40");
    EXPECT_EQ(m.requests(), 2u);

    // The manual ask at t0+59s restarted the spacing, so the next automatic ask is due 60 s after
    // it.
    m.clock->set(t0 + 59s + 60s);
    EXPECT_TRUE(m.refresh().asked);
    EXPECT_EQ(m.requests(), 3u);
}

TEST(SharedRefresh, RateLimitsAndOutagesHoldTheSourceBackEvenByHand) {
    struct Case {
        int status;
        std::optional<std::string> retryAfter;
        std::chrono::seconds wait;
    };
    // Retry-After is kept between 60 s and 3600 s, a missing or zero value takes the first
    // back-off step of 120 s, and a 503 holds the source back just as a 429 does.
    for (const auto& c : std::vector<Case>{{429, "600", 600s},
                                           {429, "0", 120s},  // 0 is no answer: the first step
                                           {429, std::nullopt, 120s},
                                           {429, "30", 60s},      // never sooner than a minute
                                           {503, "7200", 3600s},  // never longer than an hour
                                           {503, std::nullopt, 120s}}) {
        SCOPED_TRACE(std::to_string(c.status) + " retry-after " + c.retryAfter.value_or("(none)"));
        Machine m;
        m.refresh();
        // 61 s after t0, past the spacing, so the failing request is really sent.
        const TimePoint limitedAt = t0 + 61s;
        m.clock->set(limitedAt);
        m.answer(c.status, "{}", c.retryAfter);
        auto limited = m.refresh();
        EXPECT_TRUE(limited.asked);
        EXPECT_EQ(m.requests(), 2u);
        ASSERT_TRUE(limited.snapshot);  // the last good numbers stay
        EXPECT_EQ(limited.snapshot->planName, "plan 60");
        EXPECT_TRUE(limited.status.stale);
        EXPECT_EQ(limited.status.nextAttemptAt, limitedAt + c.wait);

        m.answer(200, "10");
        m.clock->set(limitedAt + c.wait - 1s);
        // One second before the wait ends, neither an automatic nor a manual refresh asks: the
        // hold outranks the manual exemption from spacing.
        for (auto trigger : {RefreshTrigger::automatic, RefreshTrigger::manual}) {
            auto held = m.refresh(trigger);
            EXPECT_FALSE(held.asked);
            EXPECT_EQ(held.snapshot->planName, "plan 60");
            EXPECT_TRUE(held.status.stale);
        }
        EXPECT_EQ(m.requests(), 2u);

        // At the exact end of the wait the source is asked and the stale state clears.
        m.clock->set(limitedAt + c.wait);
        auto after = m.refresh();
        EXPECT_TRUE(after.asked);
        EXPECT_EQ(after.snapshot->planName, "plan 10");
        EXPECT_FALSE(after.status.stale);
        EXPECT_FALSE(after.error);
    }
}

TEST(SharedRefresh, WithoutRetryAfterTheBackOffGrowsAndASuccessEndsIt) {
    Machine m;
    m.answer(429, "{}");
    TimePoint now = t0;
    std::vector<std::chrono::seconds> waits;
    // Each round moves the clock to the promised next attempt, so every refresh asks and meets
    // another 429.
    for (int i = 0; i < 6; ++i) {
        m.clock->set(now);
        auto reading = m.refresh();
        ASSERT_TRUE(reading.asked);
        ASSERT_TRUE(reading.status.nextAttemptAt);
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*reading.status.nextAttemptAt - now));
        now = *reading.status.nextAttemptAt;
    }
    // Consecutive 429s without Retry-After climb the ladder 120, 300, 900, 1800 and 3600 s, then
    // stay at 3600 s.
    EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{120s, 300s, 900s, 1800s, 3600s, 3600s}));

    m.answer(200, "50");
    m.clock->set(now);
    // A success resets the ladder, so the next 429 waits 120 s again.
    EXPECT_TRUE(m.refresh().asked);
    m.answer(429, "{}");
    m.clock->set(now + 60s);
    EXPECT_EQ(m.refresh().status.nextAttemptAt, now + 60s + 120s);  // from the first step again
}

TEST(SharedRefresh, TheHeldBackMessageSaysHowOldTheNumbersAreAndWhenTheSourceIsAskedAgain) {
    Machine m;
    m.refresh();
    m.clock->set(t0 + 12min);
    m.answer(429, "{}", "2400");
    // The numbers are 12 minutes old and Retry-After is 2400 s, which is 40 minutes; 25 minutes
    // later the age reads 37 and the wait 15.
    auto limited = m.refresh();
    // The provider's own error text is appended inside full-width brackets.
    const std::string told =
        "（" + ProviderError::transportFailed(P::kimi, "Kimi Code 用量接口返回 HTTP 429").description() + "）";
    EXPECT_EQ(limited.error, "12 分钟前的数据 · Kimi Code 用量接口限流，约 40 分钟后重试" + told);
    m.clock->set(t0 + 12min + 25min);
    EXPECT_EQ(m.refresh().error, "37 分钟前的数据 · Kimi Code 用量接口限流，约 15 分钟后重试" + told);

    // Without any good numbers, the reason alone.
    Machine fresh;
    // With no kept snapshot the message is only the hold reason, and 600 s reads as 10 minutes.
    fresh.answer(429, "{}", "600");
    EXPECT_EQ(fresh.refresh().error, "Kimi Code 用量接口限流，约 10 分钟后重试" + told);
    EXPECT_FALSE(fresh.refresh().snapshot);
}

TEST(SharedRefresh, ARefusedCredentialIsNotTriedAgainUntilItChangesOrTheUserAsks) {
    Machine m;
    m.answer(401, "{}");
    auto refused = m.refresh();
    EXPECT_TRUE(refused.asked);
    const std::string failure =
        ProviderError::transportFailed(P::kimi, "Kimi Code 用量接口返回 HTTP 401").description();
    EXPECT_EQ(refused.error, failure);
    // A 401 records a refusal with no next attempt time, so automatic refreshes stop altogether.
    EXPECT_FALSE(refused.status.nextAttemptAt);

    m.clock->set(t0 + 3h);
    // Three hours later an automatic refresh still does not ask, and the message says why.
    auto held = m.refresh();
    EXPECT_FALSE(held.asked);
    EXPECT_EQ(held.error, failure + "（已暂停自动查询，更换登录凭据或手动刷新后再试）");
    EXPECT_EQ(m.requests(), 1u);

    // A manual refresh asks again, but because it is refused again, automatic refreshes stay held.
    EXPECT_TRUE(m.refresh(RefreshTrigger::manual).asked);
    EXPECT_EQ(m.requests(), 2u);
    EXPECT_FALSE(m.refresh().asked);

    m.credential = "s:two";  // a new key was saved
    m.answer(200, "70");
    // A changed credential lifts the hold without any manual refresh.
    auto renewed = m.refresh();
    EXPECT_TRUE(renewed.asked);
    EXPECT_EQ(renewed.snapshot->planName, "plan 70");
}

TEST(SharedRefresh, ProcessesAskingAtTheSameMomentAskOnceAndShareTheAnswer) {
    Machine m;
    m.vendor.on("GET", "/coding/v1/usages", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(1s);  // slow enough for every process to be waiting
        response.set_content("55", "text/plain");
    });
    // Four threads, each with its own coordinator and store connection, refresh at once; the
    // jthreads join when the scope ends, so every reading is filled in afterwards.
    std::vector<CoordinatedReading> readings(4);
    {
        std::vector<std::jthread> processes;
        for (auto& reading : readings) {
            processes.emplace_back([&m, &reading] { reading = m.refresh(); });
        }
    }
    // One request reached the server and one reading reports asking; the others received its
    // answer through the store.
    EXPECT_EQ(m.requests(), 1u);
    int asked = 0;
    for (const auto& reading : readings) {
        ASSERT_TRUE(reading.snapshot);
        EXPECT_EQ(reading.snapshot->planName, "plan 55");
        asked += reading.asked ? 1 : 0;
    }
    EXPECT_EQ(asked, 1);
}

TEST(SharedRefresh, ALockHolderThatDiesBlocksNobody) {
    Machine m;
    // The lock file sits beside the store under locks/ and is named after the product; it is
    // created first, so the holder and the probe open the same file.
    auto lockFile = m.storePath().parent_path() / "locks" / "kimi.lock";
    std::filesystem::create_directories(lockFile.parent_path());
    {
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Another process holds the lock for ten minutes, then is killed.
    std::vector<std::string> words{"/usr/bin/flock", lockFile.string(), "sleep", "600"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // In a process group of its own, so that its sleeping child goes with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t holder = -1;
    ASSERT_EQ(::posix_spawn(&holder, argv[0], nullptr, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    // Polls until a non-blocking exclusive lock fails, which means the spawned flock now holds the
    // lock; at most 1000 tries 10 ms apart.
    int probe = ::open(lockFile.c_str(), O_RDWR);
    for (int i = 0; i < 1000 && ::flock(probe, LOCK_EX | LOCK_NB) == 0; ++i) {
        ::flock(probe, LOCK_UN);
        std::this_thread::sleep_for(10ms);
    }
    ::close(probe);
    ::kill(-holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Killing the group releases the lock with its holder, so this refresh asks without being held
    // up.
    auto reading = m.refresh();
    EXPECT_TRUE(reading.asked);
    EXPECT_EQ(m.requests(), 1u);
}

TEST(SharedRefresh, TheDashboardStoreShowsKeptNumbersDimmedWithTheirAgeAndTheReasonBeside) {
    Machine m;
    auto makeStore = [&m] {
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        UsageDashboardStore::Configuration c;
        // The store gets a shared_ptr to the Machine's provider with a no-op deleter, because the
        // Machine owns that provider.
        c.providers = {std::shared_ptr<TokenUsageProviding>(&m.provider, [](TokenUsageProviding*) {})};
        c.clock = m.clock;
        c.tokenPlanCredentialStore = std::make_shared<UserSuppliedTokenPlanCredentialStore>(
            std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.SharedRefresh"),
            std::make_shared<MapEnvironment>());
        c.refreshSettings = std::make_shared<AppRefreshSettings>(defaults);
        c.providerVisibility = std::make_shared<ProviderVisibilitySettings>(defaults);
        c.providerOrder = std::make_shared<ProviderOrderSettings>(defaults);
        c.telemetrySettings = std::make_shared<TelemetrySettings>(defaults);
        c.startsAutoRefresh = false;
        // Each store reads through a coordinator on the shared file, as a separate process would.
        c.readings = m.process();
        return std::make_unique<UsageDashboardStore>(std::move(c));
    };
    // A first process stores plan 60 at t0 and is then dropped.
    makeStore()->refreshAll();

    m.clock->set(t0 + 5min);
    m.answer(503, "{}");
    auto store = makeStore();  // a later process that has never seen the numbers itself
    store->refreshAll();
    ASSERT_TRUE(store->snapshot(P::kimi));
    EXPECT_EQ(store->snapshot(P::kimi)->planName, "plan 60");
    // The kept reading dates from t0 and is stale, with the next attempt 2 minutes after the 503,
    // the first back-off step.
    EXPECT_EQ(store->readingStatus(P::kimi), (ReadingStatus{t0, true, t0 + 5min + 2min}));
    ASSERT_TRUE(store->error(P::kimi));
    const std::string outage =
        "5 分钟前的数据 · Kimi Code 用量接口暂时不可用，约 2 分钟后重试（" +
        ProviderError::transportFailed(P::kimi, "Kimi Code 用量接口返回 HTTP 503").description() + "）";
    EXPECT_EQ(store->error(P::kimi)->message, outage);

    // The panel marks the kept row stale and shows its age.
    auto panel = MenuBarPanelModel::make(*store);
    ASSERT_EQ(panel.rows.size(), 1u);
    EXPECT_TRUE(panel.rows[0].isStale);
    EXPECT_NE(panel.rows[0].subline.find("更新于 5 分钟前"), std::string::npos) << panel.rows[0].subline;

    // Held back, a refresh by hand leaves the same numbers and says the same.
    store->refreshAll(RefreshTrigger::manual);
    // Still two requests: the manual refresh during the hold did not ask.
    EXPECT_EQ(m.requests(), 2u);
    EXPECT_EQ(store->error(P::kimi)->message, outage);

    m.answer(200, "20");
    m.clock->set(t0 + 7min);
    store->refreshAll();
    EXPECT_EQ(store->snapshot(P::kimi)->planName, "plan 20");
    // Success at t0+7min, with the next attempt one 60 s spacing later.
    EXPECT_EQ(store->readingStatus(P::kimi), (ReadingStatus{t0 + 7min, false, t0 + 8min}));
    EXPECT_FALSE(store->error(P::kimi));
    EXPECT_FALSE(MenuBarPanelModel::make(*store).rows[0].isStale);
}

TEST(SharedRefresh, KeptNumbersShowResetWindowsAsResetAndNothingAfterADay) {
    UsageSnapshot s = test::makeSnapshot(P::kimi, 30);
    s.windows[0].resetDate = t0 + 1h;
    s.windows.push_back(
        QuotaWindow{QuotaWindowKind::monthly, "月度", 1000, 900, std::nullopt, MetricUnit::tokens, t0 + 48h});

    // At 30 minutes, before the first window resets, the kept snapshot is shown unchanged.
    auto beforeReset = presentKeptSnapshot(s, t0, t0 + 30min);
    EXPECT_EQ(beforeReset, s);

    // Reset since: the old numbers go, and none are made up in their place.
    auto afterReset = presentKeptSnapshot(s, t0, t0 + 2h);
    EXPECT_FALSE(afterReset.windows[0].used);
    EXPECT_FALSE(afterReset.windows[0].remaining);
    EXPECT_FALSE(afterReset.windows[0].remainingRatio());
    EXPECT_FALSE(afterReset.windows[0].resetDate);
    ASSERT_EQ(afterReset.notes.size(), s.notes.size() + 1);
    EXPECT_THAT(plainText(afterReset.notes.back()), testing::HasSubstr("已经重置；新的数据会在下次读取时更新"));
    EXPECT_EQ(afterReset.windows[1], s.windows[1]);  // not reset yet

    // Once the reading is more than a day old, every window's usage is withheld, whether it has
    // reset or not.
    auto dayOld = presentKeptSnapshot(s, t0, t0 + 24h + 1s);
    for (const auto& window : dayOld.windows) {
        EXPECT_FALSE(window.remainingRatio()) << window.title;
        EXPECT_FALSE(window.used);
    }
}

TEST(SharedRefresh, AgesReadAsAPersonSaysThem) {
    struct Case {
        std::chrono::seconds age;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{0s, "刚刚"},
                                           {59s, "刚刚"},
                                           {60s, "1 分钟前"},
                                           {3599s, "59 分钟前"},
                                           {3600s, "1 小时前"},
                                           {86399s, "23 小时前"},
                                           {3 * 86400s, "3 天前"},
                                           {-30s, "刚刚"}}) {
        // Under a minute, including a negative age from a clock behind the reading, reads 刚刚;
        // after that come whole minutes, hours and days, rounded down.
        EXPECT_EQ(ReadingCoordinator::ageText(t0, t0 + c.age), c.text) << c.age.count();
    }
}

// Another front end stopped with Ctrl-Z while it holds the product's lock: the others answer
// from the kept reading within the wait's bound, say so, and leave the source alone.
TEST(SharedRefresh, AStoppedLockHolderCostsOtherProcessesSecondsNotMinutes) {
    Machine m;
    // A first reading is stored so that the held-back answer has numbers to show.
    ASSERT_TRUE(m.refresh().snapshot);
    auto lockFile = m.storePath().parent_path() / "locks" / "kimi.lock";
    std::vector<std::string> words{"/usr/bin/flock", lockFile.string(), "sleep", "600"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t holder = -1;
    ASSERT_EQ(::posix_spawn(&holder, argv[0], nullptr, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    int probe = ::open(lockFile.c_str(), O_RDWR);
    // Polls until the spawned flock holds the lock, as in the test with the killed holder.
    for (int i = 0; i < 1000 && ::flock(probe, LOCK_EX | LOCK_NB) == 0; ++i) {
        ::flock(probe, LOCK_UN);
        std::this_thread::sleep_for(10ms);
    }
    ::close(probe);
    ::kill(-holder, SIGSTOP);

    m.answer(200, "30");
    m.clock->set(t0 + 2min);  // past the spacing: this process would ask
    ReadingCoordinator::Options options;
    // The lock wait is bounded at 300 ms, so the refresh gives up on the stopped holder and
    // answers from the store.
    options.lockWaitLimit = 300ms;
    auto reading = m.process(options)->refresh(m.provider, RefreshTrigger::automatic);
    ::kill(-holder, SIGKILL);
    ::kill(-holder, SIGCONT);
    ::waitpid(holder, nullptr, 0);

    // Nothing was asked: the kept plan 60 comes back stale, with its two-minute age in the
    // message.
    EXPECT_FALSE(reading.asked);
    EXPECT_EQ(m.requests(), 1u);
    ASSERT_TRUE(reading.snapshot);
    EXPECT_EQ(reading.snapshot->planName, "plan 60");
    EXPECT_TRUE(reading.status.stale);
    ASSERT_TRUE(reading.error);
    EXPECT_NE(reading.error->find("2 分钟前的数据"), std::string::npos) << *reading.error;
}

// A feed answers within its bound from the kept reading while a stalled vendor is still being
// asked; a fetch given up at the end counts as a time-out, which rests the source like a 503.
TEST(SharedRefresh, AStalledVendorCostsAPromptFrontEndItsBoundAndThenRests) {
    Machine m;
    auto provider = std::make_shared<KimiLikeProvider>(m.vendor);
    // Stores plan 60 first, so there is a kept reading to answer with.
    ASSERT_TRUE(m.process()->refresh(provider, RefreshTrigger::automatic).snapshot);
    std::atomic<bool> released{false};
    m.vendor.on("GET", "/coding/v1/usages", [&](const httplib::Request&, httplib::Response& response) {
        for (int i = 0; i < 1000 && !released; ++i) std::this_thread::sleep_for(10ms);  // headers, then nothing
        response.set_content("20", "text/plain");
    });
    m.clock->set(t0 + 2min);
    ReadingCoordinator::Options options;
    // An answerWithin of 200 ms makes refresh return the kept reading while the fetch is still
    // running.
    options.answerWithin = 200ms;
    auto feed = m.process(options);
    auto reading = feed->refresh(provider, RefreshTrigger::automatic);
    ASSERT_TRUE(reading.snapshot);
    EXPECT_EQ(reading.snapshot->planName, "plan 60");
    EXPECT_TRUE(reading.status.stale);
    ASSERT_TRUE(reading.error);
    EXPECT_NE(reading.error->find("Kimi Code 用量接口"), std::string::npos) << *reading.error;
    EXPECT_FALSE(reading.errorCode);  // not a failure (yet)

    feed->finishPending(100ms);  // the feed is leaving: the fetch is given up
    released = true;
    // A new process reads what the feed wrote when it gave up: a timeout failure, an unavailable
    // hold and the kept snapshot.
    auto kept = m.process()->store().load(P::kimi);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->error);
    EXPECT_EQ(kept->error->code, ProviderErrorCode::timeout);
    EXPECT_EQ(kept->hold, ReadingHold::unavailable);
    EXPECT_EQ(kept->notBefore, t0 + 2min + 2min);  // the first step of the ladder
    EXPECT_EQ(kept->snapshot->planName, "plan 60");

    m.answer(200, "20");
    m.clock->set(t0 + 3min);
    const auto asked = m.requests();
    EXPECT_FALSE(m.refresh().asked);  // resting
    EXPECT_EQ(m.requests(), asked);
    // At t0+4min the hold ends and the new answer is read.
    m.clock->set(t0 + 4min);
    EXPECT_EQ(m.refresh().snapshot->planName, "plan 20");
}

// What the views promise is what the next process does: the jitter drawn when the source was
// asked is kept with the reading; a wait no process set (a far-future row) is neither obeyed
// nor shown.
TEST(SharedRefresh, TheNextAttemptShownIsTheOneMade) {
    Machine m;
    ReadingCoordinator::Options jittered;
    // A jitter of 0.1 stretches the 60 s spacing to 66 s, and that time is stored with the
    // reading.
    jittered.jitter = [] { return 0.1; };
    auto first = m.process(jittered)->refresh(m.provider, RefreshTrigger::automatic);
    EXPECT_EQ(first.status.nextAttemptAt, t0 + 66s);
    ReadingCoordinator::Options none;
    none.jitter = [] { return 0.0; };
    m.clock->set(t0 + 65s);
    // A process drawing no jitter still keeps to the stored 66 s rather than its own 60 s.
    auto early = m.process(none)->refresh(m.provider, RefreshTrigger::automatic);
    EXPECT_FALSE(early.asked);
    EXPECT_EQ(early.status.nextAttemptAt, t0 + 66s);
    m.clock->set(t0 + 66s);
    EXPECT_TRUE(m.process(none)->refresh(m.provider, RefreshTrigger::automatic).asked);

    StoredReading farOff = *m.process()->store().load(P::kimi);
    // A row edited by hand to a rate-limit hold whose notBefore lies far beyond any wait the
    // coordinator sets.
    farOff.hold = ReadingHold::rateLimited;
    farOff.error = ReadingFailure{ProviderErrorCode::rateLimited, Message::verbatim("429")};
    farOff.notBefore = TimePoint{} + Seconds(7'258'118'400);  // the year 2200
    ASSERT_TRUE(ReadingStore(m.storePath()).save(farOff));
    m.clock->set(t0 + 10min);
    // The view drops that next attempt and its retry wording, and the next refresh asks despite
    // the hold.
    auto shown = m.process()->stored(P::kimi);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->status.nextAttemptAt);
    EXPECT_EQ(shown->error->find("分钟后重试"), std::string::npos) << *shown->error;
    EXPECT_TRUE(m.refresh().asked);
}

TEST(ReadingStore, KeepsEveryFieldPrivateToTheUser) {
    test::TempDirectory home;
    auto path = home / "state/tallywick/readings.sqlite3";
    // A reading with every field set, saved and then reloaded through another ReadingStore, must
    // compare equal.
    StoredReading r;
    r.product = P::claudeCode;
    r.snapshot = test::makeSnapshot(P::claudeCode, 25, "Max");
    r.snapshot->authState = AuthState::failed("登录已过期");
    r.snapshot->notes = {"注 1", "注 2"};
    r.snapshot->detailGroups = {{"组", {{"项", "值"}}}};
    r.snapshot->lastUpdated = t0 - 5s;
    r.snapshot->windows[0].resetDate = t0 + 1h;
    r.fetchedAt = t0;
    r.attemptedAt = t0 + 90s;
    r.askedRemote = true;
    r.error = ReadingFailure{ProviderErrorCode::rateLimited, Message::verbatim("Claude 用量接口限流")};
    r.hold = ReadingHold::rateLimited;
    r.backoffStep = 2;
    r.notBefore = t0 + 20min;
    r.credential = "f:1:2:3|s:abc";
    {
        ReadingStore store(path);
        ASSERT_TRUE(store.save(r));
    }
    ReadingStore again(path);
    EXPECT_EQ(again.load(P::claudeCode), r);
    EXPECT_FALSE(again.load(P::codex));

    // The file must be mode 0600 and its directory 0700.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ReadingStore, ACorruptFileIsSetAsideAndTheStoreStartsAnew) {
    test::TempDirectory home;
    // 4096 bytes of x are not a database: the store renames the file with a .corrupt suffix, warns
    // once, and opens a new empty store that saves and loads.
    auto path = home.write("tallywick/readings.sqlite3", std::string(4096, 'x'));
    std::vector<std::string> warnings;
    ReadingStore store(path, [&](const std::string& line) { warnings.push_back(line); });
    EXPECT_TRUE(store.isAvailable());
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".corrupt"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("已损坏"), std::string::npos) << warnings[0];

    StoredReading r;
    r.product = P::kimi;
    r.attemptedAt = t0;
    EXPECT_TRUE(store.save(r));
    EXPECT_EQ(store.load(P::kimi), r);
}

// An edited row cannot relabel one product's reading as another's, nor steer the terminal
// through a message text of its own.
TEST(ReadingStore, ATamperedRowNeitherRelabelsAProductNorCarriesControlCharacters) {
    test::TempDirectory home;
    auto path = home / "state/tallywick/readings.sqlite3";
    StoredReading claude;
    claude.product = P::claudeCode;
    claude.snapshot = test::makeSnapshot(P::claudeCode, 100, "Max");
    claude.fetchedAt = t0;
    {
        ReadingStore store(path);
        ASSERT_TRUE(store.save(claude));
        StoredReading kimi = claude;
        kimi.product = P::kimi;  // Claude's numbers filed under Kimi's key
        ASSERT_TRUE(store.save(kimi));
    }
    ReadingStore store(path);
    // Only the row whose key matches the snapshot's product keeps its snapshot when loaded.
    EXPECT_TRUE(store.load(P::claudeCode)->snapshot);
    EXPECT_FALSE(store.load(P::kimi)->snapshot);

    auto text = ReadingStore::encodeSnapshot(*claude.snapshot);
    auto document = nlohmann::json::parse(text);
    const std::string id = std::string("\x1b") + "]0;owned" + "\x07" + "Claude 100%\r\nKimi {x}";
    // planName is stored as a message with an id and substitution values; both are replaced with
    // text that holds control characters.
    document["planName"] = {{"id", id}, {"values", {{"x", {{"text", std::string("\x1b") + "[2J"}}}}}};
    auto decoded = ReadingStore::decodeSnapshot(document.dump());
    ASSERT_TRUE(decoded);
    const std::string drawn = textOf(decoded->planName);
    // After decoding, the drawn text contains no character below 0x20 and no DEL.
    for (char c : drawn) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << drawn;
}

TEST(ReadingStore, SnapshotTextsThatAreNotSnapshotsGiveNothing) {
    auto good = ReadingStore::encodeSnapshot(test::makeSnapshot(P::codex, 40));
    EXPECT_EQ(ReadingStore::decodeSnapshot(good), test::makeSnapshot(P::codex, 40));
    // A time the clock cannot hold (a damaged row; found by fuzzing) is refused, not overflowed.
    auto beyondTheClock = nlohmann::json::parse(good);
    beyondTheClock["lastUpdated"] = 9771229274946050;
    // Empty text, null, an array, a truncated document, a wrongly shaped product and an
    // out-of-range lastUpdated all decode to nothing.
    for (std::string text : {std::string(""), std::string("null"), std::string("[]"), good.substr(0, good.size() / 2),
                             std::string(R"({"product":{}})"), beyondTheClock.dump()}) {
        EXPECT_FALSE(ReadingStore::decodeSnapshot(text)) << text;
    }
}

TEST(CredentialFingerprint, IsAShortDigestNeverTheSecret) {
    // Known SHA-256 digests pin the hashing underneath the fingerprints.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(std::string(1000, 'a')).substr(0, 16), "41edece42d63e8d9");
    // RFC 4231, cases 1 and 6 (a key longer than a block).
    EXPECT_EQ(hmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hmacSha256Hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    auto print = secretFingerprint("sk-kimi-secret");
    EXPECT_EQ(print.size(), 18u);
    EXPECT_EQ(print.find("secret"), std::string::npos);
    // Keyed: without the installation's key a stored fingerprint cannot be matched to a guess.
    EXPECT_NE(print, "s:" + sha256Hex("sk-kimi-secret").substr(0, 16));
    // An empty secret gives an empty fingerprint rather than a digest.
    EXPECT_EQ(secretFingerprint(""), "");
}

TEST(CredentialFingerprint, TheInstallationKeyIsMadeOncePrivatelyAndKept) {
    test::TempDirectory dir;
    const auto path = dir.path() / "fingerprint.key";
    // The first call creates a 32-byte key file with mode 0600; later calls read back the same
    // key.
    auto first = loadOrCreateFingerprintKey(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 32u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(loadOrCreateFingerprintKey(path), first);  // read back, not made anew

    // Setting the key changes the fingerprint, and loading the key again in another call
    // reproduces the keyed value.
    const auto before = secretFingerprint("sk-kimi-secret");
    setFingerprintKey(*first);
    const auto keyed = secretFingerprint("sk-kimi-secret");
    setFingerprintKey(*loadOrCreateFingerprintKey(path));
    EXPECT_EQ(secretFingerprint("sk-kimi-secret"), keyed);  // another process of the same user agrees
    EXPECT_NE(keyed, before);

    // A key file that is not a whole key of the user's own is not used.
    ::chmod(path.c_str(), 0644);
    // Widened permissions are narrowed back to 0600, and the same key is returned.
    EXPECT_EQ(loadOrCreateFingerprintKey(path), first);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // and made private again
    test::TempDirectory other;
    const auto link = other.path() / "fingerprint.key";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // A key path that is a symbolic link gives no key at all.
    EXPECT_FALSE(loadOrCreateFingerprintKey(link));
}

}  // namespace
}  // namespace tallywick
