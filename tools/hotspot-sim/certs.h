/*
 * certs.h - the test CA and a leaf certificate for every host the world
 * serves over TLS: made with OpenSSL at start-up, or read from the files the
 * scenario names. The CA's PEM is what the client trusts (FV_CA_BUNDLE).
 */
#ifndef HSIM_CERTS_H
#define HSIM_CERTS_H

#include <map>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "scenario.h"

namespace hsim {

class Certificates {
public:
    /* Throws ScenarioError for the scenario's files, std::runtime_error
     * when OpenSSL fails. */
    explicit Certificates(const Scenario &scenario);
    Certificates(const Certificates &) = delete;
    Certificates &operator=(const Certificates &) = delete;

    /* ca_pem - the CA certificate in PEM. */
    const std::string &ca_pem() const { return ca_pem_; }

    /* server_context - the context of a TLS listener: the name the client
     * asks for (SNI) picks that host's leaf; no name or an unknown one gets
     * the first host's, as a server with one default certificate would. */
    SSL_CTX *server_context() const { return default_; }

private:
    static int on_server_name(SSL *ssl, int *alert, void *arg);

    struct FreeContext {
        void operator()(SSL_CTX *ctx) const { SSL_CTX_free(ctx); }
    };

    std::string ca_pem_;
    std::map<std::string, std::unique_ptr<SSL_CTX, FreeContext>> hosts_;
    SSL_CTX *default_ = nullptr;
};

} // namespace hsim

#endif /* HSIM_CERTS_H */
