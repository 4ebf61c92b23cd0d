// The gateway's messages read from tables of pages, without a server: where
// the block stands, which message is read, which fields belong to it, and
// the dumps in the debug log.
#include "tests/unit/connect/html/html_test.h"
#include "tests/unit/connect/wispr/wispr_test.h"

#include "connect/wispr/wispr.h"

#include <string.h>

namespace {

using htmltest::Page;
using wisprtest::block;
using wisprtest::describe;

using Messages = fvtest::LogWorld;

// range - the block of a page, or none.
struct Range {
    const char *begin = nullptr, *end = nullptr;
};
Range find(const Page &p)
{
    Range r;
    r.begin = wispr_find_block(p.page->data, p.page->length, &r.end);
    return r;
}

TEST_F(Messages, WhereTheBlockStands)
{
    struct Case {
        const char *page;
        const char *block; // the block's text, or none
    } cases[] = {
        // In a comment, with attributes on the opening tag (not read).
        {"<html><!-- <WISPAccessGatewayParam a=\"1\"><Redirect/></WISPAccessGatewayParam> --></html>",
         "<Redirect/></WISPAccessGatewayParam>"},
        // Names compare without regard to case; the closing tag may carry
        // white space before its ">".
        {"x<wispaccessgatewayparam>m</WISPACCESSGATEWAYPARAM >y", "m</WISPACCESSGATEWAYPARAM >"},
        // Without a closing tag the block runs to the end of the body.
        {"<WISPAccessGatewayParam><Proxy>", "<Proxy>"},
        // The first opening tag counts; a later block is not looked at.
        {"<WISPAccessGatewayParam>1</WISPAccessGatewayParam><WISPAccessGatewayParam>2",
         "1</WISPAccessGatewayParam>"},
        // No opening tag: the name in an attribute or a closing tag is none.
        {"<p title=\"WISPAccessGatewayParam\"></WISPAccessGatewayParam>", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        Page p(c.page);
        Range r = find(p);
        if (!c.block) {
            EXPECT_EQ(r.begin, nullptr);
            continue;
        }
        ASSERT_NE(r.begin, nullptr);
        EXPECT_EQ(std::string(r.begin, r.end), c.block);
    }
    EXPECT_EQ(wispr_find_block(nullptr, 0, nullptr), nullptr);
}

TEST_F(Messages, RedirectFields)
{
    struct Case {
        const char *messages;
        const char *want; // describe(), or none for -1
    } cases[] = {
        // Every field; the LoginURL's entity is decoded.
        {"<Redirect><AccessProcedure>1.0</AccessProcedure>"
         "<AccessLocation>isocc=us,cc=1,ac=408,network=ACME</AccessLocation>"
         "<LocationName>ACME, Gate 1</LocationName>"
         "<LoginURL>https://gw.test/login?zone=a&amp;lang=en</LoginURL>"
         "<AbortLoginURL>http://gw.test/abort</AbortLoginURL>"
         "<MessageType>100</MessageType><ResponseCode>0</ResponseCode></Redirect>",
         "procedure=\"1.0\" location=\"isocc=us,cc=1,ac=408,network=ACME\" name=\"ACME, Gate 1\" "
         "login=\"https://gw.test/login?zone=a&lang=en\" abort=\"http://gw.test/abort\" type=100 code=0"},
        // Missing fields: texts none, numbers 0, and the message still found.
        {"<Redirect><LoginURL>https://gw.test/</LoginURL></Redirect>",
         "procedure=- location=- name=- login=\"https://gw.test/\" abort=- type=0 code=0"},
        {"<redirect/>", "procedure=- location=- name=- login=- abort=- type=0 code=0"},
        // A field after the message's closing tag, inside the block, is
        // read as its own.
        {"<Redirect><MessageType>100</MessageType></Redirect><LoginURL>https://later/</LoginURL>",
         "procedure=- location=- name=- login=\"https://later/\" abort=- type=100 code=0"},
        // Fields before the message are not.
        {"<LoginURL>https://before/</LoginURL><Redirect></Redirect>",
         "procedure=- location=- name=- login=- abort=- type=0 code=0"},
        // Tags and fields by prefix and without regard to case.
        {"<REDIRECTION><loginurl>https://gw/</loginurl><messagetype>100</messagetype></REDIRECTION>",
         "procedure=- location=- name=- login=\"https://gw/\" abort=- type=100 code=0"},
        // No Redirect message.
        {"<Proxy><MessageType>110</MessageType></Proxy>", nullptr},
        {"<AuthenticationReply><LoginURL>https://gw/</LoginURL></AuthenticationReply>", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messages);
        Page p(block(c.messages));
        Range r = find(p);
        ASSERT_NE(r.begin, nullptr);
        // An untouched record keeps what it held.
        wispr_redirect redirect = {};
        redirect.message_type = 77;
        int got = wispr_parse_redirect(r.begin, r.end, &redirect);
        if (!c.want) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(redirect.message_type, 77u);
        } else {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(describe(redirect), c.want);
        }
        wispr_redirect_clear(&redirect);
    }
    // A field past the block's end is not read.
    Page p(block("<Redirect></Redirect>") + "<LoginURL>https://outside/</LoginURL>");
    Range r = find(p);
    wispr_redirect redirect = {};
    ASSERT_EQ(wispr_parse_redirect(r.begin, r.end, &redirect), 0);
    EXPECT_EQ(redirect.login_url, nullptr);
    EXPECT_EQ(wispr_parse_redirect(r.begin, r.end, nullptr), -1);
}

TEST_F(Messages, AuthenticationReplyFields)
{
    struct Case {
        const char *messages;
        const char *want;
    } cases[] = {
        {"<AuthenticationReply><MessageType>120</MessageType><ResponseCode>50</ResponseCode>"
         "<ReplyMessage>Welcome &amp; enjoy</ReplyMessage><LogoffURL>http://gw/logoff</LogoffURL>"
         "</AuthenticationReply>",
         "type=120 code=50 message=\"Welcome & enjoy\" results=- logoff=\"http://gw/logoff\" delay=0"},
        {"<AuthenticationPollReply><MessageType>140</MessageType><ResponseCode>201</ResponseCode>"
         "<LoginResultsURL>http://gw/results?t=1</LoginResultsURL><Delay>5</Delay>"
         "</AuthenticationPollReply>",
         "type=140 code=201 message=- results=\"http://gw/results?t=1\" logoff=- delay=5"},
        // Both messages: the AuthenticationReply is read, wherever it
        // stands, and its fields from its own tag on.
        {"<AuthenticationPollReply><ResponseCode>201</ResponseCode></AuthenticationPollReply>"
         "<AuthenticationReply><ResponseCode>50</ResponseCode></AuthenticationReply>",
         "type=0 code=50 message=- results=- logoff=- delay=0"},
        {"<AuthenticationReply><MessageType>120</MessageType></AuthenticationReply>"
         "<AuthenticationPollReply><ResponseCode>100</ResponseCode></AuthenticationPollReply>",
         "type=120 code=100 message=- results=- logoff=- delay=0"},
        // Numbers as strtoul reads them; none gives 0.
        {"<AuthenticationReply><ResponseCode> 201 </ResponseCode><Delay>abc</Delay></AuthenticationReply>",
         "type=0 code=201 message=- results=- logoff=- delay=0"},
        {"<AuthenticationReply><Delay>99999999999</Delay></AuthenticationReply>",
         "type=0 code=0 message=- results=- logoff=- delay=4294967295"},
        // The first of repeated elements counts.
        {"<AuthenticationReply><ReplyMessage>one</ReplyMessage><ReplyMessage>two</ReplyMessage>"
         "</AuthenticationReply>",
         "type=0 code=0 message=\"one\" results=- logoff=- delay=0"},
        {"<Redirect><ResponseCode>50</ResponseCode></Redirect>", nullptr},
        {"<LogoffReply><ResponseCode>150</ResponseCode></LogoffReply>", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messages);
        Page p(block(c.messages));
        Range r = find(p);
        wispr_auth_reply reply = {};
        reply.delay = 77;
        int got = wispr_parse_auth_reply(r.begin, r.end, &reply);
        if (!c.want) {
            EXPECT_EQ(got, -1);
            EXPECT_EQ(reply.delay, 77u);
        } else {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(describe(reply), c.want);
        }
        wispr_auth_reply_clear(&reply);
    }
    EXPECT_EQ(wispr_parse_auth_reply("<AuthenticationReply>", nullptr, nullptr), -1);
}

TEST_F(Messages, ProxyAndLogoffReply)
{
    struct Case {
        const char *messages;
        const char *proxy;  // describe(), or none for -1
        const char *logoff; // describe(), or none for -1
    } cases[] = {
        {"<Proxy><MessageType>110</MessageType><ResponseCode>200</ResponseCode>"
         "<NextURL>http://gw/next?a=1&amp;b=2</NextURL><Delay>2</Delay></Proxy>",
         "type=110 code=200 next=\"http://gw/next?a=1&b=2\" delay=2", nullptr},
        {"<Proxy><MessageType>110</MessageType><ResponseCode>200</ResponseCode></Proxy>",
         "type=110 code=200 next=- delay=0", nullptr},
        {"<LogoffReply><MessageType>130</MessageType><ResponseCode>150</ResponseCode></LogoffReply>",
         nullptr, "type=130 code=150"},
        {"<LogoffReply></LogoffReply>", nullptr, "type=0 code=0"},
        {"<Redirect></Redirect>", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.messages);
        Page p(block(c.messages));
        Range r = find(p);
        wispr_proxy proxy = {};
        EXPECT_EQ(wispr_parse_proxy(r.begin, r.end, &proxy), c.proxy ? 0 : -1);
        if (c.proxy) {
            EXPECT_EQ(describe(proxy), c.proxy);
        }
        wispr_proxy_clear(&proxy);
        wispr_logoff_reply logoff = {};
        EXPECT_EQ(wispr_parse_logoff_reply(r.begin, r.end, &logoff), c.logoff ? 0 : -1);
        if (c.logoff) {
            EXPECT_EQ(describe(logoff), c.logoff);
        }
    }
    wispr_proxy_clear(nullptr);
    wispr_redirect_clear(nullptr);
    wispr_auth_reply_clear(nullptr);
}

// Each message's dump, an absent text shown as "(null)". Every message
// reads its fields up to the block's end, so the Redirect takes the
// reply's ResponseCode and the reply the Proxy's MessageType.
TEST_F(Messages, Dumps)
{
    Page p(block("<Redirect><LocationName>Gate 1</LocationName><LoginURL>https://gw/l</LoginURL>"
                 "<MessageType>100</MessageType></Redirect>"
                 "<AuthenticationReply><ResponseCode>201</ResponseCode><Delay>3</Delay>"
                 "<LoginResultsURL>http://gw/r</LoginResultsURL></AuthenticationReply>"
                 "<Proxy><MessageType>110</MessageType><ResponseCode>200</ResponseCode></Proxy>"
                 "<LogoffReply><MessageType>130</MessageType><ResponseCode>150</ResponseCode></LogoffReply>"));
    Range r = find(p);
    wispr_redirect redirect = {};
    wispr_auth_reply reply = {};
    wispr_proxy proxy = {};
    wispr_logoff_reply logoff = {};
    new_log();
    ASSERT_EQ(wispr_parse_redirect(r.begin, r.end, &redirect), 0);
    EXPECT_EQ(new_log(), "Redirect Information:\n"
                         "    Access Procedure:   (null)\n"
                         "    Access Location:    (null)\n"
                         "    Location Name:      Gate 1\n"
                         "    Login URL:          https://gw/l\n"
                         "    Abort Login URL:    (null)\n"
                         "    Message Type:       100\n"
                         "    Response Code:      201\n");
    ASSERT_EQ(wispr_parse_auth_reply(r.begin, r.end, &reply), 0);
    EXPECT_EQ(new_log(), "Authentication Reply Information:\n"
                         "    Message Type:       110\n"
                         "    Response Code:      201\n"
                         "    Reply Message:      (null)\n"
                         "    Logoff URL:         (null)\n"
                         "    Login Results URL:  http://gw/r\n"
                         "    Delay:              3\n");
    ASSERT_EQ(wispr_parse_proxy(r.begin, r.end, &proxy), 0);
    EXPECT_EQ(new_log(), "Proxy Information:\n"
                         "    Message Type:       110\n"
                         "    Response Code:      200\n"
                         "    Next URL:           (null)\n"
                         "    Delay:              0\n");
    ASSERT_EQ(wispr_parse_logoff_reply(r.begin, r.end, &logoff), 0);
    EXPECT_EQ(new_log(), "Logoff Reply Information:\n"
                         "    Message Type:       130\n"
                         "    Response Code:      150\n");
    wispr_redirect_clear(&redirect);
    wispr_auth_reply_clear(&reply);
    wispr_proxy_clear(&proxy);
}

// A text that cannot be allocated stays none, as if it were absent; the
// message is still found.
TEST_F(Messages, AllocationFailuresLeaveFieldsNone)
{
    Page p(block("<Redirect><AccessProcedure>1.0</AccessProcedure><LoginURL>https://gw/</LoginURL>"
                 "<MessageType>100</MessageType></Redirect>"));
    Range r = find(p);
    for (long n = 1; n < 40; n++) {
        wispr_redirect redirect = {};
        fv_alloc_fail_after(n);
        int got = wispr_parse_redirect(r.begin, r.end, &redirect);
        long made = fv_alloc_fail_after(0);
        EXPECT_EQ(got, 0);
        EXPECT_EQ(wisprtest::text(redirect.login_url) == "-" ||
                      wisprtest::text(redirect.login_url) == "\"https://gw/\"",
                  true);
        EXPECT_TRUE(redirect.message_type == 0 || redirect.message_type == 100);
        wispr_redirect_clear(&redirect);
        if (made < n)
            break;
    }
}

} // namespace
