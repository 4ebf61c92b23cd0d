/*
 * wispr_config.h - the WISPr gateway section of a scenario (portal.wispr,
 * with portal.kind "wispr"): where the gateway puts its Redirect message,
 * the Proxy messages before it, where the login goes, how the gateway
 * answers the login and its polls, and how it answers the logoff.
 */
#ifndef HSIM_WISPR_CONFIG_H
#define HSIM_WISPR_CONFIG_H

#include <string>
#include <vector>

namespace hsim {

/* The library's built-in originating server (FV_WISPR_ORIGIN's default),
 * which the login form must name unless the scenario says otherwise. */
inline constexpr const char *default_wispr_origin = "http://www.ferravel.net/";

/* One Proxy message, served repeat times in a row. */
struct WisprProxy {
    int message_type = 110;
    int response_code = 200;
    bool next_url = true; /* NextURL names the gateway's /wispr/proxy; else none */
    int delay = 0;        /* the Delay element, seconds */
    int repeat = 1;
    bool forever = false; /* served for ever once reached: the messages after it never come */
};

/* How the gateway answers a login it accepts. */
enum class WisprReply {
    success,                     /* 50, with LogoffURL and ReplyMessage */
    reject,                      /* 100 with ReplyMessage */
    pending,                     /* 201 with LoginResultsURL; polls: pending_polls 201s, then 50 */
    pending_forever,             /* 201 to the login and every poll */
    pending_without_results_url, /* 201 without LoginResultsURL */
    no_block,                    /* a page without a gateway block (signed on all the same) */
    redirect_to_block,           /* a 302 to the page with the 50 */
    redirect_forever,            /* pages whose meta refresh leads to another such page */
};

const char *wispr_reply_name(WisprReply reply);
const std::vector<WisprReply> &all_wispr_replies();

struct WisprConfig {
    int redirects = 0;                /* pages without a block before the one with the Redirect */
    std::vector<WisprProxy> proxies;  /* served before the Redirect, in order */
    std::string login_host;           /* host of the LoginURL; empty: the portal's */
    std::string login_scheme = "https";
    std::string origin = default_wispr_origin;
    std::string access_location = "isocc=us,cc=1,ac=408,network=ACME_Hotspot";
    std::string location_name = "ACME Hotspot, Gate 1";
    WisprReply reply = WisprReply::success;
    std::string reply_message; /* ReplyMessage of the answers; empty: none */
    int pending_polls = 0;     /* pending: the polls answered 201 before the one answered 50 */
    int poll_delay = 0;        /* Delay of each 201 */
    bool logoff_url = true;    /* the 50 names the LogoffURL */
    int logoff_code = 150;     /* ResponseCode of the LogoffReply (MessageType 130) */
};

} // namespace hsim

#endif /* HSIM_WISPR_CONFIG_H */
