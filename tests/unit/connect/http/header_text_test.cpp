// The header block of a request, from tables: its lines, the Content-Type
// rule of a GET, and the limits of a line and of the block.
#include "tests/support/testutil.h"

#include "connect/http/http.h"

#include <string>
#include <vector>

namespace {

std::string block(const char *first, const std::vector<http_header> &h, int skip)
{
    char out[HTTP_HEADER_TEXT_SIZE];
    http_header_list list = {static_cast<uint32_t>(h.size()), h.data()};
    size_t n = http_header_text(out, first, h.empty() ? nullptr : &list, skip);
    EXPECT_EQ(n, strlen(out));
    return out;
}

TEST(HeaderText, LinesInOrder)
{
    struct Case {
        const char *first;
        std::vector<http_header> headers;
        int skip;
        const char *text;
    } cases[] = {
        // Nothing at all, a fixed line alone.
        {nullptr, {}, 1, ""},
        {"Connection: Close\r\n", {}, 1, "Connection: Close\r\n"},
        // The caller's order; an empty value keeps its line.
        {nullptr, {{"B", "2"}, {"A", "1"}, {"E", ""}}, 1, "B: 2\r\nA: 1\r\nE: \r\n"},
        // A GET drops Content-Type in any case, and only that name.
        {"Connection: Close\r\n",
         {{"content-TYPE", "x"}, {"X", "y"}, {"Content-Type", "z"}, {"Content-Typ", "w"},
          {"Content-Types", "v"}},
         1,
         "Connection: Close\r\nX: y\r\nContent-Typ: w\r\nContent-Types: v\r\n"},
        // A POST keeps it, after its Accept line.
        {"Accept: */*\r\n", {{"Content-Type", "t"}, {"X-FV-FVNET", "YES"}}, 0,
         "Accept: */*\r\nContent-Type: t\r\nX-FV-FVNET: YES\r\n"},
        // Missing texts count as empty.
        {nullptr, {{nullptr, "v"}, {"N", nullptr}}, 1, ": v\r\nN: \r\n"},
        // A line break in a name or value would start a header of its own:
        // that header is not sent.
        {nullptr,
         {{"X-FV-DOMAIN", "portal.test\r\nSet-Cookie: x=1"}, {"A", "1"}, {"B\nC", "2"},
          {"D", "tail\r"}},
         1, "A: 1\r\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(block(c.first, c.headers, c.skip), c.text);
}

TEST(HeaderText, LineAndBlockLimits)
{
    // A line is cut to 127 characters, its line end with it; the next line
    // follows straight on.
    std::string v122(122, 'v'), v119(119, 'v');
    EXPECT_EQ(block(nullptr, {{"X", v122.c_str()}, {"Y", "1"}}, 1),
              "X: " + v122 + "\r\nY: 1\r\n"); // 127 exactly: whole
    EXPECT_EQ(block(nullptr, {{"X", (v122 + "v").c_str()}, {"Y", "1"}}, 1),
              "X: " + v122 + "v\r" + "Y: 1\r\n");
    EXPECT_EQ(block(nullptr, {{"X-Long", std::string(300, 'v').c_str()}, {"Y", "1"}}, 1),
              "X-Long: " + v119 + "Y: 1\r\n");

    // The block stops at 255 characters, inside a line if need be.
    std::string v40(40, 'w');
    std::vector<http_header> six;
    const char *names[] = {"X-1", "X-2", "X-3", "X-4", "X-5", "X-6"};
    for (const char *n : names)
        six.push_back({n, v40.c_str()});
    std::string want;
    for (int i = 1; i <= 5; i++)
        want += "X-" + std::to_string(i) + ": " + v40 + "\r\n";
    want += "X-6: " + std::string(15, 'w');
    std::string got = block(nullptr, six, 1);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got, want);
    // The fixed line counts too.
    got = block("Connection: Close\r\n", six, 1);
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got.substr(0, 19), "Connection: Close\r\n");
}

} // namespace
