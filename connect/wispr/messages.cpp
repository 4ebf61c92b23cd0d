// The gateway's messages: the WISPAccessGatewayParam block of a page and
// the Redirect, authentication reply, Proxy and LogoffReply messages in it,
// each with its dump in the debug log.
#include "connect/wispr/wispr.h"

#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <string.h>

// Finds the gateway's block in a fetched page and turns the message in it into a flat record.
// wispr_find_block yields the two bounds that the parsers take; each parser looks for its own
// opening tag and returns -1 without it, which lets a caller try one message after another on the
// same block, as discover does with Redirect and then Proxy. Texts belong to the record until its
// clear function frees them, or until the caller moves a pointer out and nulls the field. No state
// is kept between calls.
#define GATEWAY_TAG "WISPAccessGatewayParam"

const char *wispr_shown(const char *text)
{
    // A null pointer for %s is undefined behaviour, so the dumps pass optional texts through here.
    // The result is the argument itself or a literal and must not be freed.
    return text ? text : "(null)";
}

const char *wispr_find_block(const char *body, uint32_t length, const char **block_end)
{
    // On both null returns *block_end stays as it was, so test the result before using the end.
    if (!body)
        return nullptr;
    const char *end = body + length;
    const char *start = xml_find_tag(body, end, GATEWAY_TAG, nullptr);
    if (!start)
        return nullptr;
    // The search begins after the opening tag, so a stray closing tag earlier in the page is not
    // taken.
    const char *close = xml_find_end_tag(start, end, GATEWAY_TAG);
    // The closing tag is matched against the NUL-terminated body, so it
    // cannot reach past end; the check keeps that so for any caller.
    if (block_end)
        *block_end = close && close <= end ? close : end;
    return start;
}

void wispr_redirect_clear(wispr_redirect *redirect)
{
    if (!redirect)
        return;
    fv_free(redirect->access_procedure);
    fv_free(redirect->access_location);
    fv_free(redirect->location_name);
    fv_free(redirect->login_url);
    fv_free(redirect->abort_login_url);
    // Zeroing drops the freed pointers, so a later clear of the same record does not free them
    // twice.
    memset(redirect, 0, sizeof(*redirect));
}

void wispr_auth_reply_clear(wispr_auth_reply *reply)
{
    if (!reply)
        return;
    fv_free(reply->reply_message);
    fv_free(reply->login_results_url);
    fv_free(reply->logoff_url);
    memset(reply, 0, sizeof(*reply));
}

void wispr_proxy_clear(wispr_proxy *proxy)
{
    if (!proxy)
        return;
    fv_free(proxy->next_url);
    // follow_proxy nulls next_url after taking it, which keeps the text it took out of this
    // release.
    memset(proxy, 0, sizeof(*proxy));
}

int wispr_parse_redirect(const char *begin, const char *end, wispr_redirect *redirect)
{
    if (!redirect)
        return -1;
    const char *from = xml_find_tag(begin, end, "Redirect", nullptr);
    if (!from)
        return -1;
    // Earlier pointers are overwritten, not freed. discover stops at the first success, so a
    // sign-on fills its record once.
    memset(redirect, 0, sizeof(*redirect));
    redirect->abort_login_url = xml_extract_value(from, end, "AbortLoginURL");
    redirect->access_location = xml_extract_value(from, end, "AccessLocation");
    redirect->access_procedure = xml_extract_value(from, end, "AccessProcedure");
    redirect->location_name = xml_extract_value(from, end, "LocationName");
    redirect->login_url = xml_extract_value(from, end, "LoginURL");
    redirect->message_type = xml_extract_uint(from, end, "MessageType");
    redirect->response_code = xml_extract_uint(from, end, "ResponseCode");
    eprintf("Redirect Information:\n"
            "    Access Procedure:   %s\n"
            "    Access Location:    %s\n"
            "    Location Name:      %s\n"
            "    Login URL:          %s\n"
            "    Abort Login URL:    %s\n"
            "    Message Type:       %u\n"
            "    Response Code:      %u\n",
            wispr_shown(redirect->access_procedure), wispr_shown(redirect->access_location),
            wispr_shown(redirect->location_name), wispr_shown(redirect->login_url),
            wispr_shown(redirect->abort_login_url), redirect->message_type, redirect->response_code);
    return 0;
}

int wispr_parse_auth_reply(const char *begin, const char *end, wispr_auth_reply *reply)
{
    if (!reply)
        return -1;
    const char *from = xml_find_tag(begin, end, "AuthenticationReply", nullptr);
    // The poll form needs its own lookup: AuthenticationReply is not a prefix of
    // AuthenticationPollReply.
    if (!from)
        from = xml_find_tag(begin, end, "AuthenticationPollReply", nullptr);
    if (!from)
        return -1;
    // read_reply clears the record after each successful poll fetch, so no texts are lost here.
    memset(reply, 0, sizeof(*reply));
    reply->message_type = xml_extract_uint(from, end, "MessageType");
    // An absent code reads as 0, which read_reply turns into -1.
    reply->response_code = xml_extract_uint(from, end, "ResponseCode");
    reply->reply_message = xml_extract_value(from, end, "ReplyMessage");
    reply->logoff_url = xml_extract_value(from, end, "LogoffURL");
    reply->login_results_url = xml_extract_value(from, end, "LoginResultsURL");
    // Stored as sent; gateway_wait applies the cap, so 300 stays 300 here and is waited as 60.
    reply->delay = xml_extract_uint(from, end, "Delay");
    eprintf("Authentication Reply Information:\n"
            "    Message Type:       %u\n"
            "    Response Code:      %u\n"
            "    Reply Message:      %s\n"
            "    Logoff URL:         %s\n"
            "    Login Results URL:  %s\n"
            "    Delay:              %u\n",
            reply->message_type, reply->response_code, wispr_shown(reply->reply_message),
            wispr_shown(reply->logoff_url), wispr_shown(reply->login_results_url), reply->delay);
    return 0;
}

int wispr_parse_proxy(const char *begin, const char *end, wispr_proxy *proxy)
{
    if (!proxy)
        return -1;
    // discover gets here only when the block has no Redirect tag, so a block with both counts as a
    // Redirect.
    const char *from = xml_find_tag(begin, end, "Proxy", nullptr);
    if (!from)
        return -1;
    memset(proxy, 0, sizeof(*proxy));
    proxy->message_type = xml_extract_uint(from, end, "MessageType");
    proxy->response_code = xml_extract_uint(from, end, "ResponseCode");
    proxy->next_url = xml_extract_value(from, end, "NextURL");
    proxy->delay = xml_extract_uint(from, end, "Delay");
    eprintf("Proxy Information:\n"
            "    Message Type:       %u\n"
            "    Response Code:      %u\n"
            "    Next URL:           %s\n"
            "    Delay:              %u\n",
            proxy->message_type, proxy->response_code, wispr_shown(proxy->next_url), proxy->delay);
    return 0;
}

int wispr_parse_logoff_reply(const char *begin, const char *end, wispr_logoff_reply *reply)
{
    if (!reply)
        return -1;
    const char *from = xml_find_tag(begin, end, "LogoffReply", nullptr);
    if (!from)
        return -1;
    // Both fields are assigned and neither is a text, so no zero-fill is needed first.
    reply->message_type = xml_extract_uint(from, end, "MessageType");
    reply->response_code = xml_extract_uint(from, end, "ResponseCode");
    eprintf("Logoff Reply Information:\n"
            "    Message Type:       %u\n"
            "    Response Code:      %u\n",
            reply->message_type, reply->response_code);
    return 0;
}
