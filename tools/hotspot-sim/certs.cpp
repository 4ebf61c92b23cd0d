// The test CA and the leaf certificates.
#include "certs.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include "text.h"

namespace hsim {

namespace {

// Prepares a TLS server context for each HTTPS host of a scenario and switches between them by the
// name a client sends. The constructor first settles the CA, from files or newly made, then gives
// each host a generated leaf, a deliberately defective one, or a chain and key from files.
// Certificates and keys sit in unique_ptrs with this deleter, so an exception midway releases
// them. ssl_fail throws runtime_error for OpenSSL failures, while file_fail and readable throw
// ScenarioError for the scenario's files. The handshake callback reads hosts_ and default_, so the
// Certificates object must outlive the connections.
struct Free {
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
    void operator()(X509_EXTENSION *p) const { X509_EXTENSION_free(p); }
};
using X509Ptr = std::unique_ptr<X509, Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;

[[noreturn]] void ssl_fail(const std::string &what)
{
    // Takes the oldest queued error, the one nearest the start of the failure. With an empty queue
    // e is 0 and the message ends after what.
    unsigned long e = ERR_get_error();
    char buf[256] = "";
    if (e)
        ERR_error_string_n(e, buf, sizeof(buf));
    // OpenSSL's queue belongs to the thread and outlives this failure, so leftover entries would
    // turn up in a later, unrelated message.
    ERR_clear_error();
    throw std::runtime_error("certificates: " + what + (e ? std::string(": ") + buf : std::string()));
}

// The counterpart of ssl_fail for files the user named: field is the scenario's path to the
// setting, such as tls.ca.key, so the message points at the line to correct.
[[noreturn]] void file_fail(const std::string &field, const std::string &path, const std::string &what)
{
    unsigned long e = ERR_get_error();
    char buf[256] = "";
    if (e)
        ERR_error_string_n(e, buf, sizeof(buf));
    ERR_clear_error();
    throw ScenarioError("scenario: " + field + ": " + path + ": " + what +
                        (e ? std::string(" (") + buf + ")" : std::string()));
}

KeyPtr new_key()
{
    // P-256 keys take well under a millisecond to make, which keeps start-up
    // quick with a leaf per host.
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        ssl_fail("cannot make a key");
    return key;
}

// The context must know both certificates because some values are computed from them: "hash" from
// the public key of cert, "keyid:always" from the subject key identifier of issuer. Both must
// therefore be in place before the call.
void add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext still owns its object and frees it on return.
    if (!ext || !X509_add_ext(cert, ext.get(), -1))
        ssl_fail(std::string("cannot add the extension ") + OBJ_nid2sn(nid));
}

// new_cert - a certificate for key with the subject's common name, valid from
// an hour ago for 30 days, without extensions or signature yet.
X509Ptr new_cert(EVP_PKEY *key, const std::string &common_name)
{
    X509Ptr cert(X509_new());
    std::unique_ptr<BIGNUM, Free> serial(BN_new());
    // Version 2 is the encoding of X.509 v3, which extensions require. The random 127-bit serial
    // keeps certificates of one issuer apart without a counter and stays positive.
    if (!cert || !serial || !X509_set_version(cert.get(), 2) ||
        !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600) ||
        !X509_set_pubkey(cert.get(), key))
        ssl_fail("cannot make a certificate");
    X509_NAME *name = X509_get_subject_name(cert.get());
    if (!X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char *>("hotspot-sim"), -1, -1, 0) ||
        !X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char *>(common_name.c_str()), -1, -1, 0))
        ssl_fail("cannot name a certificate");
    return cert;
}

void make_ca(X509Ptr &cert, KeyPtr &key)
{
    key = new_key();
    // Gives each generated CA a name of its own, so that CAs from different runs can be told
    // apart: bytes 0a ff 01 20 end the name in 0aff0120.
    unsigned char tag[4];
    if (RAND_bytes(tag, sizeof(tag)) != 1)
        ssl_fail("no random bytes");
    char name[64];
    snprintf(name, sizeof(name), "hotspot-sim test CA %02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3]);
    cert = new_cert(key.get(), name);
    // Subject and issuer are the same name, which makes this a root. It also passes itself to
    // add_ext as the issuer.
    if (!X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())))
        ssl_fail("cannot name the CA");
    add_ext(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // make_leaf relies on this identifier: the leaf's authority key identifier is copied from it.
    add_ext(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    // The signature covers the names, dates and extensions, so it has to come last; a later change
    // would make it invalid.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        ssl_fail("cannot sign the CA");
}

// make_leaf - the leaf of host signed by the CA, or with a defect: expired
// a month ago, signed by its own key, or issued to another name.
void make_leaf(const std::string &host, X509 *ca, EVP_PKEY *ca_key, X509Ptr &cert, KeyPtr &key,
               CertDefect defect = CertDefect::none)
{
    key = new_key();
    // The altered name goes into both the common name and the alternative name below: for host
    // a.test the leaf is issued to other-a.test.
    const std::string name = defect == CertDefect::wrong_name ? "other-" + host : host;
    cert = new_cert(key.get(), name);
    // X509_gmtime_adj counts from now, not from the dates set by new_cert, so this replaces them
    // with a period from 60 to 30 days ago.
    if (defect == CertDefect::expired &&
        (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60L * 24 * 3600) ||
         !X509_gmtime_adj(X509_getm_notAfter(cert.get()), -30L * 24 * 3600)))
        ssl_fail("cannot date the certificate of " + host);
    // A self-signed leaf takes its issuer name and signature from itself, so neither the CA nor
    // its key is used.
    X509 *issuer = defect == CertDefect::self_signed ? cert.get() : ca;
    EVP_PKEY *issuer_key = defect == CertDefect::self_signed ? key.get() : ca_key;
    if (!X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer)))
        ssl_fail("cannot name the issuer of " + host);
    add_ext(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    // Clients match the host against this extension rather than the common name, so a leaf without
    // it would fail for a correct host too.
    add_ext(cert.get(), issuer, NID_subject_alt_name, ("DNS:" + name).c_str());
    add_ext(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (defect != CertDefect::self_signed)
        add_ext(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(cert.get(), issuer_key, EVP_sha256()))
        ssl_fail("cannot sign the certificate of " + host);
}

// readable - a file the scenario names must be there before OpenSSL reads
// it, so a missing one is reported plainly.
void readable(const std::string &field, const std::string &path)
{
    if (access(path.c_str(), R_OK) != 0)
        throw ScenarioError("scenario: " + field + ": " + path + ": cannot read: " + strerror(errno));
}

// Takes the first certificate in the file; others after it are not read.
X509Ptr read_cert(const std::string &field, const std::string &path)
{
    readable(field, path);
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio)
        file_fail(field, path, "cannot read");
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert)
        file_fail(field, path, "holds no PEM certificate");
    return cert;
}

KeyPtr read_key(const std::string &field, const std::string &path)
{
    readable(field, path);
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio)
        file_fail(field, path, "cannot read");
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        file_fail(field, path, "holds no PEM private key");
    return key;
}

std::string pem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), cert))
        ssl_fail("cannot write PEM");
    char *data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied into a string before bio
    // is released.
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

// Returns a raw pointer that the caller must take over. Clients offering less than TLS 1.2 fail
// the handshake.
SSL_CTX *new_context()
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || !SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION))
        ssl_fail("cannot make a TLS context");
    return ctx;
}

} // namespace

Certificates::Certificates(const Scenario &scenario)
{
    X509Ptr ca;
    KeyPtr ca_key;
    if (scenario.tls.ca) {
        ca = read_cert("tls.ca.cert", scenario.tls.ca->cert);
        // With no key path ca_key stays null. That is enough when the leaves come from files,
        // since the key is used only to sign generated ones.
        if (!scenario.tls.ca->key.empty()) {
            ca_key = read_key("tls.ca.key", scenario.tls.ca->key);
            if (X509_check_private_key(ca.get(), ca_key.get()) != 1)
                file_fail("tls.ca.key", scenario.tls.ca->key, "is not the key of tls.ca.cert");
        }
    } else {
        make_ca(ca, ca_key);
    }
    ca_pem_ = pem(ca.get());

    for (const std::string &host : scenario.https_hosts()) {
        // A host listed twice keeps its first context.
        if (hosts_.count(host))
            continue;
        SSL_CTX *ctx = new_context();
        // The map takes ownership before anything below can throw; if the constructor fails,
        // destroying hosts_ frees the context.
        hosts_[host].reset(ctx);
        auto given = scenario.tls.hosts.find(host);
        if (given != scenario.tls.hosts.end() && given->second.defect != CertDefect::none) {
            X509Ptr cert;
            KeyPtr key;
            make_leaf(host, ca.get(), ca_key.get(), cert, key, given->second.defect);
            // The context takes its own references to the certificate and key, so the local
            // pointers may go at the end of the block.
            if (SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
                SSL_CTX_use_PrivateKey(ctx, key.get()) != 1)
                ssl_fail("cannot use the certificate of " + host);
        } else if (given != scenario.tls.hosts.end()) {
            const std::string field = "tls.hosts." + host;
            // Checked for both files before either is loaded, so that a missing key is not hidden
            // behind a certificate error.
            readable(field + ".cert", given->second.cert);
            readable(field + ".key", given->second.key);
            if (SSL_CTX_use_certificate_chain_file(ctx, given->second.cert.c_str()) != 1)
                file_fail(field + ".cert", given->second.cert, "cannot use as a certificate chain");
            if (SSL_CTX_use_PrivateKey_file(ctx, given->second.key.c_str(), SSL_FILETYPE_PEM) != 1)
                file_fail(field + ".key", given->second.key, "cannot use as a private key");
            if (SSL_CTX_check_private_key(ctx) != 1)
                file_fail(field + ".key", given->second.key, "is not the key of " + field + ".cert");
        } else {
            X509Ptr cert;
            KeyPtr key;
            make_leaf(host, ca.get(), ca_key.get(), cert, key);
            if (SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
                SSL_CTX_use_PrivateKey(ctx, key.get()) != 1)
                ssl_fail("cannot use the certificate of " + host);
        }
        // The first host in the scenario's order becomes the default, not the first in the map's
        // sorted order.
        if (!default_)
            default_ = ctx;
    }
    // The listener starts connections with default_, so the callback is needed on that context
    // alone. The callback keeps a raw pointer to this object, which must therefore stay at its
    // address.
    SSL_CTX_set_tlsext_servername_callback(default_, on_server_name);
    SSL_CTX_set_tlsext_servername_arg(default_, this);
}

// Runs during the handshake, before the certificate is sent, so changing the context here changes
// which leaf the client sees.
int Certificates::on_server_name(SSL *ssl, int *, void *arg)
{
    auto *self = static_cast<Certificates *>(arg);
    const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (name) {
        // The name passes through lower before the lookup, so the keys of hosts_ must already be
        // in that form to be found.
        auto it = self->hosts_.find(lower(name));
        if (it != self->hosts_.end() && it->second.get() != self->default_)
            SSL_set_SSL_CTX(ssl, it->second.get());
    }
    // An unknown name is accepted too: the client then meets a certificate for another host
    // instead of a refused handshake.
    return SSL_TLSEXT_ERR_OK;
}

} // namespace hsim
