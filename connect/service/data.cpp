// The device's data items at the service, carried as Base64 in a small XML
// document, and the upload of the credentials the user allowed to keep
// there. A data item may be a credential: every copy of one is wiped.
#include "connect/service/service.h"

#include "connect/crypto/crypto.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <string.h>

// The put-data document: the name as it stands, the byte count, the data's
// Base64 with its line feeds.
#define PUT_DOCUMENT "<data name=\"%s\"><length>%d</length><content>%s</content></data>"

uint8_t *data_content(const char *answer, uint32_t len, uint32_t *count)
{
    size_t n = 0;
    *count = 0;
    char *value = xml_extract_value(answer, answer + len, "content");
    if (!value) {
        eprintf("Get data: no content in the answer\n");
        return nullptr;
    }
    uint8_t *bytes = b64_decode(value, strlen(value), &n);
    fv_str_clear_free(value);
    if (!bytes) {
        eprintf("Get data: the content is not Base64\n");
        return nullptr;
    }
    *count = static_cast<uint32_t>(n); // at most the page's size
    return bytes;
}

uint8_t *service_get_data(struct fv_service *s, const char *name, int *count)
{
    char url[SERVICE_URL_SHORT] = "";
    uint32_t n = 0;

    if (!count) {
        eprintf("Get data: no place for the length\n");
        return nullptr;
    }
    *count = 0;
    if (service_url_get(s, name, url, sizeof(url)) != 0)
        return nullptr;
    eprintf("Get data: %s\n", url);
    // Quiet: the answer is the item itself, which may be a credential.
    if (service_fetch(s, url, 1) != 0)
        return nullptr;
    uint8_t *bytes = data_content(s->page->data, s->page->length, &n);
    if (bytes)
        *count = static_cast<int>(n);
    return bytes;
}

int service_put_data(struct fv_service *s, const char *name, const uint8_t *data, int count,
                     char **message)
{
    char url[SERVICE_URL_SHORT];
    char *content = nullptr, *doc = nullptr, *body = nullptr;
    size_t content_len = 0;
    int doc_len = -1, ret = -1;

    if (!message) {
        eprintf("Putdata: no place for the message\n");
        return -1;
    }
    *message = nullptr;
    if (!name || count < 0 || (count > 0 && !data)) {
        eprintf("Putdata: invalid item (name %s, %d bytes)\n", name ? "given" : "none", count);
        return -1;
    }
    if (service_url_put(s, url, sizeof(url)) != 0)
        return -1;
    content = b64_encode(data, static_cast<size_t>(count), &content_len);
    if (!content) {
        eprintf("Putdata: no memory for the content\n");
        goto out;
    }
    doc_len = alloc_printf(&doc, PUT_DOCUMENT, name, count, content);
    if (doc_len < 0) {
        eprintf("Putdata: no memory for the document\n");
        goto out;
    }
    eprintf("Putdata: " PUT_DOCUMENT "\n", name, count, "");
    eprintf("Putdata URL:  %s\n", url);
    if (service_msg_body(doc, &body) != 0) {
        eprintf("putdata URL escaping failed\n");
        goto out;
    }
    ret = service_post(s, url, body);
    if (ret != 0)
        eprintf("putdata post failed: %s\n", http_error_text(ret));
    // The transport empties the page before each exchange: after a failed
    // POST there is normally no message to take.
    if (s->page)
        *message = xml_extract_value(s->page->data, s->page->data + s->page->length, "message");
out:
    fv_clear_free(content, content_len);
    if (doc)
        fv_clear_free(doc, static_cast<size_t>(doc_len));
    fv_str_clear_free(body);
    return ret;
}

int profile_document(const char *ssid_hex, const char *user, const char *password,
                     int with_password, char *out)
{
    char *user_xml = user ? xml_escape(user) : nullptr;
    char *password_xml = password && with_password ? xml_escape(password) : nullptr;
    int n = -1, ret = -1;

    if ((user && !user_xml) || (password && with_password && !password_xml))
        goto out;
    n = snprintf(out, PROFILE_DOCUMENT_SIZE,
                 "<profile><network><ssid>%s</ssid>%s%s%s%s%s%s</network></profile>", ssid_hex,
                 user_xml ? "<username>" : "", user_xml ? user_xml : "",
                 user_xml ? "</username>" : "", password_xml ? "<password>" : "",
                 password_xml ? password_xml : "", password_xml ? "</password>" : "");
    if (n >= 0 && n < PROFILE_DOCUMENT_SIZE)
        ret = 0;
out:
    if (ret != 0)
        explicit_bzero(out, PROFILE_DOCUMENT_SIZE);
    fv_str_clear_free(user_xml);
    fv_str_clear_free(password_xml);
    return ret;
}

int service_post_login(struct fv_service *s, const struct fv_device *d, const char *user,
                       const char *password, uint32_t upload)
{
    char profile[PROFILE_DOCUMENT_SIZE], shown[PROFILE_DOCUMENT_SIZE];
    char *message = nullptr;

    // The anonymous identity uploads nothing: the credentials belong to
    // this device's account.
    if (!upload || (!user && !password) || s->active_uuid != d->device_uuid ||
        s->active_key != d->device_key)
        return 0;
    if (!s->ssid || s->ssid_len < 1 || s->ssid_len > 32)
        return -1;
    // The log gets the profile without its password element.
    if (profile_document(s->ssid_hex, user, password, 1, profile) != 0 ||
        profile_document(s->ssid_hex, user, password, 0, shown) != 0) {
        explicit_bzero(profile, sizeof(profile));
        eprintf("credential upload failed.\n");
        return -1;
    }
    eprintf("Credential upload: '%s'\n", shown);
    // The answer is not examined: the upload was sent.
    service_put_data(s, CREDENTIAL_ITEM, reinterpret_cast<const uint8_t *>(profile),
                     static_cast<int>(strlen(profile)), &message);
    fv_free(message);
    explicit_bzero(profile, sizeof(profile));
    return 0;
}
