/*
 * Builds a throwaway X.509 authority with OpenSSL and writes PEM files through directory_. The
 * constructor makes a P-256 key and a self-signed CA certificate and saves it as ca.pem. Both
 * issuing methods make a fresh key and a leaf certificate, signed by the CA key or by the leaf's
 * own key, and return the certificate and key paths. Each OpenSSL failure becomes a
 * std::runtime_error carrying the queued error text.
 */
#include "support/TestCertificateAuthority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace tallywick::test {

namespace {

// One deleter overloaded per OpenSSL type, shared by every unique_ptr here.
struct OpenSslFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(BIGNUM* number) const { BN_free(number); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using CertificatePtr = std::unique_ptr<X509, OpenSslFree>;

[[noreturn]] void fail(const std::string& what) {
    char buffer[256] = {0};
    // Reports only the oldest queued OpenSSL error.
    ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
    throw std::runtime_error("test certificate authority: " + what + ": " + buffer);
}

// Only a return of exactly 1 counts as success, so both 0 and negative values fail.
void check(int ok, const std::string& what) {
    if (ok != 1) fail(what);
}

KeyPtr generateKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) fail("EVP_EC_gen");
    return key;
}

void addExtension(X509* certificate, X509V3_CTX& context, int nid, const std::string& value) {
    // The value is in config form, where a "critical," prefix marks the extension critical;
    // context supplies the subject and issuer that "hash" and "keyid" values need.
    std::unique_ptr<X509_EXTENSION, OpenSslFree> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension) fail("extension " + value);
    check(X509_add_ext(certificate, extension.get(), -1), "X509_add_ext");
}

std::string subjectAltNames(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) {
    std::string value;
    for (const auto& name : dnsNames) value += (value.empty() ? "" : ",") + std::string("DNS:") + name;
    for (const auto& address : ipAddresses) value += (value.empty() ? "" : ",") + std::string("IP:") + address;
    return value;
}

// issuer/issuerKey null: self-signed with `key`.
CertificatePtr makeCertificate(EVP_PKEY* key, const std::string& commonName, bool authority,
                               const std::string& altNames, X509* issuer, EVP_PKEY* issuerKey) {
    CertificatePtr certificate(X509_new());
    if (!certificate) fail("X509_new");
    X509* x = certificate.get();
    // Version value 2 means X.509 v3, which extensions require.
    check(X509_set_version(x, 2), "X509_set_version");

    std::unique_ptr<BIGNUM, OpenSslFree> serial(BN_new());
    // A random serial of at most 63 bits is nonnegative and fits well within the 20-octet limit
    // for serials.
    check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "BN_rand");
    if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(x))) fail("serial");

    // Validity starts an hour in the past, so a verifier whose clock runs slightly behind still
    // accepts it, and ends 30 days ahead.
    X509_gmtime_adj(X509_getm_notBefore(x), -60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 60 * 60);
    check(X509_set_pubkey(x, key), "X509_set_pubkey");

    X509_NAME* name = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tallywick Tests"),
                                     -1, -1, 0),
          "subject O");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0),
          "subject CN");
    // Without an issuer the issuer name is the certificate's own subject, which makes it
    // self-signed.
    check(X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name), "X509_set_issuer_name");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer side of the context is the CA certificate when one is given, else the certificate
    // itself, so the key identifiers come from the right certificate.
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    if (authority) {
        addExtension(x, context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(x, context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, context, NID_key_usage, "critical,digitalSignature");
        addExtension(x, context, NID_ext_key_usage, "serverAuth");
    }
    addExtension(x, context, NID_subject_key_identifier, "hash");
    // "keyid:always" fails if the issuer has no subject key identifier; every certificate made
    // here gets one, the CA included.
    if (issuer) addExtension(x, context, NID_authority_key_identifier, "keyid:always");
    if (!altNames.empty()) addExtension(x, context, NID_subject_alt_name, altNames);

    // X509_sign returns the signature length, so failure is zero or less rather than anything
    // other than 1.
    if (X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) fail("X509_sign");
    return certificate;
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so the string copies it before the caller's
    // unique_ptr frees the BIO.
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::string pemOfCertificate(X509* certificate) {
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), certificate), "PEM_write_bio_X509");
    return bioText(bio.get());
}

std::string privateKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
    // No cipher or passphrase is given, so the key is written unencrypted and loads without a
    // password.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "PEM_write_bio_PrivateKey");
    return bioText(bio.get());
}

std::string commonNameFor(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) {
    if (!dnsNames.empty()) return dnsNames.front();
    if (!ipAddresses.empty()) return ipAddresses.front();
    return "Tallywick Test Server";
}

}  // namespace

// The authority's key and self-signed certificate; every certificate that issueServerCertificate
// makes is signed with this pair.
struct TestCertificateAuthority::Keys {
    KeyPtr key;
    CertificatePtr certificate;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
    keys_->key = generateKey();
    keys_->certificate = makeCertificate(keys_->key.get(), commonName, true, "", nullptr, nullptr);
    // The file is written once; certificatePem() rebuilds the PEM from the kept certificate
    // instead of reading this file.
    certificatePath_ = directory_.write("ca.pem", pemOfCertificate(keys_->certificate.get()));
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

std::string TestCertificateAuthority::certificatePem() const { return pemOfCertificate(keys_->certificate.get()); }

CertificateFiles TestCertificateAuthority::issueServerCertificate(const std::vector<std::string>& dnsNames,
                                                                  const std::vector<std::string>& ipAddresses) {
    KeyPtr key = generateKey();
    CertificatePtr certificate =
        makeCertificate(key.get(), commonNameFor(dnsNames, ipAddresses), false, subjectAltNames(dnsNames, ipAddresses),
                        keys_->certificate.get(), keys_->key.get());
    // issued_ is shared by both issuing methods, so file stems never repeat: a server certificate
    // followed by a self-signed one gives server-1 and then self-signed-2.
    std::string stem = "server-" + std::to_string(++issued_);
    return {directory_.write(stem + ".pem", pemOfCertificate(certificate.get())),
            directory_.write(stem + ".key", privateKeyPem(key.get()))};
}

CertificateFiles TestCertificateAuthority::makeSelfSignedCertificate(const std::vector<std::string>& dnsNames,
                                                                     const std::vector<std::string>& ipAddresses) {
    KeyPtr key = generateKey();
    CertificatePtr certificate = makeCertificate(key.get(), commonNameFor(dnsNames, ipAddresses), false,
                                                 subjectAltNames(dnsNames, ipAddresses), nullptr, nullptr);
    // Signed with its own fresh key, so it does not chain to this authority even though its files
    // are written to the same directory.
    std::string stem = "self-signed-" + std::to_string(++issued_);
    return {directory_.write(stem + ".pem", pemOfCertificate(certificate.get())),
            directory_.write(stem + ".key", privateKeyPem(key.get()))};
}

}  // namespace tallywick::test
