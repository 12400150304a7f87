#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDirectory.h"

namespace tallywick::test {

// A certificate and its private key, as PEM files.
struct CertificateFiles {
    CertificateFiles(std::filesystem::path certificate, std::filesystem::path privateKey)
        : certificate(std::move(certificate)), privateKey(std::move(privateKey)) {}
    std::filesystem::path certificate;
    std::filesystem::path privateKey;
};

// A certificate authority made at run time (OpenSSL, P-256 keys, valid from an hour ago for
// 30 days), with its files in a temporary directory of its own that lives as long as it.
// Trust it through certificatePath() (TALLYWICK_CA_BUNDLE or CurlHttpTransport::Options).
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName = "Tallywick Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate (PEM), the file to trust.
    const std::filesystem::path& certificatePath() const { return certificatePath_; }
    std::string certificatePem() const;

    // A server certificate signed by this authority for the DNS names and IP addresses
    // (subjectAltName entries; the first name is also the common name).
    CertificateFiles issueServerCertificate(const std::vector<std::string>& dnsNames,
                                            const std::vector<std::string>& ipAddresses = {});

    // A certificate signed by its own key, which no authority vouches for.
    CertificateFiles makeSelfSignedCertificate(const std::vector<std::string>& dnsNames,
                                               const std::vector<std::string>& ipAddresses = {});

    const TempDirectory& directory() const { return directory_; }

private:
    struct Keys;
    TempDirectory directory_;
    std::unique_ptr<Keys> keys_;
    std::filesystem::path certificatePath_;
    int issued_ = 0;
};

}  // namespace tallywick::test
