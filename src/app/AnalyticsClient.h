#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/HttpTransport.h"

namespace tallywick {

// What the configuration resource says: the application it belongs to and where events go.
struct AnalyticsConfiguration {
    std::string bundleID;
    std::string endpoint;  // https only
};

// A small analytics and crash-reporting client: named events, breadcrumbs, custom keys and
// non-fatal error records, each sent as one JSON document over HTTPS on a worker thread.
// Every call before configure(), or while collection is off, is a harmless no-op; nothing
// ever fails towards the caller, and destroying the client cancels what is in flight.
class AnalyticsClient {
public:
    static constexpr const char* platformName = "Tallywick Analytics";
    static constexpr const char* configurationFileName = "tallywick-analytics.json";

    AnalyticsClient() = default;
    ~AnalyticsClient();
    AnalyticsClient(const AnalyticsClient&) = delete;
    AnalyticsClient& operator=(const AnalyticsClient&) = delete;

    // The one instance the application uses.
    static AnalyticsClient& shared();

    bool isConfigured() const;
    void configure(const AnalyticsConfiguration& configuration, std::shared_ptr<HttpTransport> transport);

    void setCrashCollectionEnabled(bool enabled);
    void setAnalyticsCollectionEnabled(bool enabled);

    void log(const std::string& breadcrumb);
    void setCustomValue(const std::string& key, const std::string& value);
    void recordNonFatal(const std::string& domain, int code, const std::string& description);
    void logEvent(const std::string& name, const std::map<std::string, std::string>& parameters);

    // Blocks until everything queued so far has been sent or dropped (tests).
    void waitUntilIdle();

private:
    void enqueue(nlohmann::json document);
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<AnalyticsConfiguration> configuration_;
    std::shared_ptr<HttpTransport> transport_;
    bool crashCollection_ = true;
    bool analyticsCollection_ = true;
    std::deque<std::string> breadcrumbs_;
    std::map<std::string, std::string> customValues_;
    std::deque<nlohmann::json> queue_;
    bool sending_ = false;
    std::jthread worker_;
};

// Reads a configuration resource; none when it is missing, unreadable, not an object or has
// no text under "BUNDLE_ID". ENDPOINT must be an https address to be used.
std::optional<AnalyticsConfiguration> readAnalyticsConfiguration(const std::filesystem::path& file);

// Where the configuration resource is looked for: beside the executable, then in
// $XDG_CONFIG_HOME/tallywick/.
std::vector<std::filesystem::path> analyticsConfigurationCandidates();

// The launch step: configures `client` when the first configuration found belongs to
// `bundleID`, and returns the warning line to print otherwise (none when configured). The
// transport is made only when it is needed, so an unconfigured launch starts no TLS library.
std::optional<std::string> configureAnalyticsAtLaunch(
    AnalyticsClient& client, const std::vector<std::filesystem::path>& candidates, const std::string& bundleID,
    const std::function<std::shared_ptr<HttpTransport>()>& makeTransport);

}  // namespace tallywick
