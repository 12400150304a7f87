#include "store/ReadingCoordinator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "platform/HttpExchangeLog.h"
#include "presentation/MessageText.h"
#include "providers/ProviderCatalog.h"
#include "providers/claude_code/ClaudeCodeOAuthUsageClient.h"
#include "providers/claude_code/ClaudeCodeRateLimitedError.h"

namespace fs = std::filesystem;

namespace tallywick {

namespace {

using namespace std::chrono_literals;

// Whole minutes until `when`, rounded up, at least 1.
long long minutesUntil(TimePoint when, TimePoint now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when - now).count();
    return std::max<long long>(1, (seconds + 59) / 60);
}

std::string retryText(TimePoint when, TimePoint now) {
    return formatText(tr("retrying in about {minutes} min"), {{"minutes", std::to_string(minutesUntil(when, now))}});
}

// "12 minutes ago" as a count and its sentence; below a minute, `underAMinute`.
std::string agoText(long long seconds, const char* underAMinute) {
    if (seconds < 60) return tr(underAMinute);
    auto counted = [](const std::string& form, long long count) {
        return formatText(form, {{"count", std::to_string(count)}});
    };
    const auto n = static_cast<unsigned long>(seconds);
    if (seconds < 3600) return counted(trn("{count} minute ago", "{count} minutes ago", n / 60), seconds / 60);
    if (seconds < 86400) return counted(trn("{count} hour ago", "{count} hours ago", n / 3600), seconds / 3600);
    return counted(trn("{count} day ago", "{count} days ago", n / 86400), seconds / 86400);
}

// The message with its promise to retry (a value named "retry", at any depth) told as `retry`;
// none when it makes no such promise.
std::optional<Message> withRetryText(const Message& message, const std::string& retry) {
    bool found = false;
    Message::Values values;
    for (const auto& [name, value] : message.values()) {
        if (name == "retry") {
            values.emplace_back(name, MessageValue(retry));
            found = true;
        } else if (value.kind == MessageValue::Kind::message && value.message) {
            auto inner = withRetryText(*value.message, retry);
            found = found || inner.has_value();
            values.emplace_back(name, inner ? MessageValue(*inner) : value);
        } else {
            values.emplace_back(name, value);
        }
    }
    if (!found) return std::nullopt;
    if (message.count()) {
        return Message::counted(message.id().c_str(), message.plural().c_str(), *message.count(), std::move(values));
    }
    if (!message.context().empty()) {
        return Message::inContext(message.context().c_str(), message.id().c_str(), std::move(values));
    }
    return Message::of(message.id().c_str(), std::move(values));
}

// Holds the product's lock file while it lives. flock belongs to the open file, so the kernel
// releases it when the holder closes it or dies, however it dies.
class ProductLock {
public:
    ProductLock(const fs::path& directory, ProductID product) {
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return;  // no lock: ask unguarded
        fs::path file = directory / (std::string(rawValue(product)) + ".lock");
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    ~ProductLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProductLock(const ProductLock&) = delete;
    ProductLock& operator=(const ProductLock&) = delete;

    // Waits up to `limit` for the lock. False while another process still holds it; true when
    // taken, or when there is no lock to take (the caller then goes on unguarded).
    bool acquire(std::chrono::milliseconds limit) {
        if (fd_ < 0 || held_) return true;
        const auto giveUpAt = std::chrono::steady_clock::now() + limit;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return true;
            Cancellation::throwIfRequested();
            if (std::chrono::steady_clock::now() >= giveUpAt) return false;
            std::this_thread::sleep_for(15ms);
        }
        held_ = true;
        return true;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

bool isBackoff(ReadingHold hold) { return hold == ReadingHold::rateLimited || hold == ReadingHold::unavailable; }

}  // namespace

const std::vector<std::chrono::minutes>& ReadingCoordinator::backoffLadder() {
    static const std::vector<std::chrono::minutes> ladder{2min, 5min, 15min, 30min, 60min};
    return ladder;
}

std::string ReadingCoordinator::ageText(TimePoint fetchedAt, TimePoint now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - fetchedAt).count();
    return agoText(seconds, N_("just now"));
}

UsageSnapshot presentKeptSnapshot(const UsageSnapshot& snapshot, TimePoint fetchedAt, TimePoint now) {
    UsageSnapshot shown = snapshot;
    const bool tooOld = now - fetchedAt > ReadingCoordinator::numbersShownFor;
    for (auto& window : shown.windows) {
        if (tooOld) {
            window.limit.reset();
            window.used.reset();
            window.remaining.reset();
        } else if (window.resetDate && *window.resetDate <= now) {
            // The window has started over since: its old numbers are no longer true, and the new
            // ones are not known until the source is read again (never a made-up "all left").
            window.used.reset();
            window.remaining.reset();
            window.resetDate.reset();
            shown.notes.push_back(
                Message::of("{window} has reset since these numbers were read; new numbers come "
                            "with the next reading",
                            {{"window", window.title}}));
        }
    }
    return shown;
}

ReadingCoordinator::ReadingCoordinator(std::shared_ptr<ReadingStore> store, std::shared_ptr<const AppClock> clock,
                                       std::map<ProductID, SourcePolicy> policies, Options options)
    : store_(std::move(store)), clock_(std::move(clock)), policies_(std::move(policies)), options_(std::move(options)) {
    if (!clock_) clock_ = std::make_shared<SystemClock>();
}

SourcePolicy ReadingCoordinator::policy(ProductID product) const {
    auto it = policies_.find(product);
    SourcePolicy p = it != policies_.end() ? it->second : SourcePolicy{};
    if (p.endpointName.empty())
        p.endpointName =
            formatText(tr("{product} usage API"), {{"product", ProviderCatalog::product(product).shortName}});
    return p;
}

std::chrono::seconds ReadingCoordinator::spacing(const SourcePolicy& policy, RefreshTrigger trigger) const {
    if (trigger == RefreshTrigger::manual) return 0s;
    double fraction = options_.jitter ? std::clamp(options_.jitter(), 0.0, 1.0) : 0.0;
    return std::chrono::seconds(
        static_cast<std::int64_t>(static_cast<double>(policy.spacing.count()) * (1 + fraction)));
}

ReadingCoordinator::Decision ReadingCoordinator::decide(const std::optional<StoredReading>& reading, TimePoint now,
                                                        const std::string& credential, RefreshTrigger trigger,
                                                        const SourcePolicy& policy) const {
    if (!reading) return Decision::ask;
    const bool sameCredential = credential == SourcePolicy::unknownCredential || reading->credential == credential;
    // A clock set back far behind a stored time must not silence a source for that long.
    auto plausible = [&](TimePoint t, std::chrono::seconds most) { return t <= now + most; };

    if (reading->hold == ReadingHold::unauthorized) {
        return sameCredential && trigger == RefreshTrigger::automatic ? Decision::useStored : Decision::ask;
    }
    if (auto wait = backoffUntil(*reading, now); wait && sameCredential) {
        return Decision::useStored;  // even by hand: the vendor asked us to wait
    }
    if (trigger == RefreshTrigger::automatic && sameCredential) {
        if (auto due = spacedUntil(*reading, now, policy); due && now < *due) return Decision::useStored;
    }
    return Decision::ask;
}

std::optional<TimePoint> ReadingCoordinator::backoffUntil(const StoredReading& reading, TimePoint now) {
    // A time further ahead than any wait we set (a clock set back, a damaged row) is not obeyed
    // and not shown.
    if (isBackoff(reading.hold) && reading.notBefore && now < *reading.notBefore &&
        *reading.notBefore <= now + retryAfterCap) {
        return reading.notBefore;
    }
    return std::nullopt;
}

std::optional<TimePoint> ReadingCoordinator::spacedUntil(const StoredReading& reading, TimePoint now,
                                                         const SourcePolicy& policy) {
    if (!reading.askedRemote || !reading.attemptedAt || *reading.attemptedAt > now + 60s) return std::nullopt;
    // The spacing with its jitter was settled when the source was asked, so that what the views
    // promise is what the next decision does.
    if (reading.hold == ReadingHold::none && reading.notBefore && *reading.notBefore > *reading.attemptedAt &&
        *reading.notBefore <= *reading.attemptedAt + 2 * policy.spacing) {
        return reading.notBefore;
    }
    return *reading.attemptedAt + policy.spacing;
}

// A fetch that goes on after its front end was answered from the kept reading.
struct ReadingCoordinator::PendingFetch {
    std::stop_source stop;
    std::atomic<bool> done{false};
    std::atomic<bool> givenUp{false};
    std::chrono::steady_clock::time_point startedAt = std::chrono::steady_clock::now();
    std::thread thread;
};

ReadingCoordinator::~ReadingCoordinator() {
    // Quitting: fetches still going are cut short, and say nothing about their sources.
    std::vector<std::unique_ptr<PendingFetch>> pending;
    {
        std::lock_guard lock(pendingMutex_);
        pending.swap(pending_);
    }
    for (auto& fetch : pending) fetch->stop.request_stop();
    for (auto& fetch : pending) {
        if (fetch->thread.joinable()) fetch->thread.join();
    }
}

void ReadingCoordinator::finishPending(std::chrono::milliseconds grace) {
    std::vector<std::unique_ptr<PendingFetch>> pending;
    {
        std::lock_guard lock(pendingMutex_);
        pending.swap(pending_);
    }
    const auto giveUpAt = std::chrono::steady_clock::now() + grace;
    for (auto& fetch : pending) {
        while (!fetch->done && std::chrono::steady_clock::now() < giveUpAt) std::this_thread::sleep_for(10ms);
        if (!fetch->done) {
            fetch->givenUp = true;
            fetch->stop.request_stop();
        }
    }
    for (auto& fetch : pending) {
        if (fetch->thread.joinable()) fetch->thread.join();
    }
}

StoredReading ReadingCoordinator::givenUp(const StoredReading& previous, const SourcePolicy& policy,
                                          const std::string& credential, std::chrono::milliseconds waited) const {
    const TimePoint now = clock_->now();
    StoredReading r = previous;
    r.attemptedAt = now;
    r.askedRemote = true;
    if (credential != SourcePolicy::unknownCredential) r.credential = credential;
    r.error = ReadingFailure{
        ProviderErrorCode::timeout,
        Message::of(
            "{endpoint} did not answer within {seconds} seconds",
            {{"endpoint", policy.endpointName},
             {"seconds", MessageValue::integer(std::chrono::duration_cast<std::chrono::seconds>(waited).count())}})};
    r.hold = ReadingHold::unavailable;
    const auto& ladder = backoffLadder();
    r.notBefore =
        now + ladder[static_cast<std::size_t>(std::min<int>(r.backoffStep, static_cast<int>(ladder.size()) - 1))];
    ++r.backoffStep;
    return r;
}

CoordinatedReading ReadingCoordinator::refresh(TokenUsageProviding& provider, RefreshTrigger trigger) {
    return refresh(provider, nullptr, trigger);
}

CoordinatedReading ReadingCoordinator::refresh(const std::shared_ptr<TokenUsageProviding>& provider,
                                               RefreshTrigger trigger) {
    return refresh(*provider, provider, trigger);
}

CoordinatedReading ReadingCoordinator::refresh(TokenUsageProviding& provider,
                                               const std::shared_ptr<TokenUsageProviding>& owner,
                                               RefreshTrigger trigger) {
    const ProductID id = provider.product().id;
    const SourcePolicy policy = this->policy(id);
    const std::string credential = policy.credentialFingerprint ? policy.credentialFingerprint() : "";

    if (!store_ || !store_->isAvailable()) {
        // Without the shared store every process asks for itself.
        auto reading = ask(provider, std::nullopt, policy, credential);
        return present(reading, clock_->now(), policy, true);
    }

    auto reading = store_->load(id);
    TimePoint now = clock_->now();
    if (decide(reading, now, credential, trigger, policy) == Decision::useStored) {
        return present(*reading, now, policy, false);
    }

    const TimePoint waitStart = now;
    auto lock = std::make_unique<ProductLock>(store_->lockDirectory(), id);
    if (!lock->acquire(options_.lockWaitLimit)) {
        // Another process is asking and has not finished (it may be stopped, or its source
        // slow): the kept numbers answer now, and it finishes in its own time.
        auto kept = store_->load(id);
        if (kept && kept->snapshot && kept->fetchedAt) {
            return refreshingElsewhere(present(*kept, clock_->now(), policy, false), *kept->fetchedAt);
        }
        // Nothing to show: wait a while longer, then ask anyway rather than hang.
        lock->acquire(options_.lockWaitLimitWithoutReading);
    }
    auto current = store_->load(id);
    now = clock_->now();
    // Another process asked while this one waited for the lock: its answer is ours.
    if (current && current->attemptedAt && *current->attemptedAt >= waitStart &&
        !(reading && reading->attemptedAt == current->attemptedAt)) {
        return present(*current, now, policy, false);
    }
    if (decide(current, now, credential, trigger, policy) == Decision::useStored) {
        return present(*current, now, policy, false);
    }
    if (owner && options_.answerWithin && current && current->snapshot && current->fetchedAt) {
        // Asked on a thread of its own, holding the lock and the provider: the kept numbers
        // answer if it is slow, and its answer is kept whenever it comes.
        auto fetch = std::make_unique<PendingFetch>();
        auto* state = fetch.get();
        auto answer = std::make_shared<std::promise<StoredReading>>();
        auto future = answer->get_future();
        state->thread =
            std::thread([this, state, answer, owner, current, policy, credential, held = std::move(lock)]() mutable {
                Cancellation::Scope scope(state->stop.get_token());
                try {
                    StoredReading updated;
                    try {
                        updated = ask(*owner, current, policy, credential);
                    } catch (const CancelledError&) {
                        if (!state->givenUp) throw;
                        updated = givenUp(*current, policy, credential,
                                          std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - state->startedAt));
                    }
                    store_->save(updated);
                    answer->set_value(std::move(updated));
                } catch (...) {
                    answer->set_exception(std::current_exception());
                }
                held.reset();
                state->done = true;
            });
        {
            std::lock_guard guard(pendingMutex_);
            std::erase_if(pending_, [](const std::unique_ptr<PendingFetch>& earlier) {
                if (!earlier->done) return false;
                earlier->thread.join();
                return true;
            });
            pending_.push_back(std::move(fetch));
        }
        const auto answerBy = std::chrono::steady_clock::now() + *options_.answerWithin;
        while (future.wait_for(15ms) != std::future_status::ready) {
            Cancellation::throwIfRequested();
            if (std::chrono::steady_clock::now() >= answerBy) {
                auto kept = present(*current, clock_->now(), policy, false);
                kept.status.stale = true;
                auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - *current->fetchedAt);
                // TRANSLATORS: {age} is "12 minutes ago", "2 hours ago" or "less than a minute ago".
                kept.error = formatText(tr("numbers from {age} · {endpoint} is slow to answer; still refreshing"),
                                        {{"age", agoText(seconds.count(), N_("less than a minute ago"))},
                                         {"endpoint", policy.endpointName}});
                kept.errorCode.reset();
                return kept;
            }
        }
        auto updated = future.get();
        return present(updated, clock_->now(), policy, true);
    }
    auto updated = ask(provider, current, policy, credential);
    store_->save(updated);
    return present(updated, clock_->now(), policy, true);
}

StoredReading ReadingCoordinator::ask(TokenUsageProviding& provider, std::optional<StoredReading> previous,
                                      const SourcePolicy& policy, const std::string& credential) {
    ReadingFailure failure;
    const ProductID id = provider.product().id;
    const auto mark = HttpExchangeLog::mark();
    std::optional<UsageSnapshot> fresh;
    std::optional<std::chrono::seconds> thrownRetryAfter;
    bool thrownLimit = false;
    try {
        fresh = provider.fetchUsage();
    } catch (const ClaudeCodeRateLimitedError& limited) {
        failure = {ProviderErrorCode::rateLimited, limited.problem()};
        thrownLimit = true;
        thrownRetryAfter = limited.retryAfter();
    } catch (const std::exception& error) {
        failure = {errorCode(error), errorMessage(error)};
    } catch (...) {
        failure = {ProviderErrorCode::vendorError, currentExceptionMessage()};
    }
    // A fetch cut short by quitting says nothing about the source: nothing is recorded.
    if (!fresh) Cancellation::throwIfRequested();

    const TimePoint now = clock_->now();
    bool askedRemote = false, limited = thrownLimit, unavailable = false, refused = false;
    std::optional<std::chrono::seconds> retryAfter = thrownRetryAfter;
    for (const auto& entry : HttpExchangeLog::since(mark)) {
        if (std::find(policy.remoteHosts.begin(), policy.remoteHosts.end(), entry.host) == policy.remoteHosts.end()) {
            continue;
        }
        askedRemote = true;
        if (entry.status == 429 || entry.status == 503) {
            (entry.status == 429 ? limited : unavailable) = true;
            if (entry.retryAfter) {
                if (auto wait = ClaudeCodeOAuthUsageClientError::parseRetryAfter(*entry.retryAfter, now))
                    retryAfter = wait;
            }
        }
        if (entry.status == 401 || entry.status == 403) refused = true;
    }
    askedRemote = askedRemote || thrownLimit;
    // A vendor that does not answer in time is given a rest like one that says it is busy, so
    // that a stalled endpoint is not waited on again at every refresh.
    if (!fresh && askedRemote && failure.code == ProviderErrorCode::timeout) unavailable = true;

    StoredReading r = previous.value_or(StoredReading{});
    r.product = id;
    r.attemptedAt = now;
    r.askedRemote = askedRemote;
    if (credential != SourcePolicy::unknownCredential) r.credential = credential;
    // The next automatic ask of a remote source: its spacing and this time's jitter.
    r.notBefore.reset();
    if (askedRemote) r.notBefore = now + spacing(policy, RefreshTrigger::automatic);
    if (fresh) {
        r.snapshot = std::move(fresh);
        r.fetchedAt = now;
        r.error.reset();
        r.hold = ReadingHold::none;
        r.backoffStep = 0;
        return r;
    }
    r.error = failure;
    if (limited || unavailable) {
        r.hold = limited ? ReadingHold::rateLimited : ReadingHold::unavailable;
        std::chrono::seconds wait;
        if (retryAfter && retryAfter->count() > 0) {
            wait = std::clamp(*retryAfter, retryAfterFloor, retryAfterCap);
        } else {
            const auto& ladder = backoffLadder();
            wait = ladder[static_cast<std::size_t>(std::min<int>(r.backoffStep, static_cast<int>(ladder.size()) - 1))];
            ++r.backoffStep;
        }
        r.notBefore = now + wait;
    } else if (refused) {
        r.hold = ReadingHold::unauthorized;
    } else {
        r.hold = ReadingHold::none;
    }
    return r;
}

CoordinatedReading ReadingCoordinator::present(const StoredReading& r, TimePoint now, const SourcePolicy& policy,
                                               bool justAsked) const {
    CoordinatedReading out;
    out.asked = justAsked;
    if (r.snapshot && r.fetchedAt) {
        out.snapshot = justAsked && !r.error ? *r.snapshot : presentKeptSnapshot(*r.snapshot, *r.fetchedAt, now);
        out.status.fetchedAt = r.fetchedAt;
    }
    const auto backoff = backoffUntil(r, now);
    if (backoff) {
        out.status.nextAttemptAt = backoff;
    } else if (r.hold != ReadingHold::unauthorized && !isBackoff(r.hold)) {
        if (auto due = spacedUntil(r, now, policy); due && *due > now) out.status.nextAttemptAt = due;
    }
    if (!r.error) return out;

    out.errorCode = r.error->code;
    if (r.hold == ReadingHold::rateLimited) out.errorCode = ProviderErrorCode::rateLimited;
    std::string reason = textOf(r.error->message);
    if (backoff) {
        // The adapter's own explanation stays (a 429 may also mean a used-up plan); its promise
        // to retry (the value "retry") gives way to when the source is really asked again.
        auto retry = retryText(*backoff, now);
        if (auto told = withRetryText(r.error->message, retry)) {
            reason = textOf(*told);
        } else {
            reason = formatText(r.hold == ReadingHold::rateLimited
                                    ? tr("{endpoint} is rate limited, {retry} ({reason})")
                                    : tr("{endpoint} is unavailable for now, {retry} ({reason})"),
                                {{"endpoint", policy.endpointName}, {"retry", retry}, {"reason", reason}});
        }
    } else if (r.hold == ReadingHold::unauthorized && !justAsked) {
        reason = formatText(tr("{reason} (automatic checks paused: change the login or refresh by hand to try again)"),
                            {{"reason", reason}});
    }
    if (out.snapshot) {
        out.status.stale = true;
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *r.fetchedAt).count();
        // TRANSLATORS: {age} is "12 minutes ago", "2 hours ago" or "less than a minute ago".
        out.error = formatText(tr("numbers from {age} · {reason}"),
                               {{"age", agoText(seconds, N_("less than a minute ago"))}, {"reason", reason}});
    } else {
        out.error = reason;
    }
    return out;
}

CoordinatedReading ReadingCoordinator::refreshingElsewhere(CoordinatedReading reading, TimePoint fetchedAt) const {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_->now() - fetchedAt).count();
    reading.status.stale = true;
    // TRANSLATORS: {age} is "12 minutes ago", "2 hours ago" or "less than a minute ago".
    reading.error = formatText(tr("numbers from {age} · another Tallywick process is still refreshing"),
                               {{"age", agoText(seconds, N_("less than a minute ago"))}});
    return reading;
}

std::optional<CoordinatedReading> ReadingCoordinator::stored(ProductID product) const {
    if (!store_) return std::nullopt;
    auto reading = store_->load(product);
    if (!reading) return std::nullopt;
    return present(*reading, clock_->now(), policy(product), false);
}

}  // namespace tallywick
