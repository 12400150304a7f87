#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/CurlHttpTransport.h"
#include "support/HttpsTestServer.h"

namespace tallywick {
namespace {

using test::HttpsTestServer;

// A server that streams an answer without end (gigabytes, were the client to keep reading)
// must not fill the client's memory: the transfer stops at a size no real answer comes near,
// with an error that says why, and the transport keeps working for the next request.
TEST(CurlHttpTransportHostileAnswers, AnEndlessBodyStopsAtTheCapWithAClearError) {
    std::atomic<std::size_t> sent{0};  // outlives the server, whose threads may still be streaming
    HttpsTestServer server;
    server.on("GET", "/endless", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(1 << 20, '[');
            if (!sink.write(chunk.data(), chunk.size())) return false;
            sent += chunk.size();
            return true;
        });
    });
    server.respond("GET", "/small", 200, R"({"ok":true})");
    CurlHttpTransport transport(CurlHttpTransport::Options{.caBundle = server.caBundlePath()}, MapEnvironment());

    HttpRequest request;
    request.url = server.url("/endless");
    try {
        transport.data(request);
        FAIL() << "an endless answer was accepted";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.description(), "127.0.0.1 返回的数据过大，已中止");
    }
    // Stopped near the cap, not after reading on (the server may have buffered a little more).
    EXPECT_LT(sent.load(), std::size_t{256} << 20);

    request.url = server.url("/small");
    EXPECT_EQ(transport.data(request).body, R"({"ok":true})");
}

}  // namespace
}  // namespace tallywick
