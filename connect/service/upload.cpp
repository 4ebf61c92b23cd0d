// The upload of the core log to the log host, as one multipart form whose
// part head and closing line are written into the debug buffer's reserves,
// so the log itself is never copied.
#include "connect/service/service.h"

#include "connect/http/http.h"
#include "connect/log/log.h"

#include <stdio.h>
#include <string.h>

// The characters that RFC 2046 allows in a boundary, the space left out.
static const char boundary_alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?";

int upload_boundary(char out[65], const char *text, size_t text_len)
{
    uint8_t draw[64];
    static_assert(sizeof(boundary_alphabet) - 1 == 74, "boundary alphabet");
    // The log holds pages that anyone can write: a boundary found in it
    // would end the part early, so draw again until it is not there.
    for (;;) {
        if (corelog_draw(draw, sizeof(draw)) != 0)
            return -1;
        for (size_t i = 0; i < sizeof(draw); i++)
            out[i] = boundary_alphabet[draw[i] % 74];
        out[64] = '\0';
        if (!memmem(text, text_len, out, 64))
            return 0;
    }
}

int corelog_upload(struct fv_service *s)
{
    char url[SERVICE_URL_SHORT];
    char boundary[65];
    char content_type[128];
    char head[CORELOG_DEBUG_HEAD + 1];
    uint32_t len = 0;
    int ret = -1;

    char *storage = upload_begin(&len);
    if (!storage)
        return 0; // off, busy or empty: nothing to send
    char *text = storage + CORELOG_DEBUG_HEAD;

    if (service_url_log_upload(s, url, sizeof(url)) != 0)
        goto out;
    if (upload_boundary(boundary, text, len) != 0)
        goto out;
    snprintf(content_type, sizeof(content_type), "multipart/form-data; boundary=\"%s\"", boundary);

    // The part head fills the head reserve exactly, without its NUL.
    if (snprintf(head, sizeof(head),
                 "--%s\r\nContent-Disposition: form-data; name=\"1\"; filename=\"1\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n",
                 boundary) != CORELOG_DEBUG_HEAD)
        goto out;
    memcpy(storage, head, CORELOG_DEBUG_HEAD);
    snprintf(text + len, CORELOG_DEBUG_TAIL, "\r\n--%s--\r\n", boundary);

    if (s->http && s->page) {
        struct http_header type_header = {"Content-Type", content_type};
        struct http_header_list headers = {1, &type_header};
        ret = wininet_post(s->http, s->page, url, storage, 0, 0, &headers) == 0 ? 0 : -1;
    }
    // The reserves go back to zeros: the log text ends at its NUL again.
    memset(storage, 0, CORELOG_DEBUG_HEAD);
    memset(text + len, 0, CORELOG_DEBUG_TAIL);

out:
    upload_end();
    if (ret == 0)
        corelog_clear_log();
    return ret;
}
