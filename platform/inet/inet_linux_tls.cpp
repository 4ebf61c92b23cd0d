// Certificates for the libcurl backend: the session's CA store, the checks
// made during the handshake, and the server certificate as the handset's
// platform describes it.
//
// The store (the system's CAs and FV_CA_BUNDLE) is built once per session
// and handed to every TLS context by reference: loading it for each
// connection costs tens of milliseconds.
//
// The host name is checked here, not by curl: the handset's platform takes
// a certificate's names literally, and a wildcard name is not a match for
// it. The transport above decides about wildcards itself (it retries with
// the name check off).
#include "platform/inet/inet_linux.h"

#include "base/settings.h"
#include "platform/system/system.h"

#include <arpa/inet.h>
#include <openssl/asn1.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

static int request_index = -1;
static pthread_once_t index_once = PTHREAD_ONCE_INIT;

static void make_index(void)
{
    request_index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
}

// load_location - adds a file or a folder of hashed certificates.
static int load_location(X509_STORE *store, const char *path)
{
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return X509_STORE_load_path(store, path);
    return X509_STORE_load_file(store, path);
}

// build_store - the system's CAs as libcurl was built to find them (the
// hashed folder, looked up on demand, else the bundle file), plus the
// extra bundle of the settings.
static X509_STORE *build_store(void)
{
    X509_STORE *store = X509_STORE_new();
    if (!store)
        return nullptr;
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    const char *capath = info->age >= CURLVERSION_SEVENTH ? info->capath : nullptr;
    const char *cainfo = info->age >= CURLVERSION_SEVENTH ? info->cainfo : nullptr;
    if (!load_location(store, capath) && !load_location(store, cainfo))
        X509_STORE_set_default_paths(store);
    load_location(store, settings()->ca_bundle);
    return store;
}

void inet_store_free(X509_STORE *store)
{
    X509_STORE_free(store);
}

// current_host - the host of the URL curl is connecting to now (after
// redirects too), without IPv6 brackets; curl-allocated.
static char *current_host(const struct inet_request *req)
{
    char *url = nullptr, *host = nullptr;
    if (curl_easy_getinfo(req->xfer->easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url)
        return nullptr;
    CURLU *u = curl_url();
    if (!u)
        return nullptr;
    if (curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK)
        curl_url_get(u, CURLUPART_HOST, &host, 0);
    curl_url_cleanup(u);
    size_t n = host ? strlen(host) : 0;
    if (n >= 2 && host[0] == '[' && host[n - 1] == ']') {
        memmove(host, host + 1, n - 2);
        host[n - 2] = '\0';
    }
    return host;
}

// name_matches - the certificate names the host exactly (no wildcards), by
// its DNS or IP names, or by its common name when it has no DNS names.
static int name_matches(X509 *cert, const struct inet_request *req)
{
    char *host = current_host(req);
    if (!host)
        return 0;
    unsigned char addr[16];
    int ok;
    if (inet_pton(AF_INET, host, addr) == 1 || inet_pton(AF_INET6, host, addr) == 1)
        ok = X509_check_ip_asc(cert, host, 0) == 1;
    else
        ok = X509_check_host(cert, host, strlen(host), X509_CHECK_FLAG_NO_WILDCARDS, nullptr) == 1;
    curl_free(host);
    return ok;
}

static int verify_callback(int ok, X509_STORE_CTX *ctx)
{
    SSL *ssl = static_cast<SSL *>(
        X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    struct inet_transfer *t =
        ssl ? static_cast<inet_transfer *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), request_index))
            : nullptr;
    // A certificate with no request to judge it is not accepted.
    struct inet_request *req = t ? t->owner : nullptr;
    if (!req)
        return 0;

    // The leaf is kept for the certificate query, which the transport makes
    // after a failed send.
    X509 *leaf = X509_STORE_CTX_get0_cert(ctx);
    if (leaf && leaf != req->leaf && X509_up_ref(leaf)) {
        X509_free(req->leaf);
        req->leaf = leaf;
    }
    if (!req->verify_peer)
        return 1;
    if (!ok) {
        if (!req->verify_error)
            req->verify_error = X509_STORE_CTX_get_error(ctx);
        return 0;
    }
    // The leaf comes last, once the chain above it is good.
    if (X509_STORE_CTX_get_error_depth(ctx) == 0 && req->verify_name &&
        !name_matches(X509_STORE_CTX_get_current_cert(ctx), req)) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_HOSTNAME_MISMATCH);
        if (!req->verify_error)
            req->verify_error = X509_V_ERR_HOSTNAME_MISMATCH;
        return 0;
    }
    return 1;
}

CURLcode inet_tls_setup(CURL *, void *ssl_ctx, void *transfer)
{
    struct inet_transfer *t = static_cast<inet_transfer *>(transfer);
    if (!t->owner)
        return CURLE_SSL_CONNECT_ERROR;
    struct inet_session *session = t->owner->conn->session;
    SSL_CTX *ctx = static_cast<SSL_CTX *>(ssl_ctx);

    pthread_once(&index_once, make_index);
    if (request_index < 0)
        return CURLE_OUT_OF_MEMORY;
    if (!session->store && !(session->store = build_store()))
        return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set1_cert_store(ctx, session->store);
    if (!SSL_CTX_set_ex_data(ctx, request_index, t))
        return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), verify_callback);
    return CURLE_OK;
}

uint32_t inet_tls_error(const struct inet_request *req)
{
    switch (req->verify_error) {
    case 0:
        return 0;
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return INET_ERROR_SEC_CERT_CN_INVALID;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return INET_ERROR_SEC_CERT_DATE_INVALID;
    case X509_V_ERR_CERT_REVOKED:
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_CRL_NOT_YET_VALID:
        return INET_ERROR_SEC_CERT_REV_FAILED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return INET_ERROR_INVALID_CA;
    default:
        return INET_ERROR_SECURE_FAILURE;
    }
}

// ---- The certificate as the platform describes it ----

// name_text - the values of a name, one a line, common names last. Bytes
// that would break the one-field-a-line form (controls, NUL) become "?".
static char *name_text(const X509_NAME *name)
{
    int count = X509_NAME_entry_count(name);
    size_t size = 1;
    char *text = nullptr;
    // Two passes: the size, then the text.
    for (int pass = 0; pass < 2; pass++) {
        size_t n = 0;
        int fields = 0;
        for (int cn_pass = 0; cn_pass < 2; cn_pass++) {
            for (int i = 0; i < count; i++) {
                const X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
                int is_cn = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)) == NID_commonName;
                if (is_cn != cn_pass)
                    continue;
                unsigned char *value = nullptr;
                int len = ASN1_STRING_to_UTF8(&value, X509_NAME_ENTRY_get_data(e));
                if (len < 0)
                    continue;
                if (fields++) {
                    if (text)
                        memcpy(text + n, "\r\n", 2);
                    n += 2;
                }
                for (int k = 0; k < len; k++, n++)
                    if (text)
                        text[n] = value[k] < 0x20 || value[k] == 0x7f ? '?'
                                                                      : static_cast<char>(value[k]);
                OPENSSL_free(value);
            }
        }
        if (pass == 0) {
            size = n + 1;
            if (!(text = static_cast<char *>(fv_calloc(size, 1))))
                return nullptr;
        } else {
            // The name cannot have grown between the passes.
            text[n < size ? n : size - 1] = '\0';
        }
    }
    return text;
}

// file_time - an ASN.1 time as 100-ns intervals since 1601.
static uint64_t file_time(const ASN1_TIME *t)
{
    struct tm tm;
    if (!t || !ASN1_TIME_to_tm(t, &tm))
        return 0;
    time_t secs = timegm(&tm);
    return (static_cast<uint64_t>(secs) + 11644473600ull) * 10000000ull;
}

uint32_t inet_certificate(const struct inet_request *req, struct inet_certificate_info *info)
{
    memset(info, 0, sizeof(*info));
    if (!req->leaf)
        return INET_ERROR_INCORRECT_HANDLE_STATE;
    info->subject = name_text(X509_get_subject_name(req->leaf));
    info->issuer = name_text(X509_get_issuer_name(req->leaf));
    if (!info->subject || !info->issuer) {
        fv_free(info->subject);
        fv_free(info->issuer);
        memset(info, 0, sizeof(*info));
        return INET_ERROR_NOT_ENOUGH_MEMORY;
    }
    info->expiry = file_time(X509_get0_notAfter(req->leaf));
    info->start = file_time(X509_get0_notBefore(req->leaf));
    EVP_PKEY *key = X509_get0_pubkey(req->leaf);
    info->key_size = key ? static_cast<uint32_t>(EVP_PKEY_get_bits(key)) : 0;
    return 0;
}
