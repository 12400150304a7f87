/*
 * Runs several HttpsTestServer instances whose certificates all come from one shared authority,
 * and keeps a host-to-port route list from which one TALLYWICK_CONNECT_TO value is built. add()
 * appends one route per host name, redirect() rewrites a route's port, and connectTo() reads the
 * routes when called, so redirects made earlier show up there.
 */
#include "support/HttpsTestServerGroup.h"

#include <algorithm>
#include <stdexcept>

namespace tallywick::test {

HttpsTestServer& HttpsTestServerGroup::add(const std::vector<std::string>& hostNames) {
    std::vector<std::string> names = hostNames;
    // "localhost" goes only into the certificate, not into the routes, so it gets no CONNECT_TO
    // entry.
    names.push_back("localhost");
    servers_.push_back(
        std::make_unique<HttpsTestServer>(hostNames, authority_.issueServerCertificate(names, {"127.0.0.1"})));
    for (const auto& host : hostNames) routes_.emplace_back(host, servers_.back()->port());
    return *servers_.back();
}

void HttpsTestServerGroup::redirect(const std::string& hostName, int port) {
    // Only the first route with a matching name changes.
    auto route = std::find_if(routes_.begin(), routes_.end(), [&](const auto& r) { return r.first == hostName; });
    if (route == routes_.end()) throw std::logic_error("HttpsTestServerGroup: no server for " + hostName);
    route->second = port;
}

std::string HttpsTestServerGroup::connectTo() const {
    std::string entries;
    for (const auto& [host, port] : routes_) {
        entries += (entries.empty() ? "" : ",") + host + ":443:127.0.0.1:" + std::to_string(port);
    }
    return entries;
}

std::map<std::string, std::string> HttpsTestServerGroup::environmentVariables() const {
    return {{"TALLYWICK_CONNECT_TO", connectTo()}, {"TALLYWICK_CA_BUNDLE", caBundlePath().string()}};
}

}  // namespace tallywick::test
