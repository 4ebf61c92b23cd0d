/*
 * test_tls.h - certificates made at test time with OpenSSL: a test CA, the
 * leaves it issues (a named host, a wildcard, an expired one) and
 * self-signed leaves. Keys are P-256, quick to make and to use.
 *
 * No GoogleTest here: the benchmarks use it too.
 */
#ifndef FV_TEST_TLS_H
#define FV_TEST_TLS_H

#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace fvtest {

/* A server's certificate and key, PEM. */
struct TlsCredentials {
    std::string cert_pem;
    std::string key_pem;
};

/* Validity in days from now: not_before (negative: in the past) and
 * not_after. */
struct Validity {
    long not_before = -1;
    long not_after = 30;
};

/* A subject of C, O and CN, with dNSName alternatives (may be empty). */
struct CertName {
    std::string common_name;
    std::vector<std::string> dns_names;
    std::string organization = "DEZedarur Tests";
};

class TestCa {
public:
    explicit TestCa(const std::string &name = "DEZedarur Test CA");
    ~TestCa();
    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    /* cert_pem - the CA's own certificate. */
    const std::string &cert_pem() const { return cert_pem_; }

    /* write_cert - writes the CA certificate to path (a bundle of one). */
    bool write_cert(const std::string &path) const;

    /* issue - a leaf signed by this CA. Empty texts when OpenSSL failed. */
    TlsCredentials issue(const CertName &name, Validity validity = {}) const;

private:
    EVP_PKEY *key_ = nullptr;
    X509 *cert_ = nullptr;
    std::string cert_pem_;
};

/* self_signed - a leaf that signs itself. */
TlsCredentials self_signed(const CertName &name, Validity validity = {});

/* test_ca - one CA per process, made on first use. */
const TestCa &test_ca();

} // namespace fvtest

#endif /* FV_TEST_TLS_H */
