/*
 * Exercises AntigravityUsageClient::fetchReport against local HTTPS test servers that present
 * self-signed certificates, reached through a CurlHttpTransport told to trust such certificates on
 * loopback. Each test registers canned POST answers, hands the client a token plus an ordered list
 * of candidate ports, and then checks three things: the report, the request paths each server saw
 * in order, and on failure the ProviderError or HttpTransportError kind. A refused port is passed
 * over, and servers whose summaries carry no buckets do not end the search. The last suite checks
 * the loopback trust rule in the transport on its own.
 */
#include <gtest/gtest.h>

#include <stop_token>

#include "AntigravityTestSupport.h"
#include "model/ProviderError.h"
#include "platform/Cancellation.h"
#include "platform/CurlHttpTransport.h"
#include "providers/antigravity/AntigravityUsageClient.h"
#include "support/HttpsTestServer.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;

// Expected as a request header on every call, and checked never to appear in an error description.
const std::string token = "csrf-7d1e0c44-secret";
const std::string summaryPath = "/exa.language_server_pb.LanguageServerService/RetrieveUserQuotaSummary";
const std::string statusPath = "/exa.language_server_pb.LanguageServerService/GetUserStatus";
// The exact body of the summary request; the status request wraps this same object under a
// "metadata" key.
const std::string metadata =
    R"({"ideName":"antigravity","extensionName":"antigravity","ideVersion":"unknown","locale":"en"})";

// One group with one bucket at half remaining: a summary that counts as usable quota.
const std::string summaryWithBuckets =
    R"({"groups":[{"displayName":"Gemini","buckets":[{"bucketId":"b1","remaining":{"remainingFraction":0.5}}]}]})";
// Decodes as JSON but yields no quota: one group has an empty bucket list and the other has none
// at all.
const std::string summaryWithEmptyBuckets = R"({"groups":[{"displayName":"Gemini","buckets":[]},{"displayName":"x"}]})";
const std::string userStatus = R"({"userStatus":{"planName":"Pro","accountEmail":"dev@example.com"}})";

std::shared_ptr<HttpTransport> loopbackTransport() {
    return std::make_shared<CurlHttpTransport>(CurlHttpTransport::Options{.trustSelfSignedLoopback = true},
                                               MapEnvironment());
}

// A language server stand-in on 127.0.0.1 with the self-signed certificate such servers present.
std::unique_ptr<HttpsTestServer> selfSignedServer() {
    // Starts with no canned routes; each test adds its answers with respond().
    return std::make_unique<HttpsTestServer>(std::vector<std::string>{}, HttpsTestServer::Certificate::selfSigned);
}

// The request paths in the order the server received them, so a test can check which methods were
// asked and in what sequence.
std::vector<std::string> paths(const HttpsTestServer& server) {
    std::vector<std::string> result;
    for (const auto& request : server.requests()) result.push_back(request.path);
    return result;
}

TEST(AntigravityUsageClient, RefusedPortIsSkippedAndTheAnsweringPortGivesBothAnswers) {
    test::RefusingPort refused;
    auto server = selfSignedServer();
    server->respond("POST", summaryPath, 200, summaryWithBuckets);
    server->respond("POST", statusPath, 200, userStatus);
    AntigravityUsageClient client(loopbackTransport());

    // The refused port comes first, so a refusal must not end the search before the answering port
    // is tried.
    const auto report = client.fetchReport({token, {refused.port(), server->port()}}, TimePoint{});

    EXPECT_EQ(report.quotaSummary, AntigravityQuotaSummaryResponse::decode(summaryWithBuckets));
    EXPECT_EQ(report.userStatus, AntigravityUserStatusResponse::decode(userStatus));
    // ASSERT rather than EXPECT, because the checks below index requests[0] and requests[1].
    ASSERT_EQ(paths(*server), (std::vector<std::string>{summaryPath, statusPath}));
    const auto requests = server->requests();
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Connect-Protocol-Version"), "1");
        EXPECT_EQ(request.header("X-Codeium-Csrf-Token"), token);
    }
    EXPECT_EQ(requests[0].body, metadata);
    EXPECT_EQ(requests[1].body, R"({"metadata":)" + metadata + "}");
}

TEST(AntigravityUsageClient, WithoutBucketsAnywhereTheFirstUserStatusIsUsed) {
    auto first = selfSignedServer();
    first->respond("POST", summaryPath, 200, summaryWithEmptyBuckets);
    // A status object without a userStatus field, so the first server gives no usable status and
    // the second server's is the one kept.
    first->respond("POST", statusPath, 200, R"({"other":1})");
    auto second = selfSignedServer();
    second->respond("POST", summaryPath, 200, summaryWithEmptyBuckets);
    second->respond("POST", statusPath, 200, userStatus);
    // No routes at all, so every request to this server fails.
    auto third = selfSignedServer();
    AntigravityUsageClient client(loopbackTransport());

    const auto report = client.fetchReport({token, {first->port(), second->port(), third->port()}}, TimePoint{});

    // No summary had buckets, so none is stored even though all three were decoded.
    EXPECT_EQ(report.quotaSummary, std::nullopt);
    EXPECT_EQ(report.userStatus, AntigravityUserStatusResponse::decode(userStatus));
    EXPECT_EQ(paths(*first), (std::vector<std::string>{summaryPath, statusPath}));
    EXPECT_EQ(paths(*second), (std::vector<std::string>{summaryPath, statusPath}));
    // Once a user status is in hand, the third server is asked only for the summary.
    EXPECT_EQ(paths(*third), (std::vector<std::string>{summaryPath}));
}

TEST(AntigravityUsageClient, SummaryWithoutUserStatusIsStillAReport) {
    auto server = selfSignedServer();
    server->respond("POST", summaryPath, 200, summaryWithBuckets);
    // The status method fails with 500, yet the summary alone still makes a report rather than an
    // error.
    server->respond("POST", statusPath, 500, "{}");
    AntigravityUsageClient client(loopbackTransport());

    const auto report = client.fetchReport({token, {server->port()}}, TimePoint{});
    EXPECT_EQ(report.quotaSummary, AntigravityQuotaSummaryResponse::decode(summaryWithBuckets));
    EXPECT_EQ(report.userStatus, std::nullopt);
}

// One row of the parameterised failure test: name labels the generated test, and status is used
// for both canned answers.
struct FailingAnswers {
    const char* name;
    int status;
    std::string summary;
    std::string userStatus;
};

class NothingUsable : public testing::TestWithParam<FailingAnswers> {};

// For every row the refused port is passed over and the one answering server yields nothing
// usable, so the client must throw authenticationRequired tagged with the product, and the
// description must not leak the token.
TEST_P(NothingUsable, EndsInAuthenticationRequiredWithoutTheToken) {
    test::RefusingPort refused;
    auto server = selfSignedServer();
    server->respond("POST", summaryPath, GetParam().status, GetParam().summary);
    server->respond("POST", statusPath, GetParam().status, GetParam().userStatus);
    AntigravityUsageClient client(loopbackTransport());

    try {
        client.fetchReport({token, {refused.port(), server->port()}}, TimePoint{});
        FAIL() << "expected a failure";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
        EXPECT_EQ(error.product(), ProductID::geminiAntigravity);
        EXPECT_EQ(error.description().find(token), std::string::npos);
    }
    // Exactly two requests: even a failing summary answer does not stop the status request on the
    // same port.
    EXPECT_EQ(server->requestCount(), 2u);
}

// Rows cover HTTP errors, bodies that are not JSON, JSON of the wrong top-level kind, fields of
// the wrong types, and well-formed answers without quota.
INSTANTIATE_TEST_SUITE_P(
    Answers, NothingUsable,
    testing::Values(FailingAnswers{"Forbidden", 403, summaryWithBuckets, userStatus},
                    FailingAnswers{"ServerError", 500, summaryWithBuckets, userStatus},
                    FailingAnswers{"NotJson", 200, "<html>", "not json"},
                    FailingAnswers{"NotAnObject", 200, "[]", "null"},
                    FailingAnswers{"WrongTypes", 200, R"({"groups":{"buckets":[]}})", R"({"userStatus":"Pro"})"},
                    FailingAnswers{"NoQuotaData", 200, summaryWithEmptyBuckets, R"({"userStatus":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AntigravityUsageClient, NoCandidatePortsIsAuthenticationRequired) {
    AntigravityUsageClient client(loopbackTransport());
    try {
        // An empty port list gives the same authenticationRequired outcome as ports that all fail.
        client.fetchReport({token, {}}, TimePoint{});
        FAIL() << "expected a failure";
    } catch (const ProviderError& error) {
        EXPECT_EQ(error.kind(), ProviderError::Case::authenticationRequired);
    }
}

TEST(AntigravityUsageClient, CancellationEndsTheSearchAtOnce) {
    auto first = selfSignedServer();
    auto second = selfSignedServer();
    AntigravityUsageClient client(loopbackTransport());
    std::stop_source stop;
    // Stop is requested before the call, so the very first transport call sees cancellation.
    stop.request_stop();
    Cancellation::Scope scope(stop.get_token());

    // Cancellation surfaces as the transport's cancelled error; it is not turned into
    // authenticationRequired.
    try {
        client.fetchReport({token, {first->port(), second->port()}}, TimePoint{});
        FAIL() << "expected a failure";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::cancelled);
    }
    // The second port is never contacted: cancellation ends the search instead of moving on to the
    // next candidate.
    EXPECT_EQ(second->requestCount(), 0u);
}

// The loopback policy: a self-signed certificate is accepted for 127.0.0.1 and localhost only;
// for any other host it is verified as usual, and rejected.
struct TrustCase {
    const char* name;
    std::string host;
    bool accepted;
};

class LoopbackTrust : public testing::TestWithParam<TrustCase> {};

// Each row sends one POST to the same self-signed server under a different host name, and expects
// either a 200 or a TLS rejection.
TEST_P(LoopbackTrust, AppliesOnlyToTheLoopbackNames) {
    auto server = selfSignedServer();
    server->respond("POST", summaryPath, 200, "{}");
    const std::string host = GetParam().host;
    // Other names are routed to the same server, so only the trust decision differs.
    MapEnvironment environment({{"TALLYWICK_CONNECT_TO", server->connectToEntry(host + ":443")}});
    CurlHttpTransport transport(CurlHttpTransport::Options{.trustSelfSignedLoopback = true}, environment);
    HttpRequest request;
    request.method = "POST";
    // The two loopback names reach the server on its real port; any other name uses the default
    // port 443, which the connect-to entry maps onto the server.
    request.url = host == "127.0.0.1" || host == "localhost"
                      ? "https://" + host + ":" + std::to_string(server->port()) + summaryPath
                      : "https://" + host + summaryPath;

    if (GetParam().accepted) {
        EXPECT_EQ(transport.data(request).status, 200);
    } else {
        try {
            transport.data(request);
            FAIL() << "expected the certificate to be rejected";
        } catch (const HttpTransportError& error) {
            EXPECT_EQ(error.kind(), HttpTransportError::Kind::tls);
        }
        // The rejection happens in the handshake, so no request ever reaches the server.
        EXPECT_EQ(server->requestCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, LoopbackTrust,
                         testing::Values(TrustCase{"Ipv4Loopback", "127.0.0.1", true},
                                         TrustCase{"Localhost", "localhost", true},
                                         TrustCase{"OtherLoopbackAddress", "127.0.0.2", false},
                                         TrustCase{"OtherHost", "language-server.example", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallywick
