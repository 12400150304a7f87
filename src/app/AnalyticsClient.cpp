#include "app/AnalyticsClient.h"

#include <fstream>
#include <sstream>

#include "model/Time.h"
#include "model/Translation.h"
#include "platform/Cancellation.h"
#include "platform/Environment.h"
#include "platform/Paths.h"

namespace tallywick {

namespace {

constexpr size_t maximumBreadcrumbs = 64;
constexpr size_t maximumQueued = 256;  // older documents are dropped rather than piling up

}  // namespace

AnalyticsClient::~AnalyticsClient() {
    if (worker_.joinable()) {
        worker_.request_stop();
        changed_.notify_all();
        worker_.join();
    }
}

AnalyticsClient& AnalyticsClient::shared() {
    static AnalyticsClient client;
    return client;
}

bool AnalyticsClient::isConfigured() const {
    std::lock_guard lock(mutex_);
    return configuration_.has_value();
}

void AnalyticsClient::configure(const AnalyticsConfiguration& configuration, std::shared_ptr<HttpTransport> transport) {
    std::lock_guard lock(mutex_);
    if (configuration_) return;  // configured at most once
    configuration_ = configuration;
    transport_ = std::move(transport);
    worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void AnalyticsClient::setCrashCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    crashCollection_ = enabled;
}

void AnalyticsClient::setAnalyticsCollectionEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    analyticsCollection_ = enabled;
    if (!enabled) queue_.clear();
}

void AnalyticsClient::log(const std::string& breadcrumb) {
    std::lock_guard lock(mutex_);
    if (!configuration_ || !crashCollection_) return;
    breadcrumbs_.push_back(breadcrumb);
    if (breadcrumbs_.size() > maximumBreadcrumbs) breadcrumbs_.pop_front();
}

void AnalyticsClient::setCustomValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    if (!configuration_ || !crashCollection_) return;
    customValues_[key] = value;
}

void AnalyticsClient::recordNonFatal(const std::string& domain, int code, const std::string& description) {
    nlohmann::json document;
    {
        std::lock_guard lock(mutex_);
        if (!configuration_ || !crashCollection_) return;
        document = {
            {"type", "nonFatal"},          {"domain", domain},           {"code", code}, {"description", description},
            {"customKeys", customValues_}, {"breadcrumbs", breadcrumbs_}};
    }
    enqueue(std::move(document));
}

void AnalyticsClient::logEvent(const std::string& name, const std::map<std::string, std::string>& parameters) {
    {
        std::lock_guard lock(mutex_);
        if (!configuration_ || !analyticsCollection_) return;
    }
    enqueue({{"type", "event"}, {"name", name}, {"parameters", parameters}});
}

void AnalyticsClient::enqueue(nlohmann::json document) {
    std::lock_guard lock(mutex_);
    document["bundleId"] = configuration_->bundleID;
    document["time"] = formatInternetDateTime(std::chrono::system_clock::now());
    queue_.push_back(std::move(document));
    if (queue_.size() > maximumQueued) queue_.pop_front();
    changed_.notify_all();
}

void AnalyticsClient::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return queue_.empty() && !sending_; });
}

void AnalyticsClient::run(std::stop_token stop) {
    Cancellation::Scope scope(stop);
    while (true) {
        nlohmann::json document;
        HttpRequest request;
        std::shared_ptr<HttpTransport> transport;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, stop, [&] { return !queue_.empty(); });
            if (stop.stop_requested()) return;
            document = std::move(queue_.front());
            queue_.pop_front();
            sending_ = true;
            request.method = "POST";
            request.url = configuration_->endpoint;
            transport = transport_;
        }
        request.headers = {{"Content-Type", "application/json"}};
        request.body = document.dump();
        request.timeout = std::chrono::seconds(15);
        try {
            transport->data(request);  // best effort: analytics never reports failures
        } catch (const std::exception&) {
        }
        std::lock_guard lock(mutex_);
        sending_ = false;
        changed_.notify_all();
    }
}

std::optional<AnalyticsConfiguration> readAnalyticsConfiguration(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto bundle = json.find("BUNDLE_ID");
    if (bundle == json.end() || !bundle->is_string()) return std::nullopt;
    AnalyticsConfiguration configuration{bundle->get<std::string>(), ""};
    auto endpoint = json.find("ENDPOINT");
    if (endpoint != json.end() && endpoint->is_string() && endpoint->get<std::string>().rfind("https://", 0) == 0) {
        configuration.endpoint = endpoint->get<std::string>();
    }
    return configuration;
}

std::vector<std::filesystem::path> analyticsConfigurationCandidates() {
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back(executable.parent_path() / AnalyticsClient::configurationFileName);
    candidates.push_back(configHome(ProcessEnvironment()) / "tallywick" / AnalyticsClient::configurationFileName);
    return candidates;
}

std::optional<std::string> configureAnalyticsAtLaunch(
    AnalyticsClient& client, const std::vector<std::filesystem::path>& candidates, const std::string& bundleID,
    const std::function<std::shared_ptr<HttpTransport>()>& makeTransport) {
    if (client.isConfigured()) return std::nullopt;
    const std::string file = AnalyticsClient::configurationFileName;
    const std::string platform = AnalyticsClient::platformName;
    std::optional<AnalyticsConfiguration> configuration;
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!std::filesystem::exists(candidate, ec)) continue;
        configuration = readAnalyticsConfiguration(candidate);
        break;
    }
    const auto missing = [&] {
        return formatText(
            tr("warning: the configuration file {file} was not found or is not valid; {platform} is not set "
               "up."),
            {{"file", file}, {"platform", platform}});
    };
    if (!configuration) return missing();
    if (configuration->bundleID != bundleID) {
        return formatText(tr("warning: BUNDLE_ID in {file} (set to {configured}) differs from this app's bundle ID "
                             "({current}). {platform} is not set up, so that it cannot crash the app."),
                          {{"file", file},
                           {"configured", configuration->bundleID},
                           {"current", bundleID.empty() ? trc("bundle ID", "empty") : bundleID},
                           {"platform", platform}});
    }
    if (configuration->endpoint.empty()) return missing();
    client.configure(*configuration, makeTransport());
    client.log("Application did finish launching");
    return std::nullopt;
}

}  // namespace tallywick
