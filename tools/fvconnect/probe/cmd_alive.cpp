// fvconnect alive: one alive check, "am I really online?".
#include "tools/fvconnect/fvconnect.h"

#include "connect/core/session.h"
#include "connect/login/login.h"

#include <stdio.h>
#include <string.h>

// The exit status of a check whose fetch failed (2 is a usage error).
#define ALIVE_EXIT_FETCH_FAILED 3

// Parses the options, opens one session and runs a single alive check on that session's HTTP
// handle and page. It prints the result number and its word, then a fetch line if a fetch outcome
// was set. Option errors return before the session is opened, so they leave nothing to release.
int cmd_alive(int argc, char **argv)
{
    uint32_t stage = ALIVE_STAGE_BEFORE, stamp = 0;
    const char *ssid = nullptr, *title = nullptr, *heading = nullptr;
    const char *domain = nullptr, *location = nullptr;
    char bssid[13] = "";
    int follow = 0, have_bssid = 0;

    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (strcmp(a, "--follow") == 0) {
            follow = 1;
        } else if (fvc_option_anonymous(a)) {
            continue;
        } else if (!v) {
            // A last argument that isn't a valueless option ends here, known or not. Below this
            // branch v is non-null, so each argv[++i] stays within argc.
            return fvc_usage_error("alive: unknown option or missing value '%s'", a);
        } else if (strcmp(a, "--stage") == 0) {
            if (fvc_parse_u32(v, &stage) != 0 || stage > 3)
                return fvc_usage_error("alive: --stage needs 0, 1, 2 or 3, not '%s'", v);
            i++;
        } else if (strcmp(a, "--stamp") == 0) {
            if (fvc_parse_u32(v, &stamp) != 0)
                return fvc_usage_error("alive: --stamp needs a decimal number from 0 to 4294967295, "
                                       "not '%s'",
                                       v);
            i++;
        } else if (strcmp(a, "--ssid") == 0) {
            ssid = argv[++i];
        } else if (strcmp(a, "--bssid") == 0) {
            if (fvc_parse_bssid(v, bssid) != 0)
                return fvc_usage_error("alive: --bssid needs " FVC_BSSID_FORMAT ", not '%s'", v);
            // Keeps "not given" apart from the empty buffer: without the flag the check gets a
            // null BSSID.
            have_bssid = 1;
            i++;
        } else if (strcmp(a, "--title") == 0) {
            title = argv[++i];
        } else if (strcmp(a, "--heading") == 0) {
            heading = argv[++i];
        } else if (strcmp(a, "--domain") == 0) {
            domain = argv[++i];
        } else if (strcmp(a, "--location") == 0) {
            location = argv[++i];
        } else {
            return fvc_usage_error("alive: unknown option '%s'", a);
        }
    }

    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s)
        return 1;
    s->service.alive_stage = static_cast<int32_t>(stage);
    int fetched = 0;
    int r = alive_check_fetched(s->service.http, s->service.page,
                                reinterpret_cast<const uint8_t *>(ssid), ssid ? strlen(ssid) : 0,
                                have_bssid ? bssid : nullptr, stamp, static_cast<int>(stage),
                                follow, title, heading, domain, location, &fetched);
    DEZedarurDeinit(s);

    // Indexed by r + 2, so r must stay within -2 to 1: -2 gives "error", 0 gives "alive" and 1
    // gives "notice".
    static const char *const words[] = {"error", "not-alive", "alive", "notice"};
    printf("result %d\n%s\n", r, words[r + 2]);
    if (fetched) {
        char text[64];
        printf("fetch %s\n", fvc_transport_text(fetched, text));
    }
    // A notice exits like alive, since both are at least 0; negative results other than
    // ALIVE_NOT_ALIVE exit with 3.
    return r >= 0 ? FVC_EXIT_OK : (r == ALIVE_NOT_ALIVE ? FVC_EXIT_FAILURE : ALIVE_EXIT_FETCH_FAILED);
}
