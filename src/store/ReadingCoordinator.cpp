#include "store/ReadingCoordinator.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    ProductLock(const fs::path& directory, ProductID product, std::chrono::milliseconds limit) {
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return;  // no lock: ask unguarded
        fs::path file = directory / (std::string(rawValue(product)) + ".lock");
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return;
        const auto giveUpAt = std::chrono::steady_clock::now() + limit;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            Cancellation::throwIfRequested();
            // A holder that hangs must not hang everyone: after the limit, ask anyway.
            if (std::chrono::steady_clock::now() >= giveUpAt) break;
            std::this_thread::sleep_for(15ms);
        }
    }
    ~ProductLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ProductLock(const ProductLock&) = delete;
    ProductLock& operator=(const ProductLock&) = delete;

private:
    int fd_ = -1;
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
            // The window has started over since: its old numbers are no longer true.
            window.used = 0;
            if (window.limit) {
                window.remaining = *window.limit;
            } else {
                window.remaining.reset();
            }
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
    if (isBackoff(reading->hold) && reading->notBefore && now < *reading->notBefore &&
        plausible(*reading->notBefore, retryAfterCap) && sameCredential) {
        return Decision::useStored;  // even by hand: the vendor asked us to wait
    }
    if (reading->askedRemote && reading->attemptedAt && sameCredential) {
        auto wait = spacing(policy, trigger);
        if (now < *reading->attemptedAt + wait && plausible(*reading->attemptedAt, 60s)) return Decision::useStored;
    }
    return Decision::ask;
}

CoordinatedReading ReadingCoordinator::refresh(TokenUsageProviding& provider, RefreshTrigger trigger) {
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
    ProductLock lock(store_->lockDirectory(), id, options_.lockWaitLimit);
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

    StoredReading r = previous.value_or(StoredReading{});
    r.product = id;
    r.attemptedAt = now;
    r.askedRemote = askedRemote;
    if (credential != SourcePolicy::unknownCredential) r.credential = credential;
    if (fresh) {
        r.snapshot = std::move(fresh);
        r.fetchedAt = now;
        r.error.reset();
        r.hold = ReadingHold::none;
        r.backoffStep = 0;
        r.notBefore.reset();
        return r;
    }
    r.error = failure;
    r.notBefore.reset();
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
    if (isBackoff(r.hold) && r.notBefore && *r.notBefore > now) {
        out.status.nextAttemptAt = r.notBefore;
    } else if (r.hold != ReadingHold::unauthorized && r.askedRemote && r.attemptedAt &&
               *r.attemptedAt + policy.spacing > now) {
        out.status.nextAttemptAt = *r.attemptedAt + policy.spacing;
    }
    if (!r.error) return out;

    out.errorCode = r.error->code;
    if (isBackoff(r.hold)) out.errorCode = ProviderErrorCode::rateLimited;
    std::string reason = textOf(r.error->message);
    if (isBackoff(r.hold) && r.notBefore && *r.notBefore > now) {
        // The adapter's own explanation stays (a 429 may also mean a used-up plan); its promise
        // to retry (the value "retry") gives way to when the source is really asked again.
        auto retry = retryText(*r.notBefore, now);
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

std::optional<CoordinatedReading> ReadingCoordinator::stored(ProductID product) const {
    if (!store_) return std::nullopt;
    auto reading = store_->load(product);
    if (!reading) return std::nullopt;
    return present(*reading, clock_->now(), policy(product), false);
}

}  // namespace tallywick
