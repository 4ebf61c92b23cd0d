// The alive verdict from a table: the page as a fetch left it and the
// request that was made, no server.
#include "tests/support/testutil.h"

#include "connect/http/http.h"
#include "connect/login/login.h"
#include "platform/system/system.h"

#include <string.h>
#include <string>

namespace {

using AliveVerdict = fvtest::LogWorld;

const char *kUrl = "http://alive.fv.test/alive?id=00a3&s=&b=&q=0&a=1";

TEST_F(AliveVerdict, FromThePageAndTheRequest)
{
    struct Case {
        const char *what;
        int fetched;
        const char *final_url; // none: the page has none
        std::string body;
        unsigned id;
        int verdict;
        const char *logged; // the one line, or "" for none
    } cases[] = {
        // The answer of the service itself.
        {"notice", 0, kUrl, "<alive id=\"00a3\" notify=\"1\"/>", 0x00a3, ALIVE_NOTICE, ""},
        {"alive", 0, kUrl, "<alive id=\"00a3\"/>", 0x00a3, ALIVE_OK, ""},
        {"notify 01", 0, kUrl, "<alive id='a3' notify='01'>", 0x00a3, ALIVE_NOTICE, ""},
        {"notify 2", 0, kUrl, "<alive id=a3 notify=2>", 0x00a3, ALIVE_OK, ""},
        {"identity counts as id", 0, kUrl, "<alive identity=\"0x00a3\">", 0x00a3, ALIVE_OK, ""},
        {"the last id counts", 0, kUrl, "<alive id=\"1\" ID=\"a3\">", 0x00a3, ALIVE_OK, ""},
        {"leading blanks", 0, kUrl, "<alive id=\"  a3\">", 0x00a3, ALIVE_OK, ""},
        // Whatever else answered.
        {"another id", 0, kUrl, "<alive id=\"00a3\" notify=\"1\"/>", 0x00a4, ALIVE_NOT_ALIVE,
         "Mismatched ID code returned: 00a3, expected 00a4\n"},
        {"no id", 0, kUrl, "<alive notify=\"1\">", 0x0001, ALIVE_NOT_ALIVE,
         "Mismatched ID code returned: 0000, expected 0001\n"},
        {"portal page", 0, kUrl, "<html><title>Log in</title></html>", 0x00a3, ALIVE_NOT_ALIVE,
         "Not an alive tag\n"},
        {"tag without its blank", 0, kUrl, "<alive>", 0x00a3, ALIVE_NOT_ALIVE,
         "Not an alive tag\n"},
        {"empty", 0, kUrl, "", 0x00a3, ALIVE_NOT_ALIVE, "Not an alive tag\n"},
        {"redirected", 0, "http://portal.test/login", "<alive id=\"00a3\">", 0x00a3,
         ALIVE_NOT_ALIVE, "Apparently redirected to http://portal.test/login\n"},
        {"no final url", 0, nullptr, "<alive id=\"00a3\">", 0x00a3, ALIVE_NOT_ALIVE,
         "Apparently redirected to \n"},
        {"time-out", 12002, nullptr, "", 0x00a3, ALIVE_FETCH_FAILED,
         "Fetch failed: 12002 / code 12002\n"},
        {"no memory", -1, kUrl, "<alive id=\"00a3\">", 0x00a3, ALIVE_FETCH_FAILED,
         "Fetch failed: -1 / code -1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The page as the request layer leaves it: exactly its body, then
        // the NUL, so that a look past the end shows under the sanitizer.
        http_page *page = http_page_new(static_cast<uint32_t>(c.body.size() + 1));
        ASSERT_NE(page, nullptr);
        memcpy(page->data, c.body.data(), c.body.size());
        page->length = static_cast<uint32_t>(c.body.size());
        page->url = c.final_url ? fv_strdup(c.final_url) : nullptr;
        new_log();
        EXPECT_EQ(alive_verdict(c.fetched, page, kUrl, c.id), c.verdict);
        EXPECT_EQ(new_log(), c.logged);
        http_page_free(page);
    }
}

} // namespace
