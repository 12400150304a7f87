/*
 * Drives CursorUsageClient against one local HTTPS server that answers for both of its hosts. It
 * checks the requests a fetch sends, the token refresh that may come first, and how each answer's
 * status and body end up in the report or in a thrown error. CursorServers pairs the server with a
 * client over a CurlHttpTransport that uses the server's environment, and gives all five data
 * endpoints a 200 answer up front. Each test then replaces single routes with respond or hang,
 * fetches, and inspects the recorded requests. fetchError runs a fetch that must throw and checks
 * that the error names Cursor and quotes neither token.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "model/ProviderError.h"
#include "platform/Cancellation.h"
#include "platform/CurlHttpTransport.h"
#include "providers/cursor/CursorTestSupport.h"
#include "providers/cursor/CursorUsageClient.h"
#include "support/HttpsTestServer.h"
#include "support/RefusingPort.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;
using test::jwt;
using test::RecordedRequest;

// A fixed instant, so whether a token is due for refresh depends only on its exp claim and not on
// the clock running the test.
const TimePoint now = *parseInternetDateTime("2026-01-10T12:00:00Z");
// Valid for a day from `now`, and one that expires within the refresh leeway.
const std::string freshToken = jwt(R"({"sub":"auth0|user_01ABC","exp":1768132800})");
const std::string dueToken = jwt(R"({"sub":"auth0|user_01ABC","exp":1768046430})");  // now + 30 s

// Gives the cycle start as a millisecond string and the end as ISO text, so both forms reach the
// decoder; the expected struct in SendsTheFiveRequestsAsCursorsDashboardDoes mirrors every value
// here.
const std::string currentPeriodBody =
    R"({"billingCycleStart":"1767225600000","billingCycleEnd":"2026-02-01T00:00:00.000Z",
  "planUsage":{"totalSpend":1500,"includedSpend":1500,"bonusSpend":0,"remaining":500,"limit":2000,
               "autoPercentUsed":10.5,"apiPercentUsed":64.5,"totalPercentUsed":75},
  "spendLimitUsage":{"individualLimit":5000,"individualUsed":1200,"limitType":"user"},"displayMessage":"已用 75%"})";
// The decoder must skip the unknownKey member: the fetch still succeeds and the on-demand figures
// are read.
const std::string summaryBody = R"({"billingCycleEnd":"2026-02-01T00:00:00Z","membershipType":"pro","isUnlimited":false,
  "individualUsage":{"plan":{"enabled":true,"used":1500,"limit":2000,"remaining":500,"totalPercentUsed":75},
                     "onDemand":{"enabled":true,"used":0,"limit":5000,"remaining":5000}},"unknownKey":[1]})";
// Per-model counts are keyed by "gpt-4"; a key spelled any other way is not read, as the last case
// of FailsOnOtherStatusesAndUndecodableAnswers shows.
const std::string legacyBody =
    R"({"gpt-4":{"numRequests":3,"numRequestsTotal":4,"maxRequestUsage":0},"startOfMonth":"2026-01-01"})";
const std::string stripeBody = R"({"membershipType":"pro","subscriptionStatus":"active","customerBalance":-1234})";
// A null billingCycleEnd decodes to std::nullopt rather than failing the member.
const std::string planInfoBody =
    R"({"planInfo":{"planName":"Pro","includedAmountCents":2000,"price":"$20/mo","billingCycleEnd":null}})";

// The positional fields are user id, access token, refresh token, stored membership, stored
// subscription status and email. Without a refresh token the client has nothing to refresh with,
// so a due token is used as it is.
CursorCredentials credentials(const std::string& token, std::optional<std::string> refreshToken = std::nullopt) {
    return {"auth0|user_01ABC", token, std::move(refreshToken), "pro", "active", "dev@example.com"};
}

// One HTTPS server answering for both of Cursor's hosts (api2.cursor.sh and cursor.com).
struct CursorServers {
    HttpsTestServer server{{"api2.cursor.sh", "cursor.com"}};
    // The transport takes the server's environment so that requests for the two host names reach
    // this server. The OAuth client id is the client's default, which the refresh body must carry.
    CursorUsageClient client{std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{}, server.environment()),
                             CursorUsageClient::defaultOAuthClientID};

    // Every endpoint answers 200 by default; a test calls respond again for the same route to
    // replace one answer.
    CursorServers() {
        server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200, currentPeriodBody);
        server.respond("POST", "/aiserver.v1.DashboardService/GetPlanInfo", 200, planInfoBody);
        server.respond("GET", "/api/usage-summary", 200, summaryBody);
        server.respond("GET", "/api/usage", 200, legacyBody);
        server.respond("GET", "/api/auth/stripe", 200, stripeBody);
    }

    // Matches on path, not target, so a query string does not hide a request. The first recorded
    // match wins, and a missing one throws so the test stops instead of reading an empty record.
    RecordedRequest request(const std::string& path) const {
        for (const auto& request : server.requests()) {
            if (request.path == path) return request;
        }
        throw std::runtime_error("no request for " + path);
    }
};

// The access token and, when set, the refresh token must both be absent from the description; with
// no refresh token the literal "unset" is searched for instead.
ProviderError fetchError(CursorServers& servers, const CursorCredentials& given) {
    try {
        servers.client.fetchUsageReport(given, now);
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.product(), ProductID::cursor);
        for (const auto& secret : {given.accessToken, given.refreshToken.value_or("unset")}) {
            EXPECT_EQ(error.description().find(secret), std::string::npos);
        }
        return error;
    }
    // The fetch returned normally: the failure is recorded and a placeholder error for another
    // product is returned, so the caller's own checks on kind or product fail as well.
    ADD_FAILURE() << "the fetch succeeded";
    return ProviderError::authenticationRequired(ProductID::claudeCode);
}

TEST(CursorUsageClient, SendsTheFiveRequestsAsCursorsDashboardDoes) {
    CursorServers servers;
    auto report = servers.client.fetchUsageReport(credentials(freshToken, "refresh-secret"), now);
    // Exactly five requests means none was a token refresh and no endpoint was asked twice.
    ASSERT_EQ(servers.server.requestCount(), 5u);  // the token is fresh: no refresh

    // The two dashboard RPCs are POSTs to the API host in the Connect protocol, authenticated by
    // bearer token alone, with an empty JSON object as body.
    for (const char* method : {"GetCurrentPeriodUsage", "GetPlanInfo"}) {
        auto request = servers.request(std::string("/aiserver.v1.DashboardService/") + method);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Host"), "api2.cursor.sh");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Connect-Protocol-Version"), "1");
        EXPECT_EQ(request.header("Authorization"), "Bearer " + freshToken);
        EXPECT_FALSE(request.hasHeader("Cookie"));
        EXPECT_EQ(request.body, "{}");
    }
    // The test server undoes percent escapes in header values; the encoding on the wire is
    // checked by EncodesTheSessionCookie.
    const std::string cookie = "WorkosCursorSessionToken=auth0|user_01ABC::" + freshToken;
    // The three web endpoints are GETs to the web host, authenticated by the session cookie alone,
    // with no body.
    for (const char* path : {"/api/usage-summary", "/api/usage", "/api/auth/stripe"}) {
        auto request = servers.request(path);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Host"), "cursor.com");
        EXPECT_EQ(request.header("Cookie"), cookie);
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_EQ(request.body, "");
    }
    // Only the legacy endpoint takes the user id, percent-encoded in its query, with "|" sent as
    // %7C.
    EXPECT_EQ(servers.request("/api/usage").target, "/api/usage?user=auth0%7Cuser_01ABC");
    EXPECT_EQ(servers.request("/api/usage-summary").target, "/api/usage-summary");

    // Without a refresh the report carries the credentials exactly as given.
    EXPECT_EQ(report.credentials, credentials(freshToken, "refresh-secret"));
    ASSERT_TRUE(report.currentPeriod);
    EXPECT_EQ(*report.currentPeriod,
              (CursorCurrentPeriodUsageResponse{"1767225600000", "2026-02-01T00:00:00.000Z",
                                                CursorPlanUsagePayload{1500, 1500, 0, 500, 2000, 10.5, 64.5, 75},
                                                CursorSpendLimitUsagePayload{{}, {}, {}, {}, 5000, 1200, {}, "user"},
                                                "已用 75%"}));
    EXPECT_EQ(report.usageSummary->individualUsage->onDemand, (CursorSummaryOnDemandUsage{true, 0, 5000, 5000}));
    EXPECT_EQ(report.legacyUsage->gpt4, (CursorLegacyModelUsage{3, 4, 0}));
    EXPECT_EQ(report.stripeProfile, (CursorStripeProfileResponse{"pro", "active", -1234}));
    EXPECT_EQ(report.planInfo->planInfo, (CursorPlanInfoPayload{"Pro", 2000, "$20/mo", std::nullopt}));
}

TEST(CursorUsageClient, RefreshesATokenThatIsDueAndUsesTheNewOne) {
    CursorServers servers;
    const std::string renewed = jwt(R"({"sub":"auth0|user_01ABC","exp":1999999999})");
    // The new access token arrives padded with spaces and an escaped newline. The Bearer header
    // checked below equals the bare token, so the client trims it before use.
    servers.server.respond("POST", "/oauth/token", 200,
                           R"({"access_token":"  )" + renewed + R"(\n","shouldLogout":false})");

    auto report = servers.client.fetchUsageReport(credentials(dueToken, "refresh-secret"), now);
    auto requests = servers.server.requests();
    // One refresh plus the five data requests.
    ASSERT_EQ(requests.size(), 6u);
    const auto& refresh = requests.front();  // before any data request
    EXPECT_EQ(refresh.method, "POST");
    EXPECT_EQ(refresh.path, "/oauth/token");
    EXPECT_EQ(refresh.header("Host"), "api2.cursor.sh");
    EXPECT_EQ(refresh.header("Content-Type"), "application/json");
    // Compared as parsed JSON so key order does not matter; the client_id is the default id the
    // client was built with.
    EXPECT_EQ(nlohmann::json::parse(refresh.body), (nlohmann::json{{"grant_type", "refresh_token"},
                                                                   {"client_id", "Qm7TxLp2Wd9RfH4sNv8YbK3cJz6GaE1u"},
                                                                   {"refresh_token", "refresh-secret"}}));
    EXPECT_EQ(servers.request("/aiserver.v1.DashboardService/GetPlanInfo").header("Authorization"),
              "Bearer " + renewed);
    EXPECT_EQ(servers.request("/api/auth/stripe").header("Cookie"),
              "WorkosCursorSessionToken=auth0|user_01ABC::" + renewed);  // as the server decodes it
    // The renewed token is used only for this fetch's requests; the report hands back the
    // credentials as they were loaded.
    EXPECT_EQ(report.credentials.accessToken, dueToken);                 // the report keeps what was loaded
}

TEST(CursorUsageClient, UsesADueTokenAsItIsWithoutARefreshTokenOrFromTheAgentsLogin) {
    // The agent renews its own login: even with a refresh token at hand, its token is not refreshed.
    auto agents = credentials(dueToken, "agent-refresh-secret");
    agents.source = CursorLoginSource::agent;
    // A fresh server for each case, so one case's request count does not add to the next.
    for (const auto& given : {credentials(dueToken), agents}) {
        CursorServers servers;
        servers.client.fetchUsageReport(given, now);
        EXPECT_EQ(servers.server.requestCount(), 5u);
        EXPECT_EQ(servers.request("/aiserver.v1.DashboardService/GetCurrentPeriodUsage").header("Authorization"),
                  "Bearer " + dueToken);
    }
}

TEST(CursorUsageClient, ARefusedRefreshAsksForALoginAndSendsNothingElse) {
    struct Case {
        int status;
        std::string body;
        ProviderError::Case expected;
    };
    // Each body exercises one reason to refuse: shouldLogout true even beside a token, a token
    // that is blank after trimming, no token, and a non-200 status. A token of the wrong type is
    // the only case that counts as a parsing failure rather than a need to log in.
    for (const auto& c : std::vector<Case>{
             {200, R"({"shouldLogout":true,"access_token":"x"})", ProviderError::Case::authenticationRequired},
             {200, R"({"access_token":"   "})", ProviderError::Case::authenticationRequired},
             {200, R"({})", ProviderError::Case::authenticationRequired},
             {401, R"({"access_token":"x"})", ProviderError::Case::authenticationRequired},
             {500, "", ProviderError::Case::authenticationRequired},
             {200, R"({"access_token":7})", ProviderError::Case::parsingFailed},
         }) {
        CursorServers servers;
        servers.server.respond("POST", "/oauth/token", c.status, c.body);
        ProviderError error = fetchError(servers, credentials(dueToken, "refresh-secret"));
        EXPECT_EQ(error.kind(), c.expected) << c.body;
        // A single request means the refresh failed before any data endpoint was asked.
        EXPECT_EQ(servers.server.requestCount(), 1u) << c.body;
    }
}

TEST(CursorUsageClient, EndpointsThatRefuseTheAccountContributeNothing) {
    CursorServers servers;
    servers.server.respond("GET", "/api/usage-summary", 401, R"({"error":"unauthorized"})");
    // A 403 whose body is not JSON is not decoded: the member is simply absent and the fetch does
    // not fail.
    servers.server.respond("POST", "/aiserver.v1.DashboardService/GetPlanInfo", 403, "not json");
    auto report = servers.client.fetchUsageReport(credentials(freshToken), now);
    EXPECT_FALSE(report.usageSummary);
    EXPECT_FALSE(report.planInfo);
    // The three endpoints that answered 200 still fill their members.
    EXPECT_TRUE(report.currentPeriod && report.legacyUsage && report.stripeProfile);
    EXPECT_TRUE(report.sessionRejected);  // the 401: Cursor ended the session

    CursorServers forbidding;  // a 403 alone says nothing about the session
    forbidding.server.respond("GET", "/api/usage-summary", 403,
                              R"({"error":"Invalid origin for state-changing request"})");
    EXPECT_FALSE(forbidding.client.fetchUsageReport(credentials(freshToken), now).sessionRejected);
}

TEST(CursorUsageClient, NamesTheWebHostAsOriginOfAStateChangingRequest) {
    CursorServers servers;
    // webRequest only builds the request. Its arguments are the path, the credentials, the token
    // to put in the cookie, and a method that defaults to GET.
    auto post = servers.client.webRequest("/api/dashboard/x", credentials(freshToken), freshToken, "POST");
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url, "https://cursor.com/api/dashboard/x");
    // A POST carries an Origin header naming the web host; the GET below carries none.
    EXPECT_TRUE(std::find(post.headers.begin(), post.headers.end(),
                          std::pair<std::string, std::string>("Origin", "https://cursor.com")) != post.headers.end());
    auto get = servers.client.webRequest("/api/usage-summary", credentials(freshToken), freshToken);
    for (const auto& [name, value] : get.headers) EXPECT_NE(name, "Origin");
}

TEST(CursorUsageClient, DecodesTheAnswersOfUsageBasedPlansAndContracts) {
    CursorServers servers;
    // A usage-based plan's answer, with members the first body lacks (used, remainingBonus) and an
    // extra top-level enabled.
    servers.server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200,
                           R"({"billingCycleEnd":"1789990454000","planUsage":{"totalSpend":138473,"includedSpend":40000,
                               "bonusSpend":98473,"limit":40000,"used":40000,"remainingBonus":false,"totalPercentUsed":39.6},
                               "spendLimitUsage":{"limitType":"user"},"enabled":true})");
    servers.server.respond("GET", "/api/usage-summary", 200,
                           R"({"limitType":"user","individualUsage":{"plan":{"breakdown":{"included":18200,"bonus":5,
                               "total":18205}},"overall":{"enabled":true,"used":7,"limit":null}},"teamUsage":{}})");
    auto report = servers.client.fetchUsageReport(credentials(freshToken), now);
    // The nine fields in order are total, included and bonus spend, remaining, limit, the auto,
    // api and total shares, and used. Remaining and the two pool shares were not sent.
    EXPECT_EQ(report.currentPeriod->planUsage, (CursorPlanUsagePayload{138473, 40000, 98473, std::nullopt, 40000,
                                                                       std::nullopt, std::nullopt, 39.6, 40000}));
    const auto& individual = *report.usageSummary->individualUsage;
    EXPECT_EQ(individual.plan->breakdown, (CursorSummaryPlanBreakdown{18200, 5, 18205}));
    // A limit sent as null reads as no limit, with limitIsNull, the last field, set; enabled is
    // true.
    EXPECT_EQ(individual.overall, (CursorSummaryOverallUsage{true, 7, std::nullopt, std::nullopt, true}));
    EXPECT_FALSE(report.sessionRejected);

    // A cap that is not there is not the same as one sent as null.
    servers.server.respond("GET", "/api/usage-summary", 200, R"({"individualUsage":{"overall":{"used":7}}})");
    EXPECT_FALSE(servers.client.fetchUsageReport(credentials(freshToken), now)
                     .usageSummary->individualUsage->overall->limitIsNull);
    // A cap of an unexpected type is no cap sent, and costs nothing else.
    servers.server.respond("GET", "/api/usage-summary", 200,
                           R"({"individualUsage":{"overall":{"used":7,"limit":"none"}}})");
    // enabled was not sent here either, so it stays unset alongside the dropped limit.
    EXPECT_EQ(servers.client.fetchUsageReport(credentials(freshToken), now).usageSummary->individualUsage->overall,
              (CursorSummaryOverallUsage{std::nullopt, 7, std::nullopt, std::nullopt, false}));
}

TEST(CursorUsageClient, FailsOnOtherStatusesAndUndecodableAnswers) {
    struct StatusCase {
        int status;
        ProviderErrorCode code;
    };
    // A redirect is an answer of its own, never followed.
    for (const auto& c : std::vector<StatusCase>{{500, ProviderErrorCode::vendorError},
                                                 {302, ProviderErrorCode::vendorError},
                                                 {429, ProviderErrorCode::rateLimited}}) {
        CursorServers servers;
        servers.server.respond("GET", "/api/auth/stripe", c.status, "");
        ProviderError error = fetchError(servers, credentials(freshToken));
        EXPECT_EQ(error.kind(), ProviderError::Case::transportFailed) << c.status;
        EXPECT_EQ(error.code(), c.code) << c.status;
        EXPECT_EQ(error.message(), "Cursor 用量接口返回 HTTP " + std::to_string(c.status));
    }
    // An answer that is no JSON object fails; a member of an unexpected type costs that member.
    for (const char* body : {"[1]", "not json", ""}) {
        CursorServers servers;
        servers.server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200, body);
        ProviderError error = fetchError(servers, credentials(freshToken));
        EXPECT_EQ(error.kind(), ProviderError::Case::parsingFailed) << body;
        EXPECT_EQ(error.code(), ProviderErrorCode::unreadableAnswer) << body;
        // rfind at position 0 checks that the message starts with the parse-failure prefix; the
        // parser's own detail follows it.
        EXPECT_EQ(error.message().rfind("Cursor 用量 JSON 解析失败：", 0), 0u) << error.message();
    }
    {
        CursorServers servers;
        // Members of the wrong type drop out one by one: billingCycleEnd as a number, limit as a
        // string, autoPercentUsed as an object and spendLimitUsage as an array all become absent.
        // remaining 500 and the integer share 12, read as 12.0, survive.
        servers.server.respond("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage", 200,
                               R"({"billingCycleEnd":7,"planUsage":{"limit":"2000","remaining":500,
                                   "autoPercentUsed":{},"apiPercentUsed":12},"spendLimitUsage":[]})");
        // startOfMonth as a number costs only that member; gpt-4's maximum is still read.
        servers.server.respond("GET", "/api/usage", 200, R"({"startOfMonth":1,"gpt-4":{"maxRequestUsage":500}})");
        auto report = servers.client.fetchUsageReport(credentials(freshToken), now);
        EXPECT_FALSE(report.currentPeriod->billingCycleEnd);
        EXPECT_FALSE(report.currentPeriod->spendLimitUsage);
        EXPECT_EQ(report.currentPeriod->planUsage,
                  (CursorPlanUsagePayload{std::nullopt, std::nullopt, std::nullopt, 500, std::nullopt, std::nullopt,
                                          12.0, std::nullopt, std::nullopt}));
        EXPECT_EQ(report.legacyUsage->gpt4->maxRequestUsage, 500);
    }
    {
        CursorServers servers;
        servers.server.respond("GET", "/api/usage", 200, R"({"gpt4":{"maxRequestUsage":"many"}})");
        auto report = servers.client.fetchUsageReport(credentials(freshToken), now);
        EXPECT_FALSE(report.legacyUsage->gpt4);  // only "gpt-4" is read
    }
}

TEST(CursorUsageClient, AHostThatCannotBeReachedIsANetworkFailure) {
    test::RefusingPort refusing;
    const std::string host = "127.0.0.1:" + std::to_string(refusing.port());
    // The third argument moves both hosts to the refusing local port, so each connection is
    // refused instead of reaching any server.
    CursorUsageClient client(std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{true, std::nullopt}),
                             CursorUsageClient::defaultOAuthClientID, {host, host});
    try {
        client.fetchUsageReport(credentials(freshToken), now);
        FAIL() << "the fetch succeeded";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::transportFailed);
        EXPECT_EQ(error.code(), ProviderErrorCode::network);
        // The network error's description must not quote the token either.
        EXPECT_EQ(error.description().find(freshToken), std::string::npos);
    }
}

TEST(CursorUsageClient, AFailureCancelsTheRequestsStillRunning) {
    CursorServers servers;
    // The dashboard RPC never answers, while the stripe endpoint fails at once.
    servers.server.hang("POST", "/aiserver.v1.DashboardService/GetCurrentPeriodUsage");
    servers.server.respond("GET", "/api/auth/stripe", 500, "");
    // Were the hanging request not cancelled, it would end in a time-out after a minute, and
    // that failure, being earlier in order, would be the one reported.
    EXPECT_EQ(fetchError(servers, credentials(freshToken)).message(), "Cursor 用量接口返回 HTTP 500");
}

TEST(CursorUsageClient, StopsWhenTheCallerIsCancelled) {
    CursorServers servers;
    // The default handler blocks until the server stops, so a request to any route not listed
    // below also stays open.
    servers.server.setDefaultHandler(
        [&](const httplib::Request&, httplib::Response&) { servers.server.waitUntilStopping(); });
    for (const auto& path :
         {"/aiserver.v1.DashboardService/GetCurrentPeriodUsage", "/aiserver.v1.DashboardService/GetPlanInfo"}) {
        servers.server.hang("POST", path);
    }
    for (const auto& path : {"/api/usage-summary", "/api/usage", "/api/auth/stripe"}) servers.server.hang("GET", path);

    std::stop_source caller;
    std::exception_ptr failure;
    std::thread fetch([&] {
        // The scope makes the caller's stop token the one that this thread's fetch observes.
        Cancellation::Scope scope(caller.get_token());
        try {
            servers.client.fetchUsageReport(credentials(freshToken), now);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    while (servers.server.requestCount() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    caller.request_stop();
    fetch.join();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::cancelled);
    }
}

TEST(CursorUsageClient, EncodesTheSessionCookie) {
    // Only the user id's "|" is escaped here; letters, digits, ".", "-", "_" and the "::"
    // separator pass through unchanged.
    EXPECT_EQ(CursorUsageClient::sessionCookie("auth0|user_1", "a.b-c_d"),
              "WorkosCursorSessionToken=auth0%7Cuser_1::a.b-c_d");
    // A space becomes %20, a double quote %22, and é its two UTF-8 bytes %C3%A9.
    EXPECT_EQ(CursorUsageClient::sessionCookie("user_1", "t k\"é"), "WorkosCursorSessionToken=user_1::t%20k%22%C3%A9");
}

}  // namespace
}  // namespace tallywick
