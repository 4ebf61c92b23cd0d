/*
 * hostile_config.h - the hostile section of a scenario (portal.hostile):
 * how a portal misbehaves, and where. A hotspot is a stranger's network;
 * these are the answers a client must survive with a correct result, in
 * bounded time, without leaking or logging a secret.
 */
#ifndef HSIM_HOSTILE_CONFIG_H
#define HSIM_HOSTILE_CONFIG_H

#include <string>
#include <vector>

namespace hsim {

enum class HostileKind {
    none,
    redirect_loop,     /* a 302 to the next loop page, for ever */
    refresh_loop,      /* a meta refresh (after delay seconds) to the next loop page */
    script_loop,       /* a script that sets the location to the next loop page */
    frame_loop,        /* a frameset whose frame is the next loop page, itself a frameset */
    huge_page,         /* size bytes of text, the login form only after them */
    endless_body,      /* a body that never ends, sent as fast as the client reads */
    stalled_body,      /* a body promised (Content-Length) that stops after its first bytes */
    huge_headers,      /* header fields of size bytes in all before the login page */
    cut_head,          /* the connection closed in the middle of the answer's head */
    wispr_unclosed,    /* a gateway block whose messages and block never close */
    wispr_nested,      /* the Redirect message nested depth levels deep */
    wispr_huge_fields, /* a Redirect whose location fields are size bytes each */
};

const char *hostile_kind_name(HostileKind kind);
const std::vector<HostileKind> &all_hostile_kinds();

/* Where the portal misbehaves. */
enum class HostileAt {
    login,     /* its login page (where the interception leads), and the pages after it */
    after,     /* the answer to a good sign-on (which still signs the device on) */
    intercept, /* the answer to a held-up request itself */
};

const char *hostile_at_name(HostileAt at);

struct HostileConfig {
    HostileKind kind = HostileKind::none;
    HostileAt at = HostileAt::login;
    int size = 10 * 1024 * 1024; /* huge_page, huge_headers, wispr_huge_fields: bytes */
    int delay = 0;               /* refresh_loop: the delay of each refresh, seconds */
    int depth = 10000;           /* wispr_nested: levels */

    bool wispr() const
    {
        return kind == HostileKind::wispr_unclosed || kind == HostileKind::wispr_nested ||
               kind == HostileKind::wispr_huge_fields;
    }
};

} // namespace hsim

#endif /* HSIM_HOSTILE_CONFIG_H */
