// fvconnect directory: one directory lookup with this device's identity,
// for directory operators to see what the directory tells a device.
#include "tools/fvconnect/fvconnect.h"

#include "connect/core/session.h"
#include "connect/directory/directory.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// print_text - text on one line, escaped.
static void print_text(const char *prefix, const char *text)
{
    fputs(prefix, stdout);
    fvc_print_escaped(stdout, text);
    putchar('\n');
}

// Negative ids are accepted, as the range is that of int32_t. On failure *out keeps its old value.
static int parse_credid(const char *text, int32_t *out)
{
    long long v = 0;
    if (fvc_parse_number(text, INT32_MIN, INT32_MAX, &v) != 0)
        return -1;
    *out = static_cast<int32_t>(v);
    return 0;
}

// print_reason - why a lookup found nothing, as the directory's last
// outcome says.
static void print_reason(void)
{
    // Indexed by the outcome number, so the order of the entries matters: 1 prints "no entry" and
    // 3 prints "time-out".
    static const char *const reasons[] = {
        "answer not usable", // it came and was verified, but held nothing to take
        "no entry",
        "no answer",
        "time-out",
        "answer not verified",
        "lookup not made",
    };
    // The outcome is not tied to a lookup by any argument, so this must run before another lookup
    // is made. A number outside the table prints no reason line.
    int outcome = dns_last_outcome();
    if (outcome >= 0 && outcome < static_cast<int>(sizeof(reasons) / sizeof(reasons[0])))
        printf("reason %s\n", reasons[outcome]);
}

// The first argument picks the lookup and decides which options are allowed after it. Once the
// options hold together, one session supplies the UUID and key for a single lookup. The answer
// goes to stdout, or a reason when there is none. The exit status starts as 1 and becomes 0 only
// when an answer was printed.
int cmd_directory(int argc, char **argv)
{
    const char *ssid_text = nullptr, *ssid_hex = nullptr;
    char bssid_text[13] = "";
    const char *bssid = nullptr;
    uint32_t stamp = 0;
    int32_t credid = 0;
    int have_credid = 0, reveal = 0, ret = 1;
    uint8_t *ssid = nullptr;
    size_t ssid_len = 0;
    // Declared before the goto below, because C++ does not allow a jump forward past an
    // initialised variable in the same scope.
    fv_session *s = nullptr;

    if (argc < 1)
        return fvc_usage_error("directory: which lookup? script, template, probe or credential");
    const char *kind = argv[0];
    const int credential = strcmp(kind, "credential") == 0;
    if (!credential && strcmp(kind, "script") != 0 && strcmp(kind, "template") != 0 &&
        strcmp(kind, "probe") != 0)
        return fvc_usage_error("directory: unknown lookup '%s' (script, template, probe or credential)",
                               kind);

    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        // For the other lookups --reveal is not taken here and falls through to the usage errors
        // below.
        if (strcmp(a, "--reveal") == 0 && credential) {
            reveal = 1;
            continue;
        }
        if (fvc_option_anonymous(a))
            continue;
        if (!v)
            return fvc_usage_error("directory: unknown option or missing value '%s'", a);
        // Required for a credential lookup, optional for a template, and refused as unknown for
        // script and probe.
        if (strcmp(a, "--credid") == 0 && (credential || strcmp(kind, "template") == 0)) {
            if (parse_credid(v, &credid) != 0)
                return fvc_usage_error("directory: --credid needs a decimal number from "
                                       "-2147483648 to 2147483647, not '%s'",
                                       v);
            have_credid = 1;
        } else if (credential) {
            // Stops every other option here, so the network options below are never reached in a
            // credential lookup.
            return fvc_usage_error("directory: a credential lookup takes --credid and --reveal, "
                                   "not '%s'",
                                   a);
        } else if (strcmp(a, "--ssid") == 0) {
            ssid_text = v;
        } else if (strcmp(a, "--ssid-hex") == 0) {
            ssid_hex = v;
        } else if (strcmp(a, "--bssid") == 0) {
            if (fvc_parse_bssid(v, bssid_text) != 0)
                return fvc_usage_error("directory: --bssid needs " FVC_BSSID_FORMAT ", not '%s'", v);
            bssid = bssid_text;
        } else if (strcmp(a, "--stamp") == 0) {
            if (fvc_parse_u32(v, &stamp) != 0)
                return fvc_usage_error("directory: --stamp needs a decimal number from 0 to "
                                       "4294967295, not '%s'",
                                       v);
        } else {
            return fvc_usage_error("directory: unknown option '%s'", a);
        }
        // Skips the value; the options that take none have already left through continue.
        i++;
    }
    // A separate flag is needed because 0 is both the default and an id the user may give.
    if (credential && !have_credid)
        return fvc_usage_error("directory: a credential lookup needs --credid N");
    // The double negation turns each pointer into 0 or 1, so equal values mean neither or both
    // were given: 0 == 0 and 1 == 1 are refused, 1 == 0 passes.
    if (!credential && !!ssid_text == !!ssid_hex)
        return fvc_usage_error("directory: give the network as --ssid TEXT or --ssid-hex HEX");
    // Decoded after the loop, so a repeated --ssid-hex allocates only for the last one. From here
    // on the buffer is released at out.
    if (ssid_hex && fvc_parse_hex(ssid_hex, &ssid, &ssid_len) != 0)
        return fvc_usage_error("directory: --ssid-hex needs hex digits in pairs, not '%s'", ssid_hex);

    s = fvc_session_open(fvc_anonymous);
    if (!s)
        goto out;

    if (credential) {
        char *username = nullptr, *password = nullptr;
        int r = dns_credential_lookup(s->service.active_uuid, s->service.active_key, credid, &username, &password);
        printf("result %d\n", r);
        if (r == 0) {
            print_text("username ", username);
            if (reveal)
                print_text("password ", password);
            else
                puts("password ****");
            ret = 0;
        } else {
            // Goes to stdout after the result line, like the answer would.
            print_reason();
        }
        fv_free(username);
        fv_str_clear_free(password);
    } else {
        const uint8_t *bytes = ssid ? ssid : reinterpret_cast<const uint8_t *>(ssid_text);
        size_t len = ssid ? ssid_len : strlen(ssid_text);
        char *text = nullptr;
        if (strcmp(kind, "script") == 0)
            text = dns_script_lookup(s->service.active_uuid, bytes, len, bssid, stamp, s->service.active_key);
        else if (strcmp(kind, "probe") == 0)
            text = dns_probe_lookup(s->service.active_uuid, bytes, len, bssid, stamp, s->service.active_key);
        else
            text = dns_template_lookup(s->service.active_uuid, bytes, len, bssid, stamp, s->service.active_key,
                                       &credid);
        // 0: an answer; 1: the directory has no entry (an empty text).
        printf("result %d\n", !text ? -1 : *text ? 0 : 1);
        // Printed even when no template came. The lookup gets the address of credid, so this shows
        // the --credid value, or 0, unless the lookup changed it.
        if (strcmp(kind, "template") == 0)
            printf("credid %d\n", credid);
        // A null text and an empty one both count as no answer for the exit status; only the
        // result line tells them apart, as -1 and 1.
        if (text && *text) {
            print_text("", text);
            ret = 0;
        } else {
            print_reason();
        }
        // Templates and scripts may carry credentials.
        fv_str_clear_free(text);
    }
// Both kinds of lookup and a failed session open meet here, the last with ret still 1.
out:
    DEZedarurDeinit(s);
    free(ssid);
    return ret;
}
