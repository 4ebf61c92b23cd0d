// The three platform calls that can wait on the network, each bounded.
//
// The platform enforces the bounds as deadlines on the caller's thread:
// the connect limit becomes the connection's connect time-out, and the
// read limit the request's receive time-out. Nothing is left running when
// a limit passes, so the outcome is simply the time-out's number.
#include "connect/http/http.h"

#include "base/settings.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <string.h>

#define CREDENTIAL_UNITS 256

static uint32_t last_error(void)
{
    uint32_t err = inet_last_error();
    return err ? err : INET_ERROR_GEN_FAILURE;
}

inet_handle *fvInternetConnect(inet_handle *session, const inet_char *host, uint16_t port,
                               uint32_t limit_ms)
{
    const struct fv_settings *s = settings();
    inet_char user[CREDENTIAL_UNITS], password[CREDENTIAL_UNITS];
    int have_user = s->http_user[0] != '\0';
    if (have_user) {
        inet_widen(s->http_user, user, CREDENTIAL_UNITS);
        inet_widen(s->http_password, password, CREDENTIAL_UNITS);
    }
    inet_handle *conn = inet_connect(session, host, port, have_user ? user : nullptr,
                                     have_user ? password : nullptr, INET_SERVICE_HTTP, 0);
    explicit_bzero(password, sizeof(password));
    if (!conn) {
        eprintf("InternetConnect failed: %lu\n", static_cast<unsigned long>(last_error()));
        return nullptr;
    }
    // set_timeouts follows with the same value; the limit holds by itself.
    inet_set_option(conn, INET_OPTION_CONNECT_TIMEOUT, &limit_ms, sizeof(limit_ms));
    return conn;
}

int fvHttpSendRequest(inet_handle *request, const inet_char *header_text, const char *body,
                      uint32_t body_len)
{
    uint32_t units = header_text ? static_cast<uint32_t>(inet_wide_len(header_text)) : 0;
    if (inet_send_request(request, header_text, units, body, body_len))
        return 0;
    uint32_t err = last_error();
    eprintf("HttpSendRequest failed: %lu\n", static_cast<unsigned long>(err));
    return static_cast<int>(err);
}

int fvInternetReadFile(inet_handle *request, void *dst, uint32_t size, uint32_t *read,
                       uint32_t limit_ms)
{
    *read = 0;
    inet_set_option(request, INET_OPTION_RECEIVE_TIMEOUT, &limit_ms, sizeof(limit_ms));
    if (inet_read_file(request, dst, size, read))
        return 0;
    uint32_t err = last_error();
    if (err == INET_ERROR_TIMEOUT)
        eprintf("Thread for InternetReadFile timeout\n");
    else
        eprintf("InternetReadFile failed: %lu\n", static_cast<unsigned long>(err));
    *read = 0;
    return static_cast<int>(err);
}
