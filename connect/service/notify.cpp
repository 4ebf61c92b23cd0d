// Notifications and messages: what the service wants the device to do
// next, as a word of flags, and its two kinds of message.
#include "connect/service/service.h"

#include "base/settings.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <string.h>

// The markers of a notify answer. They are searched as plain text anywhere
// in the answer, not as children of its root: the service nests them as it
// likes.
static const struct {
    const char *marker;
    int flag;
    const char *log_line; /* none: found silently */
} notice_markers[] = {
    {"<registration/>", FV_NOTICE_REGISTRATION, "need rereg\n"},
    {"<profile/>", FV_NOTICE_PROFILE, "need profile sync\n"},
    {"<message/>", FV_NOTICE_MESSAGE, "message available\n"},
    {"<software/>", FV_NOTICE_SOFTWARE, "software update available\n"},
    {"<config/>", FV_NOTICE_CONFIG, nullptr},
    {"<ads/>", FV_NOTICE_ADS, nullptr},
    {"<footprint/>", FV_NOTICE_FOOTPRINT, nullptr},
    {"<cache/>", FV_NOTICE_CACHE, nullptr},
    {"<local-templates/>", FV_NOTICE_LOCAL_TEMPLATES, "need local templates sync\n"},
};

static int contains(const char *text, uint32_t len, const char *marker)
{
    return memmem(text, len, marker, strlen(marker)) != nullptr;
}

int notify_flags(const char *answer, uint32_t len)
{
    int flags = 0;

    if (len < 7 || memcmp(answer, "<notify", 7) != 0) {
        eprintf("Not a notify tag\n");
        return -1;
    }
    for (const auto &m : notice_markers) {
        if (!contains(answer, len, m.marker))
            continue;
        flags |= m.flag;
        if (m.log_line)
            eprintf("%s", m.log_line);
    }
    if (contains(answer, len, "<log>")) {
        char *value = xml_extract_value(answer, answer + len, "log");
        if (value && strcmp(value, "1") == 0)
            flags |= FV_NOTICE_LOG;
        fv_free(value);
    }
    return flags;
}

// The path and the answer's element of each message kind.
static const char *message_path(int kind)
{
    return kind == MESSAGE_TEXT ? "message" : kind == MESSAGE_URL ? "url_message" : nullptr;
}

static const char *message_element(int kind)
{
    return kind == MESSAGE_TEXT ? "text" : "url";
}

char *message_answer(const char *answer, uint32_t len, int kind)
{
    if (len < 8 || memcmp(answer, "<message", 8) != 0) {
        eprintf("Not a message tag\n");
        return nullptr;
    }
    return xml_extract_value(answer, answer + len, message_element(kind));
}

int service_notify(struct fv_service *s)
{
    char url[SERVICE_URL_LONG];
    int ret = -1;

    if (!s->http)
        return -1;
    // The notify request signs afresh; the value equals the cached one.
    char *signature = compute_signature(s->active_uuid, s->active_key);
    if (!signature) {
        eprintf("Problem computing signature\n");
        return -1;
    }
    if (service_url_notify(s, signature, url, sizeof(url)) != 0)
        goto out;
    if (service_fetch(s, url, 0) != 0)
        goto out;
    ret = notify_flags(s->page->data, s->page->length);
out:
    fv_free(signature);
    return ret;
}

char *service_message(struct fv_service *s, int kind)
{
    char url[SERVICE_URL_LONG];
    const char *path = message_path(kind);

    if (!path) {
        eprintf("invalid message type.\n");
        return nullptr;
    }
    eprintf("Message Retrieval: %s%s\n", settings()->service_url, path);
    if (service_url_message(s, path, url, sizeof(url)) != 0)
        return nullptr;
    if (service_fetch(s, url, 0) != 0)
        return nullptr;
    return message_answer(s->page->data, s->page->length, kind);
}
