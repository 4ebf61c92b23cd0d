// Real gateway messages: every page of the shared corpus that carries a
// gateway block reads into the fields that its expected file lists (made
// by another XML reader), and a page without a block reads as none.
#include "tests/unit/connect/html/html_test.h"
#include "tests/unit/connect/wispr/wispr_test.h"

#include "connect/wispr/wispr.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdlib.h>

namespace {

using htmltest::Page;
using nlohmann::json;

using Corpus = fvtest::World;

// expected_text - the field as the other reader gives it: the first of
// repeated elements, or none when absent.
std::optional<std::string> expected_text(const json &fields, const char *name)
{
    if (!fields.contains(name))
        return std::nullopt;
    const json &v = fields[name];
    return v.is_array() ? v[0].get<std::string>() : v.get<std::string>();
}

// expected_number - the field read as a 32-bit strtoul reads its text.
uint32_t expected_number(const json &fields, const char *name)
{
    std::optional<std::string> t = expected_text(fields, name);
    if (!t)
        return 0;
    // No corpus number is signed or overlong; digits after white space.
    unsigned long long n = strtoull(t->c_str(), nullptr, 10);
    return n > 0xffffffffull ? 0xffffffffu : static_cast<uint32_t>(n);
}

std::string shown(const std::optional<std::string> &t)
{
    return wisprtest::text(t ? t->c_str() : nullptr);
}

// check_message - the message as our readers make it, against the fields
// the other reader saw.
void check_message(const char *begin, const char *end, const std::string &message, const json &f)
{
    SCOPED_TRACE(message);
    if (message == "Redirect") {
        wispr_redirect r = {};
        ASSERT_EQ(wispr_parse_redirect(begin, end, &r), 0);
        EXPECT_EQ(wisprtest::describe(r),
                  "procedure=" + shown(expected_text(f, "AccessProcedure")) +
                      " location=" + shown(expected_text(f, "AccessLocation")) +
                      " name=" + shown(expected_text(f, "LocationName")) +
                      " login=" + shown(expected_text(f, "LoginURL")) +
                      " abort=" + shown(expected_text(f, "AbortLoginURL")) +
                      " type=" + std::to_string(expected_number(f, "MessageType")) +
                      " code=" + std::to_string(expected_number(f, "ResponseCode")));
        wispr_redirect_clear(&r);
    } else if (message == "AuthenticationReply" || message == "AuthenticationPollReply") {
        wispr_auth_reply r = {};
        ASSERT_EQ(wispr_parse_auth_reply(begin, end, &r), 0);
        EXPECT_EQ(wisprtest::describe(r),
                  "type=" + std::to_string(expected_number(f, "MessageType")) +
                      " code=" + std::to_string(expected_number(f, "ResponseCode")) +
                      " message=" + shown(expected_text(f, "ReplyMessage")) +
                      " results=" + shown(expected_text(f, "LoginResultsURL")) +
                      " logoff=" + shown(expected_text(f, "LogoffURL")) +
                      " delay=" + std::to_string(expected_number(f, "Delay")));
        wispr_auth_reply_clear(&r);
    } else if (message == "LogoffReply") {
        wispr_logoff_reply r = {};
        ASSERT_EQ(wispr_parse_logoff_reply(begin, end, &r), 0);
        EXPECT_EQ(wisprtest::describe(r),
                  "type=" + std::to_string(expected_number(f, "MessageType")) +
                      " code=" + std::to_string(expected_number(f, "ResponseCode")));
    } else {
        ADD_FAILURE() << "a message the expected file names but the client does not read";
    }
}

void check_folder(const std::string &folder, int *blocks)
{
    const std::string dir = fvtest::shared_path("corpus/" + folder);
    const json expected = json::parse(fvtest::read_file(dir + "/expected.json"));
    ASSERT_FALSE(expected.empty());
    for (const json &page : expected) {
        const std::string file = page["file"].get<std::string>();
        SCOPED_TRACE(folder + "/" + file);
        const std::string text = fvtest::read_file(dir + "/" + file);
        ASSERT_FALSE(text.empty());
        Page p(text);
        const char *end = nullptr;
        const char *begin = wispr_find_block(p.page->data, p.page->length, &end);
        const json &wispr = page["wispr"];
        if (wispr.is_null()) {
            EXPECT_EQ(begin, nullptr);
            continue;
        }
        ASSERT_NE(begin, nullptr);
        ++*blocks;
        for (const json &m : wispr["messages"])
            check_message(begin, end, m["message"].get<std::string>(), m["fields"]);
    }
}

TEST_F(Corpus, GatewayBlocksReadAsTheExpectedFilesList)
{
    FV_REQUIRE_CORPUS();
    int blocks = 0;
    check_folder("wispr", &blocks);
    check_folder("portals", &blocks);
    // 11 gateway messages and the two portal pages that carry a block.
    EXPECT_EQ(blocks, 13);
}

} // namespace
