// The hosts on HTTPS: a certificate for each name that verifies against
// the CA the simulator wrote (checked with OpenSSL as a client would), a CA
// or leaf from the scenario's files, and their requests in the record.
#include "sim_test.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

using Tls = simtest::SimTest;

struct TlsAnswer {
    bool connected = false;   // handshake done and the chain verified
    long verify = -1;         // X509_V_OK or the failure
    std::string common_name;  // of the server's certificate
    std::string fingerprint;  // SHA-256 of its DER
    std::string answer;       // the raw HTTP answer
};

std::string fingerprint(X509 *cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    X509_digest(cert, EVP_sha256(), md, &len);
    return fvtest::hex(md, len);
}

// tls_get - a GET of / over TLS to address:443, asking for server_name,
// trusting only ca_file and checking the certificate for verify_name.
TlsAnswer tls_get(const std::string &address, int port, const std::string &ca_file,
                  const std::string &server_name, const std::string &verify_name)
{
    TlsAnswer out;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    EXPECT_EQ(SSL_CTX_load_verify_locations(ctx, ca_file.c_str(), nullptr), 1);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_tlsext_host_name(ssl, server_name.c_str());
    SSL_set1_host(ssl, verify_name.c_str());
    out.connected = SSL_connect(ssl) == 1;
    out.verify = SSL_get_verify_result(ssl);
    if (X509 *cert = SSL_get1_peer_certificate(ssl)) {
        char cn[256] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof(cn));
        out.common_name = cn;
        out.fingerprint = fingerprint(cert);
        X509_free(cert);
    }
    if (out.connected) {
        const std::string req = "GET / HTTP/1.0\r\nHost: " + server_name + "\r\n\r\n";
        SSL_write(ssl, req.data(), static_cast<int>(req.size()));
        char buf[4096];
        int n;
        while ((n = SSL_read(ssl, buf, sizeof(buf))) > 0)
            out.answer.append(buf, static_cast<size_t>(n));
    }
    SSL_free(ssl);
    close(fd);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return out;
}

TEST_F(Tls, EveryHostVerifiesAgainstTheWrittenCa)
{
    start(R"({"portal": {"kind": "redirect", "scheme": "https", "host": "login.hotspot.test"}})");
    for (const std::string host : {"service.fv.test", "logs.fv.test", "login.hotspot.test"}) {
        TlsAnswer a = tls_get(sim->address(), sim->https_port(), sim->ca_file(), host, host);
        EXPECT_TRUE(a.connected) << host << ": " << X509_verify_cert_error_string(a.verify);
        EXPECT_EQ(a.verify, X509_V_OK) << host;
        EXPECT_EQ(a.common_name, host);
        EXPECT_EQ(a.answer.rfind("HTTP/1.1 ", 0), 0u) << a.answer;
    }
    // The certificate is for its own name only.
    TlsAnswer wrong = tls_get(sim->address(), sim->https_port(), sim->ca_file(), "service.fv.test", "logs.fv.test");
    EXPECT_FALSE(wrong.connected);
    EXPECT_EQ(wrong.verify, X509_V_ERR_HOSTNAME_MISMATCH);
    // No name asked for: the service host's certificate.
    TlsAnswer none = tls_get(sim->address(), sim->https_port(), sim->ca_file(), "", "service.fv.test");
    EXPECT_EQ(none.common_name, "service.fv.test");

    // HTTPS hosts answer while the portal holds up plain HTTP.
    TlsAnswer base = tls_get(sim->address(), sim->https_port(), sim->ca_file(), "service.fv.test", "service.fv.test");
    EXPECT_NE(base.answer.find("\r\n\r\nhotspot-sim: service host service.fv.test\n"), std::string::npos) << base.answer;
    std::vector<fvtest::SimRequest> rec = sim->requests();
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec.back().listener, "https");
    EXPECT_EQ(rec.back().server_name, "service.fv.test");
    EXPECT_EQ(rec.back().url, "https://service.fv.test/");
    EXPECT_EQ(rec.back().status, 200);

    // The portal's own pages are on https now, and its URL says so.
    EXPECT_EQ(alive("alive.fv.test", "/alive?id=1&a=1").header("Location"), "https://login.hotspot.test/login");
}

// Certificates the test makes with OpenSSL, to hand the simulator as files.
struct Made {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    ~Made()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
    }
};

void make_cert(Made &m, const std::string &cn, const Made *issuer, const std::string &ext_san)
{
    m.key = EVP_EC_gen("P-256");
    m.cert = X509_new();
    X509_set_version(m.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(m.cert), issuer ? 2 : 1);
    X509_gmtime_adj(X509_getm_notBefore(m.cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(m.cert), 3600);
    X509_set_pubkey(m.cert, m.key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(m.cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(m.cert, X509_get_subject_name(issuer ? issuer->cert : m.cert));
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, issuer ? issuer->cert : m.cert, m.cert, nullptr, nullptr, 0);
    std::vector<std::pair<int, std::string>> exts = {
        {NID_basic_constraints, issuer ? "critical,CA:FALSE" : "critical,CA:TRUE"},
        {NID_subject_key_identifier, "hash"},
    };
    if (issuer) {
        exts.emplace_back(NID_subject_alt_name, ext_san);
        exts.emplace_back(NID_authority_key_identifier, "keyid:always");
    } else {
        exts.emplace_back(NID_key_usage, "critical,keyCertSign");
    }
    for (const auto &[nid, value] : exts) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        X509_add_ext(m.cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(m.cert, issuer ? issuer->key : m.key, EVP_sha256());
}

void write_pem(const std::string &cert_path, const std::string &key_path, const Made &m)
{
    FILE *f = fopen(cert_path.c_str(), "w");
    PEM_write_X509(f, m.cert);
    fclose(f);
    f = fopen(key_path.c_str(), "w");
    PEM_write_PrivateKey(f, m.key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
}

std::string pem_of(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data;
    long len = BIO_get_mem_data(bio, &data);
    std::string s(data, static_cast<size_t>(len));
    BIO_free(bio);
    return s;
}

TEST_F(Tls, CertificatesFromTheScenarioFiles)
{
    Made ca, leaf;
    make_cert(ca, "test CA", nullptr, "");
    make_cert(leaf, "logs.fv.test", &ca, "DNS:logs.fv.test");
    write_pem(dir + "/ca.pem", dir + "/ca.key", ca);
    write_pem(dir + "/leaf.pem", dir + "/leaf.key", leaf);

    // Relative paths are the scenario file's neighbours.
    start(R"({"tls": {"ca": {"cert": "ca.pem", "key": "ca.key"},
                      "hosts": {"logs.fv.test": {"cert": "leaf.pem", "key": "leaf.key"}}}})");
    EXPECT_EQ(fvtest::read_file(sim->ca_file()), pem_of(ca.cert));
    // The service host's leaf is made under the given CA; the log host's is
    // the given one.
    TlsAnswer service = tls_get(sim->address(), sim->https_port(), dir + "/ca.pem", "service.fv.test", "service.fv.test");
    EXPECT_TRUE(service.connected) << X509_verify_cert_error_string(service.verify);
    TlsAnswer log = tls_get(sim->address(), sim->https_port(), dir + "/ca.pem", "logs.fv.test", "logs.fv.test");
    EXPECT_TRUE(log.connected) << X509_verify_cert_error_string(log.verify);
    EXPECT_EQ(log.fingerprint, fingerprint(leaf.cert));

    // A key that is not the certificate's is refused at start-up.
    const std::string file = scenario(R"({"tls": {"ca": {"cert": "ca.pem", "key": "leaf.key"}}})", "mismatch");
    fvtest::RunResult r = fvtest::run_program({fvtest::sim_binary(), "--scenario", file});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("hotspot-sim: scenario: tls.ca.key: " + dir + "/leaf.key: is not the key of tls.ca.cert", 0), 0u)
        << r.err;
}

} // namespace
