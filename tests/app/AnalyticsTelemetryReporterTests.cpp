#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AnalyticsTelemetryReporter.h"
#include "platform/CurlHttpTransport.h"
#include "support/HttpsTestServer.h"
#include "support/TempDirectory.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;
using test::TempDirectory;

const std::string bundle = "app.tallywick.Tallywick";

class AnalyticsTest : public testing::Test {
protected:
    HttpsTestServer server;
    TempDirectory directory;
    std::function<std::shared_ptr<HttpTransport>()> transport = [this] {
        return std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{false, server.caBundlePath()});
    };

    AnalyticsTest() { server.respond("POST", "/events", 204, ""); }

    std::filesystem::path configuration(const std::string& text) {
        return directory.write("tallywick-analytics.json", text);
    }
    std::string validConfiguration() {
        return R"({"BUNDLE_ID":")" + bundle + R"(","ENDPOINT":")" + server.url("/events") + R"("})";
    }
};

TEST_F(AnalyticsTest, WithoutConfigurationEverythingIsANoOp) {
    AnalyticsClient client;
    auto warning = configureAnalyticsAtLaunch(client, {directory / "missing.json"}, bundle, transport);
    EXPECT_EQ(warning, "警告：未找到 tallywick-analytics.json 配置文件或内容非法，跳过 Tallywick Analytics 初始化。");
    AnalyticsTelemetryReporter reporter(client);
    reporter.logEvent("refresh_all", {{"success_count", "1"}});
    reporter.record(ProviderTelemetryError{ProductID::kimi, "x"}, {{"product", "kimi"}});
    client.waitUntilIdle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(client.isConfigured());

    for (const char* bad : {"not json", "[]", R"({"BUNDLE_ID": 7})"}) {
        EXPECT_TRUE(configureAnalyticsAtLaunch(client, {configuration(bad)}, bundle, transport)) << bad;
    }
}

TEST_F(AnalyticsTest, MismatchingBundleNamesBothValues) {
    AnalyticsClient client;
    auto path = configuration(R"({"BUNDLE_ID":"com.example.Other","ENDPOINT":"https://x/"})");
    EXPECT_EQ(configureAnalyticsAtLaunch(client, {path}, bundle, transport),
              "警告：tallywick-analytics.json 中的 BUNDLE_ID (配置为 com.example.Other) 与当前 App 的 Bundle ID "
              "(当前为 app.tallywick.Tallywick) 不一致。安全跳过 Tallywick Analytics 初始化以防闪退。");
    EXPECT_NE(configureAnalyticsAtLaunch(client, {path}, "", transport).value().find("(当前为 空)"), std::string::npos);
    EXPECT_FALSE(client.isConfigured());
}

TEST_F(AnalyticsTest, ConfiguredReporterSendsEventsAndRecordsUnlessSwitchedOff) {
    AnalyticsClient client;
    ASSERT_FALSE(configureAnalyticsAtLaunch(client, {configuration(validConfiguration())}, bundle, transport));
    AnalyticsTelemetryReporter reporter(client);
    reporter.logEvent("refresh_product", {{"product", "codex"}});
    reporter.record(ProviderTelemetryError{ProductID::codex, "codex 请求失败：超时"}, {{"product", "codex"}});
    client.waitUntilIdle();
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    auto event = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(event["name"], "refresh_product");
    EXPECT_EQ(event["parameters"], (nlohmann::json{{"product", "codex"}}));
    EXPECT_EQ(event["bundleId"], bundle);
    auto record = nlohmann::json::parse(requests[1].body);
    EXPECT_EQ(record["domain"], "Tallywick.ProviderError");
    EXPECT_EQ(record["code"], 0);
    EXPECT_EQ(record["customKeys"]["product"], "codex");
    EXPECT_EQ(record["breadcrumbs"], nlohmann::json::array({"Application did finish launching"}));

    reporter.setCollectionEnabled(false);
    reporter.logEvent("refresh_all", {});
    reporter.record(ProviderTelemetryError{ProductID::codex, "x"}, {});
    client.waitUntilIdle();
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tallywick
