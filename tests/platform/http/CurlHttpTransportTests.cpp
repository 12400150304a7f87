/*
 * Tests CurlHttpTransport against a local HTTPS server that records what it receives. It covers
 * requests and responses arriving whole, certificate checks, the self-signed loopback policy, and
 * the TALLYWICK_CONNECT_TO and TALLYWICK_CA_BUNDLE settings. It also covers time-outs,
 * cancellation, connection failures and requests refused before sending. Each transport takes its
 * settings from Options and a MapEnvironment, so only the test that means to reads the process
 * environment. Errors come through failure(), which expects data() to throw HttpTransportError and
 * returns it. Tests then check its kind, and check that the description names the host or setting
 * without quoting credentials or bodies.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "platform/Cancellation.h"
#include "platform/CurlHttpTransport.h"
#include "support/HttpsTestServer.h"
#include "support/TempDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace tallywick {
namespace {

using test::CertificateFiles;
using test::HttpsTestServer;
using test::TestCertificateAuthority;
using Kind = HttpTransportError::Kind;
using namespace std::chrono_literals;

// Leaves every field but the URL at its default, which the tests use as a GET with no body or
// headers.
HttpRequest get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

// Runs the request and returns the error it must end with.
HttpTransportError failure(HttpTransport& transport, const HttpRequest& request) {
    try {
        HttpResponse response = transport.data(request);
        ADD_FAILURE() << "expected a failure, got HTTP " << response.status;
    } catch (const HttpTransportError& error) {
        return error;
    }
    // Reached only when data() returned. The test is already marked failed, and this empty error
    // of kind other gives the caller something to check.
    return HttpTransportError(Kind::other, "");
}

// The transport reads its TALLYWICK_ settings from this map instead of the process environment.
MapEnvironment environmentWith(std::map<std::string, std::string> variables) {
    return MapEnvironment(std::move(variables));
}

// Trusts the test server's own authority and passes an empty environment, so no setting from the
// process leaks in.
CurlHttpTransport trusting(const HttpsTestServer& server) {
    return CurlHttpTransport(CurlHttpTransport::Options{.caBundle = server.caBundlePath()}, MapEnvironment());
}

// --- verified connections ---------------------------------------------------------------

TEST(CurlHttpTransport, ValidChainIsAcceptedAndTheRequestArrivesWhole) {
    HttpsTestServer server;
    server.on("POST", "/v1/echo", [](const httplib::Request&, httplib::Response& response) {
        response.status = 201;
        response.set_header("X-Reply-One", "1");
        response.set_header("X-Reply-Two", "two words");
        response.set_content(R"({"ok":true})", "application/json");
    });
    CurlHttpTransport transport = trusting(server);

    HttpRequest request;
    request.method = "POST";
    // The percent-encoded query must reach the server unchanged in the target and decode to "a b".
    request.url = server.url("/v1/echo?page=2&q=a%20b");
    request.headers = {{"Authorization", "Bearer sk-test"}, {"Content-Type", "application/json"}};
    request.body = R"({"hello":"世界"})";
    HttpResponse response = transport.data(request);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    // Header lookup on the response ignores letter case.
    EXPECT_EQ(response.header("x-reply-two"), "two words");
    EXPECT_EQ(response.header("X-REPLY-ONE"), "1");
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);

    ASSERT_EQ(server.requestCount(), 1u);
    test::RecordedRequest received = server.lastRequest();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/v1/echo");
    EXPECT_EQ(received.target, "/v1/echo?page=2&q=a%20b");
    EXPECT_EQ(received.query.find("q")->second, "a b");
    EXPECT_EQ(received.header("authorization"), "Bearer sk-test");
    EXPECT_EQ(received.header("Content-Type"), "application/json");
    // The Host header carries the port, because the server does not listen on the default one.
    EXPECT_EQ(received.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(received.header("Expect"), std::nullopt);
    // The body arrives byte for byte, including its UTF-8 characters.
    EXPECT_EQ(received.body, R"({"hello":"世界"})");
}

TEST(CurlHttpTransport, ResponseHeadersKeepTheServersOrderAndDuplicates) {
    HttpsTestServer server;
    server.on("GET", "/", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "a=1");
        response.set_header("Set-Cookie", "b=2");
        response.set_content("x", "text/plain");
    });
    CurlHttpTransport transport = trusting(server);
    HttpResponse response = transport.data(get(server.url("/")));

    std::vector<std::string> cookies;
    // The raw headers keep both Set-Cookie lines in the server's order, while header() gives only
    // the first.
    for (const auto& [name, value] : response.headers) {
        if (name == "Set-Cookie") cookies.push_back(value);
    }
    EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(response.header("set-cookie"), "a=1");
}

TEST(CurlHttpTransport, SendsEveryMethodWithItsBody) {
    HttpsTestServer server;
    server.setDefaultHandler([](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + ":" + request.body, "text/plain");
    });
    CurlHttpTransport transport = trusting(server);

    for (std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        HttpRequest request = get(server.url("/m"));
        request.method = method;
        // GET goes without a body, and every other method sends "payload"; the handler echoes back
        // the method and body.
        request.body = method == "GET" ? "" : "payload";
        HttpResponse response = transport.data(request);
        EXPECT_EQ(response.status, 200) << method;
        EXPECT_EQ(response.body, method + ":" + request.body);
        EXPECT_EQ(server.lastRequest().method, method);
    }

    HttpRequest head = get(server.url("/m"));
    head.method = "HEAD";
    HttpResponse response = transport.data(head);
    EXPECT_EQ(response.status, 200);
    // A HEAD answer has no body, even though the handler sets content.
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(server.lastRequest().method, "HEAD");
}

TEST(CurlHttpTransport, AnyStatusIsAnAnswerAndRedirectsAreNotFollowed) {
    HttpsTestServer server;
    // A 404 is an ordinary response with its body, not a transport error.
    server.respond("GET", "/missing", 404, R"({"error":"nope"})");
    server.on("GET", "/moved", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.url("/elsewhere"), 302);
    });
    server.respond("GET", "/elsewhere", 200, "followed");
    CurlHttpTransport transport = trusting(server);

    HttpResponse missing = transport.data(get(server.url("/missing")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"nope"})");

    // Clears the record so the count below covers only the redirected request.
    server.clearRequests();
    HttpRequest moved = get(server.url("/moved"));
    moved.headers = {{"Authorization", "Bearer sk-secret"}};
    HttpResponse response = transport.data(moved);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("Location"), server.url("/elsewhere"));
    // One request in total: the 302 comes back as the response, and the Authorization header never
    // reaches /elsewhere.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(CurlHttpTransport, ATransportIsSharedBetweenThreads) {
    HttpsTestServer server;
    server.setDefaultHandler([](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.path, "text/plain");
    });
    CurlHttpTransport transport = trusting(server);

    // Each thread writes only its own slot, so the vector needs no lock; 6 threads × 3 rounds
    // gives the 18 requests counted below.
    std::vector<std::string> bodies(6);
    {
        // The jthreads join when this block ends, before any check reads bodies.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            threads.emplace_back([&, i] {
                for (int round = 0; round < 3; ++round) {
                    bodies[i] = transport.data(get(server.url("/thread/" + std::to_string(i)))).body;
                }
            });
        }
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i], "/thread/" + std::to_string(i));
    EXPECT_EQ(server.requestCount(), 18u);
}

// --- certificate verification ------------------------------------------------------------

TEST(CurlHttpTransport, RejectsASelfSignedServerWithAReadableError) {
    HttpsTestServer server({}, HttpsTestServer::Certificate::selfSigned);
    // Empty Options mean the default trust store, which does not hold the self-signed certificate.
    CurlHttpTransport transport(CurlHttpTransport::Options{}, MapEnvironment());

    HttpRequest request = get(server.url("/"));
    request.headers = {{"Authorization", "Bearer sk-do-not-leak"}};
    request.body = "body-do-not-leak";
    request.method = "POST";
    HttpTransportError error = failure(transport, request);

    EXPECT_EQ(error.kind(), Kind::tls);
    EXPECT_NE(error.description().find("无法验证 127.0.0.1 的服务器证书"), std::string::npos) << error.description();
    // The error text must not quote the request's header or body.
    EXPECT_EQ(error.description().find("do-not-leak"), std::string::npos);
    // The handshake fails before any HTTP request is sent, so the server records none.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CurlHttpTransport, RejectsAServerSignedByAnUntrustedAuthority) {
    HttpsTestServer server;  // its own authority, which this transport does not trust
    TestCertificateAuthority otherAuthority;
    CurlHttpTransport transport(CurlHttpTransport::Options{.caBundle = otherAuthority.certificatePath()},
                                MapEnvironment());
    EXPECT_EQ(failure(transport, get(server.url("/"))).kind(), Kind::tls);

    // The default trust store does not know the test authority either.
    CurlHttpTransport systemTrust(CurlHttpTransport::Options{}, MapEnvironment());
    EXPECT_EQ(failure(systemTrust, get(server.url("/"))).kind(), Kind::tls);
}

TEST(CurlHttpTransport, AMissingCaBundleIsNamed) {
    HttpsTestServer server;
    CurlHttpTransport transport(CurlHttpTransport::Options{},
                                environmentWith({{"TALLYWICK_CA_BUNDLE", "/nonexistent/bundle.pem"}}));
    HttpTransportError error = failure(transport, get(server.url("/")));
    EXPECT_EQ(error.kind(), Kind::tls);
    EXPECT_NE(error.description().find("/nonexistent/bundle.pem"), std::string::npos) << error.description();
}

// --- the loopback policy --------------------------------------------------------------------

TEST(CurlHttpTransport, LoopbackPolicyAcceptsASelfSignedServerOn127001AndLocalhost) {
    HttpsTestServer server({}, HttpsTestServer::Certificate::selfSigned);
    server.respond("POST", "/rpc", 200, R"({"quota":1})");
    CurlHttpTransport transport(CurlHttpTransport::Options{.trustSelfSignedLoopback = true}, MapEnvironment());

    // The same server is reached by address and by name; the policy must cover both, giving two
    // requests.
    for (const std::string& url : {server.url("/rpc"), server.localhostUrl("/rpc")}) {
        HttpRequest request = get(url);
        request.method = "POST";
        request.body = "{}";
        HttpResponse response = transport.data(request);
        EXPECT_EQ(response.status, 200) << url;
        EXPECT_EQ(response.body, R"({"quota":1})");
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST(CurlHttpTransport, LoopbackPolicyAppliesToNoOtherHost) {
    // The same self-signed loopback server, reached under a vendor's name: still verified.
    HttpsTestServer server({"api.kimi.com"}, HttpsTestServer::Certificate::selfSigned);
    // TALLYWICK_CONNECT_TO routes the vendor name to the loopback server. The policy goes by the
    // host in the URL, though, so the certificate is still checked and fails.
    CurlHttpTransport transport(CurlHttpTransport::Options{.trustSelfSignedLoopback = true},
                                environmentWith({{"TALLYWICK_CONNECT_TO", server.connectTo()}}));

    HttpTransportError error = failure(transport, get("https://api.kimi.com/coding/v1/usages"));
    EXPECT_EQ(error.kind(), Kind::tls);
    EXPECT_NE(error.description().find("api.kimi.com"), std::string::npos) << error.description();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CurlHttpTransport, LoopbackPolicyIsOffByDefault) {
    HttpsTestServer server({}, HttpsTestServer::Certificate::selfSigned);
    CurlHttpTransport transport(CurlHttpTransport::Options{}, MapEnvironment());
    EXPECT_EQ(failure(transport, get(server.url("/"))).kind(), Kind::tls);
    // Neither the address nor the name is exempt without the option.
    EXPECT_EQ(failure(transport, get(server.localhostUrl("/"))).kind(), Kind::tls);
}

TEST(CurlHttpTransport, LoopbackPolicyDoesNotFollowARedirect) {
    HttpsTestServer server({}, HttpsTestServer::Certificate::selfSigned);
    server.on("POST", "/rpc", [&server](const httplib::Request&, httplib::Response& response) {
        // Followed, a 307 would keep the POST method and body. The transport returns it instead,
        // so the server sees only /rpc.
        response.set_redirect(server.url("/other"), 307);
    });
    server.respond("POST", "/other", 200, "followed");
    CurlHttpTransport transport(CurlHttpTransport::Options{.trustSelfSignedLoopback = true}, MapEnvironment());

    HttpRequest request = get(server.url("/rpc"));
    request.method = "POST";
    request.headers = {{"X-Codeium-Csrf-Token", "csrf"}};
    HttpResponse response = transport.data(request);
    EXPECT_EQ(response.status, 307);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.lastRequest().path, "/rpc");
}

// --- TALLYWICK_CONNECT_TO and TALLYWICK_CA_BUNDLE -------------------------------------------

TEST(CurlHttpTransport, ConnectToSendsAVendorHostToTheLoopbackServer) {
    HttpsTestServer server({"api.kimi.com"});
    server.respond("GET", "/coding/v1/usages", 200, R"({"usage":{}})");
    CurlHttpTransport transport(CurlHttpTransport::Options{}, server.environment());
    EXPECT_EQ(server.connectTo(), "api.kimi.com:443:127.0.0.1:" + std::to_string(server.port()));

    HttpRequest request = get("https://api.kimi.com/coding/v1/usages");
    request.headers = {{"Authorization", "Bearer sk-kimi"}};
    HttpResponse response = transport.data(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"usage":{}})");
    test::RecordedRequest received = server.lastRequest();
    // The request goes out under the vendor name: the Host header carries it, not the loopback
    // address.
    EXPECT_EQ(received.header("Host"), "api.kimi.com");
    EXPECT_EQ(received.header("Authorization"), "Bearer sk-kimi");
}

TEST(CurlHttpTransport, ConnectToStillChecksTheVendorHostsName) {
    // The server's certificate is valid, but for api.kimi.com, not for the host asked for.
    HttpsTestServer server({"api.kimi.com"});
    // Comma-separated entries; both point at the same server, whose certificate names only the
    // first host.
    std::string entries =
        server.connectToEntry("api.kimi.com:443") + "," + server.connectToEntry("api.minimaxi.com:443");
    CurlHttpTransport transport(
        CurlHttpTransport::Options{},
        environmentWith({{"TALLYWICK_CONNECT_TO", entries}, {"TALLYWICK_CA_BUNDLE", server.caBundlePath().string()}}));

    // The first host passes TLS and gets 404, because the server has no handler for /.
    EXPECT_EQ(transport.data(get("https://api.kimi.com/")).status, 404);
    HttpTransportError error = failure(transport, get("https://api.minimaxi.com/v1/token_plan/remains"));
    EXPECT_EQ(error.kind(), Kind::tls);
    EXPECT_NE(error.description().find("api.minimaxi.com"), std::string::npos) << error.description();
}

TEST(CurlHttpTransport, ReadsBothVariablesFromTheProcessEnvironmentByDefault) {
    HttpsTestServer server({"api.minimaxi.com", "platform.minimaxi.com"});
    server.respond("GET", "/v1/token_plan/remains", 200, "{}");
    // The returned object is held for the whole test, so the variables stay set while the
    // transport below reads them.
    auto environment = server.exportToProcessEnvironment();
    // Built with no arguments, the transport takes both settings from the process environment.
    CurlHttpTransport transport;

    EXPECT_EQ(transport.data(get("https://api.minimaxi.com/v1/token_plan/remains")).status, 200);
    EXPECT_EQ(transport.data(get("https://platform.minimaxi.com/")).status, 404);
    // The second request reached the same server under its own Host name.
    EXPECT_EQ(server.requests().at(1).header("Host"), "platform.minimaxi.com");
}

TEST(CurlHttpTransport, AMalformedConnectToEntryIsNamed) {
    CurlHttpTransport transport(CurlHttpTransport::Options{},
                                environmentWith({{"TALLYWICK_CONNECT_TO", "api.kimi.com:443:127.0.0.1"}}));
    HttpTransportError error = failure(transport, get("https://api.kimi.com/"));
    EXPECT_EQ(error.kind(), Kind::other);
    EXPECT_NE(error.description().find("TALLYWICK_CONNECT_TO"), std::string::npos) << error.description();
}

// --- time-out, cancellation, connection failures ---------------------------------------------

TEST(CurlHttpTransport, AServerThatNeverAnswersEndsAtTheTimeout) {
    HttpsTestServer server;
    // The server accepts the request and never answers.
    server.hang("GET", "/slow");
    CurlHttpTransport transport = trusting(server);

    HttpRequest request = get(server.url("/slow"));
    request.timeout = 1s;
    HttpTransportError error = failure(transport, request);
    EXPECT_EQ(error.kind(), Kind::timeout);
    // The description names the host and the one-second limit.
    EXPECT_NE(error.description().find("请求 127.0.0.1 超时：1 秒内没有完成"), std::string::npos)
        << error.description();
}

TEST(CurlHttpTransport, CancellationFromAnotherThreadEndsAHangingTransfer) {
    HttpsTestServer server;
    server.hang("GET", "/slow");
    CurlHttpTransport transport = trusting(server);

    std::stop_source stop;
    // Waits until the server has recorded the request, so the stop arrives while the transfer
    // hangs rather than before it starts.
    std::jthread canceller([&stop, &server] {
        while (server.requestCount() == 0) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    // The scope ties the stop token to this thread, and data() called on this thread ends when a
    // stop is requested.
    Cancellation::Scope scope(stop.get_token());
    HttpRequest request = get(server.url("/slow"));
    // A 120-second time-out cannot fire within the test, so only cancellation can end the request.
    request.timeout = 120s;  // cancellation, not the time-out, must end it
    HttpTransportError error = failure(transport, request);
    EXPECT_EQ(error.kind(), Kind::cancelled);
    EXPECT_EQ(error.description(), "请求 127.0.0.1 已取消");
}

TEST(CurlHttpTransport, AnAlreadyCancelledThreadSendsNothing) {
    HttpsTestServer server;
    CurlHttpTransport transport = trusting(server);
    std::stop_source stop;
    // The stop is requested before the call, so data() must fail at once and the server sees
    // nothing.
    stop.request_stop();
    Cancellation::Scope scope(stop.get_token());
    EXPECT_EQ(failure(transport, get(server.url("/"))).kind(), Kind::cancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CurlHttpTransport, ARefusedConnectionNamesHostAndPort) {
    int port = 0;
    {
        HttpsTestServer server;
        port = server.port();
    }
    CurlHttpTransport transport(CurlHttpTransport::Options{}, MapEnvironment());
    HttpTransportError error = failure(transport, get("https://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(error.kind(), Kind::connection);
    // The exact text names host and port and says the connection was refused.
    EXPECT_EQ(error.description(),
              "无法连接到 127.0.0.1:" + std::to_string(port) + "（连接被拒绝），请检查网络连接或服务是否正在运行");
}

// --- requests refused before sending --------------------------------------------------------

TEST(CurlHttpTransport, RefusesOtherSchemesAndBadUrls) {
    CurlHttpTransport transport(CurlHttpTransport::Options{}, MapEnvironment());
    // The ftp and file schemes and text that is not a URL all fail with kind other.
    EXPECT_EQ(failure(transport, get("ftp://example.com/file")).kind(), Kind::other);
    EXPECT_EQ(failure(transport, get("file:///etc/passwd")).kind(), Kind::other);
    EXPECT_EQ(failure(transport, get("not a url")).kind(), Kind::other);
}

TEST(CurlHttpTransport, RefusesAHeaderValueWithALineBreakWithoutShowingIt) {
    CurlHttpTransport transport(CurlHttpTransport::Options{}, MapEnvironment());
    // Kind other rather than connection below shows the request is refused before any connection.
    HttpRequest request = get("https://127.0.0.1:1/");
    // A CR LF inside a value would start a new header line. The transport refuses it, naming the
    // header but not its value.
    request.headers = {{"Authorization", "Bearer sk-secret\r\nX-Injected: 1"}};
    HttpTransportError error = failure(transport, request);
    EXPECT_EQ(error.kind(), Kind::other);
    EXPECT_NE(error.description().find("Authorization"), std::string::npos);
    EXPECT_EQ(error.description().find("sk-secret"), std::string::npos);
}

TEST(HttpResponse, HeaderLookupIgnoresLetterCaseAndTakesTheFirst) {
    HttpResponse response;
    // Two names that differ only in case: the first in order wins.
    response.headers = {{"Content-Type", "text/plain"}, {"X-A", "1"}, {"x-a", "2"}};
    EXPECT_EQ(response.header("content-type"), "text/plain");
    EXPECT_EQ(response.header("X-A"), "1");
    EXPECT_EQ(response.header("x-b"), std::nullopt);
}

}  // namespace
}  // namespace tallywick
