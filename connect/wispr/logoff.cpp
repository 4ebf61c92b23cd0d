// The WISPr logoff: the LogoffURL a sign-on left, and the gateway's
// LogoffReply.
#include "connect/wispr/wispr.h"

#include "connect/http/http.h"
#include "connect/log/log.h"

// Runs one fetch through the caller's page, then checks block, LogoffReply tag, message type and
// response code in that order, leaving with -1 and its own log line at the first that does not
// hold.
int wispr_logoff(http_handle *handle, http_page *page, const char *logoff_url)
{
    // Holds two numbers and no texts, so no return path has anything to release.
    wispr_logoff_reply reply = {};

    if (!handle || !page || !logoff_url ||
        http_get(handle, logoff_url, page, 1, 0, 0, nullptr) != 0) {
        eprintf("Failed to fetch wispr logoff URL\n");
        return -1;
    }
    const char *end = nullptr;
    const char *block = wispr_find_block(page->data, page->length, &end);
    if (!block) {
        eprintf("No WISPr tag found in logoff response\n");
        return -1;
    }
    // The message type is looked at only after the parser returned 0.
    if (wispr_parse_logoff_reply(block, end, &reply) != 0 ||
        reply.message_type != WISPR_MT_LOGOFF_NOTIFICATION) {
        eprintf("Failed to extract LogoffReply\n");
        return -1;
    }
    if (reply.response_code != WISPR_RC_LOGOFF_SUCCEEDED) {
        eprintf("WISPr logoff failed\n");
        return -1;
    }
    eprintf("WISPr logoff succeeded\n");
    return 0;
}
