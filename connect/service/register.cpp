// Device registration: the document of the device's identity and elements,
// posted to the service, and the result code of its answer.
#include "connect/service/service.h"

#include "connect/crypto/crypto.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// doc_append - formats onto the document at *used; -1 when it does not fit
// into the rest of the buffer (the document then stands unfinished).
static int doc_append(char *out, size_t *used, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// Each call continues at *used, which counts the text without its NUL, so the next piece
// overwrites the previous NUL. On failure *used does not advance, and the callers give up the
// whole document.
static int doc_append(char *out, size_t *used, const char *format, ...)
{
    size_t room = REGISTER_DOCUMENT_SIZE - *used;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out + *used, room, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, without the NUL. With 1000 bytes used,
    // room is 24: a piece of 23 characters fits, while one of 24 would lose its last character to
    // the NUL and is refused.
    if (n < 0 || static_cast<size_t>(n) >= room)
        return -1;
    *used += static_cast<size_t>(n);
    return 0;
}

int registration_document(const struct fv_device *d, char *out)
{
    size_t used = 0, key_len = 0;
    int ret = -1;
    // A device without a key and a failed encoding both leave key null and take the same exit
    // below, where there is nothing to release yet.
    char *key = d->device_key ? b64_encode(d->device_key, FV_KEY_SIZE, &key_len) : nullptr;

    memset(out, 0, REGISTER_DOCUMENT_SIZE);
    if (!key) {
        eprintf("Failed to create base64 encoded key\n");
        return -1;
    }
    // The key's Base64 keeps the encoder's line feed inside the element.
    if (doc_append(out, &used, "<register><uuid>%s</uuid><key>%s</key><type>%08x%08x%08x%08x</type>",
                   d->device_uuid ? d->device_uuid : "", key, d->device_type[0],
                   d->device_type[1], d->device_type[2], d->device_type[3]) != 0) {
        eprintf("registration data creation failed\n");
        goto out;
    }
    // Names and values go in verbatim. The values were XML-escaped by element_set when they were
    // stored; escaping them again here would corrupt them.
    for (const struct element_node *e = d->elements; e; e = e->next) {
        if (doc_append(out, &used, "<%s>%s</%s>", e->name, e->value, e->name) != 0) {
            eprintf("registration data element addition failed\n");
            goto out;
        }
    }
    // An empty list leaves out the whole "properties" element rather than sending an empty one.
    if (d->properties) {
        if (doc_append(out, &used, "<properties>") != 0)
            goto properties_failed;
        for (const struct element_node *p = d->properties; p; p = p->next)
            if (doc_append(out, &used, "<%s>%s</%s>", p->name, p->value, p->name) != 0)
                goto properties_failed;
        if (doc_append(out, &used, "</properties>") != 0)
            goto properties_failed;
    }
    if (doc_append(out, &used, "</register>") != 0) {
        eprintf("registration data termination failed\n");
        goto out;
    }
    ret = 0;
    // Success has to jump over the properties_failed label, or it would log a failure that did not
    // happen.
    goto out;
properties_failed:
    eprintf("registration data property addition failed\n");
out:
    fv_clear_free(key, key_len);
    // A document that failed part way may already hold the key, so the caller's buffer is wiped
    // and no unfinished text is left to send.
    if (ret != 0)
        explicit_bzero(out, REGISTER_DOCUMENT_SIZE);
    return ret;
}

// starts_with - the answer of len bytes begins with prefix.
static int starts_with(const char *answer, uint32_t len, const char *prefix)
{
    size_t n = strlen(prefix);
    // The length is compared first, so memcmp does not read past an answer shorter than the
    // prefix.
    return len >= n && memcmp(answer, prefix, n) == 0;
}

// Both texts are extracted before the code is known, so they can be logged even for an answer that
// is then rejected. For a recognised code they pass to the caller, who must free them; for
// REGISTER_FAILED they are freed here.
int registration_answer(const char *answer, uint32_t len, char **message, char **url)
{
    const char *end = answer + len;
    int code = REGISTER_FAILED;

    *message = xml_extract_value(answer, end, "message");
    eprintf("Registration message: '%s'\n", *message ? *message : "<NULL>");
    if (url) {
        *url = xml_extract_value(answer, end, "url");
        eprintf("Registration url: '%s'\n", *url ? *url : "<NULL>");
    }
    // The match is on the very first bytes, with single quotes and without the closing bracket, so
    // further attributes may follow the code. Leading white space or a different quote style
    // yields REGISTER_FAILED.
    if (starts_with(answer, len, "<result code='OK'"))
        code = REG_OK;
    else if (starts_with(answer, len, "<result code='PENDING'"))
        code = REG_PENDING;
    else if (starts_with(answer, len, "<result code='ERROR'"))
        code = REG_ERROR;
    if (code == REGISTER_FAILED) {
        fv_free(*message);
        *message = nullptr;
        if (url) {
            fv_free(*url);
            *url = nullptr;
        }
    }
    return code;
}

int service_register(struct fv_service *s, const struct fv_device *d, char **message, char **url)
{
    // Both pointers start null and are declared ahead of the first goto, since C++ does not allow
    // a jump past an initialised variable and the code at out reads both.
    char *doc = nullptr, *body = nullptr;
    char address[SERVICE_URL_LONG];
    int ret = REGISTER_FAILED;

    if (!s || !message) {
        eprintf("NULL Parameter(s) found, handle(0x%08lx), result(0x%08lx)\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s)),
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(message)));
        if (url)
            *url = nullptr;
        return REGISTER_FAILED;
    }
    *message = nullptr;
    if (url)
        *url = nullptr;

    // The document carries the device key: zero-filled, and wiped after.
    doc = static_cast<char *>(fv_calloc(1, REGISTER_DOCUMENT_SIZE));
    if (!doc) {
        eprintf("Failed to create registration buffer.\n");
        goto out;
    }
    if (registration_document(d, doc) != 0)
        goto out;
    if (service_url_register(address, sizeof(address)) != 0)
        goto out;
    eprintf("Registration URL:  %s\n", address);
    // The two failures of service_msg_body differ only in the log line: -1 is the escaping, and
    // -2, the allocation of the body, falls to default. Neither leaves a body behind.
    switch (service_msg_body(doc, &body)) {
    case 0:
        break;
    case -1:
        eprintf("registration URL escaping failed\n");
        goto out;
    default:
        eprintf("registration malloc failed\n");
        goto out;
    }
    // service_post also fails when the transport or the page is absent, so s->page can be read
    // once this check has passed.
    if (service_post(s, address, body) != 0) {
        eprintf("registration post failed\n");
        goto out;
    }
    ret = registration_answer(s->page->data, s->page->length, message, url);
// Success and failures after the buffer allocation meet here. ret stays REGISTER_FAILED until
// registration_answer sets it. The body is wiped like the document because it holds the same key
// in escaped form.
out:
    if (doc)
        fv_clear_free(doc, REGISTER_DOCUMENT_SIZE);
    fv_str_clear_free(body);
    return ret;
}
