// Certificates for the test servers, made with OpenSSL at run time.
#include "tests/support/test_tls.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdio.h>

namespace fvtest {

// Returns null on failure; the caller owns the key and must free it.
static EVP_PKEY *new_key(void)
{
    return EVP_EC_gen("P-256");
}

static std::string pem_of_cert(X509 *cert)
{
    std::string out;
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio && PEM_write_bio_X509(bio, cert)) {
        char *data = nullptr;
        // The pointer leads into memory owned by the BIO, so the text is copied before the BIO is
        // freed. If writing fails, the result stays empty.
        long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
    return out;
}

static std::string pem_of_key(EVP_PKEY *key)
{
    std::string out;
    BIO *bio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is written unencrypted and can be loaded without a
    // passphrase.
    if (bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        char *data = nullptr;
        long n = BIO_get_mem_data(bio, &data);
        out.assign(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
    return out;
}

static void add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Values such as "hash" and "keyid:always" are computed from these certificates, so the
    // subject's public key and the issuer's key identifier must be in place before the extensions
    // that use them.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // A value OpenSSL cannot turn into an extension is left out without failing the certificate.
    // X509_add_ext stores a copy, so ext is freed here.
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// make_cert - a certificate for key, signed by signer_key; issuer none
// makes it self-signed.
static X509 *make_cert(EVP_PKEY *key, const CertName &name, Validity v, X509 *issuer,
                       EVP_PKEY *signer_key, bool is_ca)
{
    X509 *cert = X509_new();
    if (!cert)
        return nullptr;
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    BIGNUM *serial = BN_new();
    // A random 64-bit serial keeps certificates from the same issuer apart without a counter.
    BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert));
    BN_free(serial);
    // Validity is given in days relative to now: a not_before of -1 becomes -86400 seconds, a day
    // ago. Negative values for both ends give a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), v.not_before * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert), v.not_after * 86400L);
    X509_set_pubkey(cert, key);
    // Points into cert, so the entries below change the certificate directly and nothing here
    // needs freeing.
    X509_NAME *subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "C", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("XX"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(name.organization.c_str()),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(name.common_name.c_str()),
                               -1, -1, 0);
    // A self-signed certificate is its own issuer, which is why its subject has to be filled in
    // before the issuer name is copied from it.
    X509 *issuer_cert = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
    if (is_ca) {
        add_ext(cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(cert, issuer_cert, NID_basic_constraints, "CA:FALSE");
        add_ext(cert, issuer_cert, NID_ext_key_usage, "serverAuth");
    }
    // Derived from the public key set above. A CA made here therefore carries the identifier that
    // its leaves' authority key extension refers to.
    add_ext(cert, issuer_cert, NID_subject_key_identifier, "hash");
    if (issuer)
        add_ext(cert, issuer_cert, NID_authority_key_identifier, "keyid:always");
    if (!name.dns_names.empty()) {
        std::string san;
        // Names "a" and "b" become "DNS:a,DNS:b", the list form the extension parser expects.
        for (const auto &d : name.dns_names)
            san += (san.empty() ? "DNS:" : ",DNS:") + d;
        add_ext(cert, issuer_cert, NID_subject_alt_name, san.c_str());
    }
    // The signature covers all the fields and extensions, so it has to come last; a later change
    // would invalidate it.
    if (!X509_sign(cert, signer_key, EVP_sha256())) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

TestCa::TestCa(const std::string &name)
{
    key_ = new_key();
    CertName ca_name;
    ca_name.common_name = name;
    // The key signs its own certificate. If either step fails, cert_ is not set here and cert_pem_
    // is not filled.
    if (key_)
        cert_ = make_cert(key_, ca_name, {-1, 3650}, nullptr, key_, true);
    if (cert_)
        cert_pem_ = pem_of_cert(cert_);
}

TestCa::~TestCa()
{
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

bool TestCa::write_cert(const std::string &path) const
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    bool ok = fwrite(cert_pem_.data(), 1, cert_pem_.size(), f) == cert_pem_.size();
    // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed
    // write. It is called first so that the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}

// leaf - a new key and its certificate, signed by issuer (itself when
// issuer is none); empty texts when OpenSSL failed.
static TlsCredentials leaf(const CertName &name, Validity validity, X509 *issuer,
                          EVP_PKEY *issuer_key)
{
    TlsCredentials out;
    EVP_PKEY *key = new_key();
    // Without an issuer the new key signs its own certificate, and issuer_key is ignored.
    X509 *cert = key ? make_cert(key, name, validity, issuer, issuer ? issuer_key : key, false)
                     : nullptr;
    if (cert) {
        out.cert_pem = pem_of_cert(cert);
        out.key_pem = pem_of_key(key);
    }
    // The PEM texts are independent copies, so both objects can go; the free functions accept null
    // after a failure.
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

TlsCredentials TestCa::issue(const CertName &name, Validity validity) const
{
    // Without a CA certificate the credentials are returned default-made rather than self-signed.
    return cert_ ? leaf(name, validity, cert_, key_) : TlsCredentials{};
}

TlsCredentials self_signed(const CertName &name, Validity validity)
{
    return leaf(name, validity, nullptr, nullptr);
}

const TestCa &test_ca()
{
    // Built on the first call and shared by the whole process, so a client that trusts this
    // certificate accepts leaves issued anywhere in the same run. C++ makes the first call
    // thread-safe.
    static TestCa ca;
    return ca;
}

} // namespace fvtest
