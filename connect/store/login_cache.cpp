// The login cache from the service: for each group of networks, the group's
// credentials from the directory and each network's login template, stored
// on the device in place of every template stored before.
#include "connect/store/store.h"

#include "connect/log/log.h"
#include "connect/directory/directory.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <string.h>

int parse_cred_id(const char *text, int32_t *out)
{
    const char *p = text;
    int negative = 0, digits = 0;
    int64_t v = 0;

    if (!text)
        return -1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; p++) {
        digits = 1;
        v = v * 10 + (*p - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1)
            return -1;
    }
    if (!digits || *p)
        return -1;
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        return -1;
    *out = static_cast<int32_t>(v);
    return 0;
}

// store_networks - the templates of the "network" elements in [begin, end)
// under the group's id.
static void store_networks(const char *begin, const char *end, int32_t cred_id)
{
    const char *cur = begin, *content, *element_end = nullptr;

    while ((content = xml_find_element(cur, end, &element_end, "network", nullptr))) {
        // The first tag of the name from cur is the one just found.
        char *ssid = xml_extract_attribute(cur, content, "network", "ssid");
        if (ssid) {
            char *script = xml_extract_value(content, element_end, "template");
            if (!script) {
                eprintf("Template retrieve failed [cred_id = %d]\n", cred_id);
            } else {
                eprintf("Save local template [cred_id = %d]\n", cred_id);
                save_script(ssid, script, cred_id);
            }
            fv_str_clear_free(script);
            fv_free(ssid);
        }
        cur = element_end;
    }
}

// store_group - one "net-group" whose opening tag is the first from tag_from
// and whose content spans [content, end).
static void store_group(const char *identity, const uint8_t *key, credential_lookup_fn lookup,
                        const char *tag_from, const char *content, const char *end)
{
    char *id_text = xml_extract_attribute(tag_from, content, "net-group", "id");
    char *user = nullptr, *password = nullptr;
    int32_t cred_id = 0;
    int ok = id_text && parse_cred_id(id_text, &cred_id) == 0;

    fv_free(id_text);
    if (!ok)
        return;
    ok = lookup(identity, key, cred_id, &user, &password) == 0;
    if (ok) {
        eprintf("Save local credential [cred_id = %d]\n", cred_id);
        save_credential(cred_id, user, password);
    } else {
        eprintf("Credential lookup failed [cred_id = %d]\n", cred_id);
    }
    // A failed lookup leaves both none; one that does not is freed all
    // the same.
    fv_free(user);
    fv_str_clear_free(password);
    if (ok)
        store_networks(content, end, cred_id);
}

int update_login_cache(const char *identity, const uint8_t *key, const char *document,
                       int length, credential_lookup_fn lookup)
{
    int ret = -1;
    char *doc = nullptr;
    const char *end, *footprint, *footprint_end = nullptr, *cur, *group, *group_end = nullptr;

    // First and always: a document without groups leaves no template.
    clear_scripts();
    if (length < 0) {
        eprintf("update login cache: invalid length %d\n", length);
        return -1;
    }
    if (!document || length == 0)
        return 0;
    if (!lookup)
        lookup = dns_credential_lookup;

    // The element helpers compare names up to a NUL: they read a
    // terminated copy, never the host's bytes past its length.
    doc = static_cast<char *>(fv_malloc(static_cast<size_t>(length) + 1));
    if (!doc) {
        eprintf("update login cache: out of memory\n");
        return -1;
    }
    memcpy(doc, document, static_cast<size_t>(length));
    doc[length] = '\0';
    end = doc + length;

    footprint = xml_find_element(doc, end, &footprint_end, "net-footprint", nullptr);
    if (!footprint)
        goto out;
    for (cur = footprint;
         (group = xml_find_element(cur, footprint_end, &group_end, "net-group", nullptr));
         cur = group_end)
        store_group(identity, key, lookup, cur, group, group_end);
    ret = 0;
out:
    // Templates may hold literal passwords.
    fv_clear_free(doc, static_cast<size_t>(length) + 1);
    return ret;
}
