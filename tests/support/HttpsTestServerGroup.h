#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/HttpsTestServer.h"
#include "support/TestCertificateAuthority.h"

namespace tallywick::test {

// Stand-ins for several vendor hosts at once, for a child process that reads one
// TALLYWICK_CA_BUNDLE: every server presents a certificate from the group's one authority,
// and the TALLYWICK_CONNECT_TO entries of all of them are joined.
//
//     HttpsTestServerGroup vendors;
//     auto& kimi = vendors.add({"api.kimi.com"});
//     auto& cursorWeb = vendors.add({"cursor.com"});
//     ... run the program with vendors.environmentVariables() ...
//
// redirect() sends one host elsewhere on 127.0.0.1 instead (a port that refuses connections,
// a server whose certificate nobody vouches for) without touching the others.
class HttpsTestServerGroup {
public:
    HttpsTestServerGroup() = default;
    HttpsTestServerGroup(const HttpsTestServerGroup&) = delete;
    HttpsTestServerGroup& operator=(const HttpsTestServerGroup&) = delete;

    // A server for these host names (its certificate also names localhost and 127.0.0.1).
    HttpsTestServer& add(const std::vector<std::string>& hostNames);

    // Requests for hostName (port 443) go to this port of 127.0.0.1 from now on.
    void redirect(const std::string& hostName, int port);

    // HOST:443:127.0.0.1:PORT for every host name of every server, comma-separated.
    std::string connectTo() const;
    const std::filesystem::path& caBundlePath() const { return authority_.certificatePath(); }
    // TALLYWICK_CONNECT_TO and TALLYWICK_CA_BUNDLE.
    std::map<std::string, std::string> environmentVariables() const;

private:
    TestCertificateAuthority authority_;
    std::vector<std::unique_ptr<HttpsTestServer>> servers_;
    std::vector<std::pair<std::string, int>> routes_;  // host name -> port, in the order added
};

}  // namespace tallywick::test
