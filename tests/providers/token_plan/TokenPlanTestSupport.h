#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/AppClock.h"
#include "platform/CurlHttpTransport.h"
#include "platform/Environment.h"
#include "platform/SecretServiceCredentialStore.h"
#include "presentation/MessageText.h"
#include "providers/TokenUsageProviding.h"
#include "providers/token_plan/TokenPlanCredentialRegistry.h"
#include "providers/token_plan/UserSuppliedTokenPlanCredentialStore.h"
#include "support/HttpsTestServer.h"

namespace tallywick::test {

inline const TimePoint kNow = TimePoint{} + Seconds(1'800'000'000);  // 2027-01-15T08:00:00Z

// Hands the provider exactly the text given, untrimmed, or fails like a broken secret store:
// the only way to reach the providers' own trimming and their pass-through of store failures.
class ExactCredential final : public TokenPlanCredentialManaging {
public:
    explicit ExactCredential(std::optional<std::string> value) : value_(std::move(value)) {}
    static std::shared_ptr<ExactCredential> failing(std::string description) {
        auto credential = std::make_shared<ExactCredential>(std::nullopt);
        credential->failure_ = std::move(description);
        return credential;
    }

    bool hasCredential(ProductID) override { return value_.has_value(); }
    std::optional<std::string> loadCredential(ProductID) override {
        if (failure_) throw TallywickError(*failure_);
        return value_;
    }
    void saveCredential(const std::string& value, ProductID) override { value_ = value; }
    void clearCredential(ProductID) override { value_.reset(); }

private:
    std::optional<std::string> value_;
    std::optional<std::string> failure_;
};

// The real credential store over the test session's keyring, with the given environment.
inline std::shared_ptr<UserSuppliedTokenPlanCredentialStore> keyringCredentials(
    std::map<std::string, std::string> environment = {}) {
    auto secrets = std::make_shared<SecretServiceCredentialStore>("app.tallywick.Tests.TokenPlan");
    return std::make_shared<UserSuppliedTokenPlanCredentialStore>(
        secrets, std::make_shared<MapEnvironment>(std::move(environment)));
}

// A transport that reaches `server` for the real vendor URLs, verifying its certificate.
inline std::shared_ptr<HttpTransport> transportTo(const HttpsTestServer& server) {
    return std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment());
}

// A message as its reader sees it in the language in use, kept as that text.
inline Message drawn(const Message& message) {
    return message.empty() ? Message() : Message::verbatim(textOf(message));
}

// A snapshot with every text drawn, so that it compares with one written out as a reader
// sees it ("周额度", not the catalogue text behind it).
inline UsageSnapshot drawn(UsageSnapshot snapshot) {
    snapshot.planName = drawn(snapshot.planName);
    for (auto& window : snapshot.windows) window.title = drawn(window.title);
    for (auto& note : snapshot.notes) note = drawn(note);
    for (auto& group : snapshot.detailGroups) {
        group.title = drawn(group.title);
        for (auto& item : group.items) item = {drawn(item.title), drawn(item.value)};
    }
    if (snapshot.authState.kind() == AuthState::Case::unavailable) {
        snapshot.authState = AuthState::unavailable(drawn(snapshot.authState.text()));
    } else if (snapshot.authState.kind() == AuthState::Case::failed) {
        snapshot.authState = AuthState::failed(drawn(snapshot.authState.text()));
    }
    return snapshot;
}

inline std::vector<QuotaWindow> drawn(std::vector<QuotaWindow> windows) {
    for (auto& window : windows) window.title = drawn(window.title);
    return windows;
}

// What a fetch ended in, as one comparable text: "error: " + the description a failure shows,
// or "snapshot: " + the snapshot's first note (the guidance snapshots carry their cause there).
inline std::string outcome(TokenUsageProviding& provider) {
    try {
        UsageSnapshot snapshot = provider.fetchUsage();
        return "snapshot: " + (snapshot.notes.empty() ? std::string() : textOf(snapshot.notes.front()));
    } catch (const std::exception& error) {
        return "error: " + textOf(errorMessage(error));
    }
}

// A body of several megabytes: an HTML page such as a captive portal or login wall returns.
inline std::string megabytesOfHtml(std::size_t megabytes) {
    std::string body = "<!DOCTYPE html><html><head><title>登录</title></head><body>";
    const std::string row = "<div class=\"row\">请先登录后再访问此页面</div>\n";
    while (body.size() < megabytes * 1024 * 1024) body += row;
    return body + "</body></html>";
}

}  // namespace tallywick::test
