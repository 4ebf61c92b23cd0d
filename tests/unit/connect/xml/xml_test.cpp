// The XML element helpers: tag scans with prefix names and quotes, values
// and numbers, attributes, sibling walks, the entity codec, argument checks
// and allocation failures.
#include "tests/support/testutil.h"

#include "connect/xml/xml.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

using Xml = fvtest::LogWorld;
using fvtest::first_success;
using fvtest::owned;

// The rest of text from pos, or "(none)" for no position, for readable
// mismatches.
std::string rest(const char *text, const char *pos)
{
    if (!pos)
        return "(none)";
    return std::string(pos, strlen(text) - static_cast<size_t>(pos - text));
}

TEST_F(Xml, FindTag)
{
    struct Case {
        const char *text, *name, *rest; // rest after the tag; "(none)" for none
        int empty;
    } cases[] = {
        // Names: case ignored, compared as prefixes; closing tags never match.
        {"<MessageType>120</MessageType>", "messagetype", "120</MessageType>", 0},
        {"<ProxyServer a=\"1\">x", "Proxy", "x", 0},
        {"<LoginURL>u", "Login", "u", 0},
        {"</a>x<a>y", "a", "y", 0},
        {"<b><a k>z", "a", "z", 0},
        {"<Prox>y", "Proxy", "(none)", 0},
        // Quotes of either kind hide '>' and "/>".
        {"<a href=\"x>y\" t='/>'>rest", "a", "rest", 0},
        {"<a t='\"'>r", "a", "r", 0},
        // Empty elements.
        {"<Delay/>x", "Delay", "x", 1},
        {"<Delay t=\"1\" />x", "Delay", "x", 1},
        {"<a/ >x", "a", "x", 0},
        // Never closed: no tag.
        {"<a href=\"x\"", "a", "(none)", 0},
        {"<a href=\"x>", "a", "(none)", 0},
        {"<a/", "a", "(none)", 0},
        {"", "a", "(none)", 0},
    };
    for (const auto &c : cases) {
        int empty = 7;
        const char *pos = xml_find_tag(c.text, c.text + strlen(c.text), c.name, &empty);
        EXPECT_EQ(rest(c.text, pos), c.rest) << c.text << " / " << c.name;
        EXPECT_EQ(empty, c.empty) << c.text << " / " << c.name;
    }
    const char *text = "<a>";
    EXPECT_EQ(xml_find_tag(text, text + 3, "a", nullptr), text + 3);
}

TEST_F(Xml, FindEndTag)
{
    struct Case {
        const char *text, *name, *rest;
    } cases[] = {
        {"x</LoginURL>y", "LoginURL", "y"},
        {"x</loginurl>y", "LoginURL", "y"},
        // Whitespace before '>'; a longer name also closes (prefix).
        {"x</LoginURL \t\r\n\v\f>y", "LoginURL", "y"},
        {"x</LoginURLs>y", "LoginURL", "y"},
        {"x</LoginURL-v2.x:y_z\xc3\xa9 >y", "LoginURL", "y"},
        {"x</LoginURLs s>y", "LoginURL", "(none)"},
        // A candidate that fails after the name is dropped, the scan goes on.
        {"</a x></a>y", "a", "y"},
        {"</a</a>y", "a", "y"},
        {"< /a>y", "a", "(none)"},
        {"<a>y", "a", "(none)"},
        {"</a", "a", "(none)"},
        {"</a ", "a", "(none)"},
    };
    for (const auto &c : cases) {
        const char *pos = xml_find_end_tag(c.text, c.text + strlen(c.text), c.name);
        EXPECT_EQ(rest(c.text, pos), c.rest) << c.text << " / " << c.name;
    }
}

// Only the start of a tag must lie in the range: names are read on past its
// end up to the text's NUL, never beyond.
TEST_F(Xml, RangeEnd)
{
    const char *text = "<v>1</v>tail";
    // The closing tag starts before end and finishes after it.
    EXPECT_EQ(xml_find_end_tag(text, text + 5, "v"), text + 8);
    EXPECT_EQ(xml_find_end_tag(text, text + 4, "v"), nullptr);
    // The opening tag's name runs past end: the tag cannot close inside.
    EXPECT_EQ(xml_find_tag(text, text + 2, "v", nullptr), nullptr);
    // "/>" must close inside the range.
    const char *empty = "<v/>";
    EXPECT_EQ(xml_find_tag(empty, empty + 3, "v", nullptr), nullptr);
    // A range that begins at its end finds nothing.
    EXPECT_EQ(xml_find_tag(text, text, "v", nullptr), nullptr);
    EXPECT_EQ(owned(xml_extract_value(text, text, "v")), "(none)");
    // The value needs its closing tag's '<' inside the range.
    EXPECT_EQ(owned(xml_extract_value(text, text + 5, "v")), "1");
    EXPECT_EQ(owned(xml_extract_value(text, text + 4, "v")), "(none)");
    // A name that is longer than the text stops at the NUL.
    const char *shortest = "<";
    EXPECT_EQ(xml_find_tag(shortest, shortest + 1, "MessageType", nullptr), nullptr);
    EXPECT_EQ(xml_find_end_tag(shortest, shortest + 1, "MessageType"), nullptr);
}

TEST_F(Xml, ExtractValue)
{
    struct Case {
        const char *text, *name, *value;
    } cases[] = {
        {"<MessageType>120</MessageType>", "messagetype", "120"},
        {"<Delay/>", "Delay", "(none)"},
        {"<Delay />5</Delay>", "Delay", "(none)"},
        {"<a></a>", "a", ""},
        {"<a>", "a", "(none)"},
        {"<a>1", "a", "(none)"},
        {"<a> x \n</a>", "a", " x \n"},
        // Closing tags: whitespace before '>', longer names.
        {"<a>v</a >", "a", "v"},
        {"<LoginURL>https://h/l?x=1&amp;y=2</LoginURLs>", "LoginURL", "https://h/l?x=1&y=2"},
        // The first element whose name begins with the one asked for, and
        // the first closing tag that does.
        {"<LoginURL>u</LoginURL><Login>v</Login>", "Login", "u"},
        // One level of decoding only.
        {"<a>&amp;amp;</a>", "a", "&amp;"},
        {"<a>&#038;lt;&lt;</a>", "a", "&lt;<"},
        // No nesting, CDATA or comments understood.
        {"<a><b>1</b></a>", "a", "<b>1</b>"},
        {"<a><a>1</a></a>", "a", "<a>1"},
        {"<a><![CDATA[x]]></a>", "a", "<![CDATA[x]]>"},
        {"<!-- <a>c</a> --><a>d</a>", "a", "c"},
        {"<a t=\"</a>\">v</a>", "a", "v"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(owned(xml_extract_value(c.text, c.text + strlen(c.text), c.name)), c.value)
            << c.text << " / " << c.name;
    }
}

TEST_F(Xml, ExtractUint)
{
    struct Case {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"<Delay> 5 </Delay>", 5},
        {"<Other>5</Other>", 0},
        {"<Delay>0</Delay>", 0},
        {"<Delay/>", 0},
        {"<Delay>12abc</Delay>", 12},
        {"<Delay>abc</Delay>", 0},
        {"<Delay>\t\n+7</Delay>", 7},
        {"<Delay>4294967295</Delay>", 4294967295u},
        // Out of range saturates, a sign negates, as a 32-bit strtoul does.
        {"<Delay>4294967296</Delay>", 4294967295u},
        {"<Delay>99999999999999999999999</Delay>", 4294967295u},
        {"<Delay>-1</Delay>", 4294967295u},
        {"<Delay>-</Delay>", 0},
        {"<Delay>&#060;5</Delay>", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(xml_extract_uint(c.text, c.text + strlen(c.text), "Delay"), c.value) << c.text;
}

TEST_F(Xml, ExtractAttribute)
{
    struct Case {
        const char *text, *value;
    } cases[] = {
        {"<network ssid=\"Cafe\">", "Cafe"},
        {"<network ssid='Cafe \"1\"'>", "Cafe \"1\""},
        {"<NETWORK SSID=\"x\">", "x"},
        {"<networks\tssid = \"x\">", "x"},
        {"<network ssid=\"\">", ""},
        {"<network ssid=\"a&amp;b\">", "a&amp;b"},
        // The attribute must start after whitespace; quoted values before
        // it are skipped whole; its name is a prefix too.
        {"<network bssid=\"b\" ssid=\"s\">", "s"},
        {"<network name=\"a ssid='x'\" ssid=\"y\">", "y"},
        {"<network ssidx=\"a\" ssid=\"b\">", "a"},
        // Unquoted: not recognized, and the next quote starts the value.
        {"<network ssid=Cafe>", "(none)"},
        {"<network ssid=a other=\"b\">", "b"},
        // Only the first tag of the name is examined.
        {"<network id=\"1\"><network ssid=\"x\">", "(none)"},
        {"<network/><network ssid=\"x\">", "(none)"},
        {"<other ssid=\"x\"><network>", "(none)"},
        // The range ends first.
        {"<network ssid=\"unclosed>", "(none)"},
        {"<network ssid", "(none)"},
        {"", "(none)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(owned(xml_extract_attribute(c.text, c.text + strlen(c.text), "network", "ssid")),
                  c.value)
            << c.text;
    }
}

TEST_F(Xml, FindElementNestedAndSiblings)
{
    const char *nested = "<a><b>1</b>2</a>";
    const char *end = nested + strlen(nested);
    const char *element_end = nullptr;
    int empty = 7;
    EXPECT_EQ(rest(nested, xml_find_element(nested, end, &element_end, "b", &empty)),
              "1</b>2</a>");
    EXPECT_EQ(rest(nested, element_end), "2</a>");
    EXPECT_EQ(empty, 0);

    // Walking siblings from each element's end.
    const char *list = "<list><item>1</item><Item/><item k='>'>3</item ><itemx>4</itemx>"
                       "<item>5</list>";
    end = list + strlen(list);
    struct Step {
        const char *content, *after;
        int empty;
    } want[] = {
        {"1</item>", "<Item/>", 0},
        {"<item k=", "<item k=", 1},
        {"3</item >", "<itemx>", 0},
        {"4</itemx>", "<item>5", 0},
        {"5</list>", "", 0}, // no closing tag: the element runs to end
    };
    const char *begin = list;
    size_t i = 0;
    for (;;) {
        const char *content = xml_find_element(begin, end, &element_end, "item", &empty);
        if (!content)
            break;
        ASSERT_LT(i, std::size(want));
        EXPECT_EQ(rest(list, content).substr(0, strlen(want[i].content)), want[i].content) << i;
        EXPECT_EQ(rest(list, element_end).substr(0, strlen(want[i].after)), want[i].after) << i;
        EXPECT_EQ(empty, want[i].empty) << i;
        begin = element_end;
        i++;
    }
    EXPECT_EQ(i, std::size(want));
    EXPECT_EQ(element_end, end);

    // Not found: the outputs stay as they were.
    element_end = list;
    empty = 7;
    EXPECT_EQ(xml_find_element(list, end, &element_end, "missing", &empty), nullptr);
    EXPECT_EQ(element_end, list);
    EXPECT_EQ(empty, 7);
    EXPECT_NE(xml_find_element(list, end, &element_end, "list", nullptr), nullptr);
}

TEST_F(Xml, Unescape)
{
    struct Case {
        const char *text, *decoded;
    } cases[] = {
        {"&amp;&apos;&gt;&lt;&quot;", "&'><\""},
        {"&#038;&#039;&#062;&#060;&#034;", "&'><\""},
        {"a&amp;amp;b", "a&amp;b"},
        // Outside the table: passed through.
        {"&nbsp;&#39;&#x26;&AMP;&Amp;", "&nbsp;&#39;&#x26;&AMP;&Amp;"},
        {"&&amp", "&&amp"},
        {"x&", "x&"},
        {"&#03", "&#03"},
        {"", ""},
        {"\xff&lt;\x80", "\xff<\x80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(xml_unescape(c.text)), c.decoded) << c.text;
    EXPECT_EQ(xml_unescape(nullptr), nullptr);
}

TEST_F(Xml, Escape)
{
    struct Case {
        const char *text, *escaped;
    } cases[] = {
        {"&", "&amp;"},
        {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"", ""},
        {"plain text", "plain text"},
        {"a<b", "a&lt;b"},
        {"&amp;", "&amp;amp;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(xml_escape(c.text)), c.escaped) << c.text;
    // Many doublings: 300 quotes become 1800 bytes.
    std::string quotes(300, '"'), want;
    for (int i = 0; i < 300; i++)
        want += "&quot;";
    EXPECT_EQ(owned(xml_escape(quotes.c_str())), want);
    EXPECT_EQ(xml_escape(nullptr), nullptr);
}

TEST_F(Xml, MissingArgumentsAreLogged)
{
    const char *t = "<a k=\"v\">1</a>";
    const char *e = t + strlen(t);
    const char *element_end = t;
    int empty = 7;
    EXPECT_EQ(xml_find_tag(nullptr, e, "a", &empty), nullptr);
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(xml_find_tag(t, nullptr, "a", nullptr), nullptr);
    EXPECT_EQ(xml_find_tag(t, e, nullptr, nullptr), nullptr);
    EXPECT_EQ(xml_find_end_tag(t, e, nullptr), nullptr);
    EXPECT_EQ(xml_find_end_tag(nullptr, e, "a"), nullptr);
    EXPECT_EQ(xml_extract_value(t, nullptr, "a"), nullptr);
    EXPECT_EQ(xml_extract_uint(t, e, nullptr), 0u);
    EXPECT_EQ(xml_find_element(t, e, nullptr, "a", nullptr), nullptr);
    EXPECT_EQ(xml_find_element(t, e, &element_end, nullptr, nullptr), nullptr);
    EXPECT_EQ(element_end, t);
    EXPECT_EQ(xml_extract_attribute(t, e, "a", nullptr), nullptr);
    EXPECT_EQ(xml_extract_attribute(t, e, nullptr, "k"), nullptr);
    EXPECT_EQ(xml_extract_attribute(nullptr, e, "a", "k"), nullptr);
    EXPECT_EQ(log_lines(), std::vector<std::string>(12, "NULL parameters passed in!\n"));

    // The same calls with every argument succeed without a line.
    EXPECT_EQ(owned(xml_extract_value(t, e, "a")), "1");
    EXPECT_EQ(owned(xml_extract_attribute(t, e, "a", "k")), "v");
    EXPECT_EQ(log_lines().size(), 12u);
}

TEST_F(Xml, AllocationFailures)
{
    const char *t = "<a k=\"v&amp;\">x&amp;y</a>";
    const char *e = t + strlen(t);
    std::vector<long> failed;

    // The raw copy, then the decoded one; only the first is logged.
    EXPECT_EQ(first_success([&] { return xml_extract_value(t, e, "a"); }, &failed), "x&y");
    EXPECT_EQ(failed, (std::vector<long>{1, 2}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Extract value malloc failed\n"});

    failed.clear();
    EXPECT_EQ(first_success([&] { return xml_extract_attribute(t, e, "a", "k"); }, &failed),
              "v&amp;");
    EXPECT_EQ(failed, (std::vector<long>{1}));

    // The escape buffer starts at 2 bytes and grows once, to 8.
    failed.clear();
    EXPECT_EQ(first_success([] { return xml_escape("&"); }, &failed), "&amp;");
    EXPECT_EQ(failed, (std::vector<long>{1, 2}));

    EXPECT_EQ(first_success([] { return xml_escape(std::string(300, '<').c_str()); }).size(),
              1200u);
    EXPECT_EQ(first_success([] { return xml_unescape("&lt;"); }), "<");

    // xml_extract_uint gives 0 when memory runs out.
    fv_alloc_fail_after(1);
    EXPECT_EQ(xml_extract_uint("<n>5</n>", nullptr, "n"), 0u);
    fv_alloc_fail_after(0);
    const char *n5 = "<n>5</n>";
    fv_alloc_fail_after(1);
    EXPECT_EQ(xml_extract_uint(n5, n5 + strlen(n5), "n"), 0u);
    fv_alloc_fail_after(0);
    EXPECT_EQ(xml_extract_uint(n5, n5 + strlen(n5), "n"), 5u);
}

// The gateway messages of real hotspots read with the helpers.
TEST_F(Xml, RealGatewayMessages)
{
    FV_REQUIRE_CORPUS();
    std::string page =
        fvtest::read_file(fvtest::shared_path("corpus/wispr/01-mikrotik-xml-rlogin-redirect.html"));
    ASSERT_FALSE(page.empty());
    const char *b = page.c_str(), *e = b + page.size();
    const char *block_end = nullptr;
    const char *block = xml_find_element(b, e, &block_end, "WISPAccessGatewayParam", nullptr);
    ASSERT_NE(block, nullptr);
    const char *redirect_end = nullptr;
    const char *redirect = xml_find_element(block, block_end, &redirect_end, "Redirect", nullptr);
    ASSERT_NE(redirect, nullptr);
    EXPECT_EQ(xml_extract_uint(redirect, redirect_end, "MessageType"), 100u);
    EXPECT_EQ(xml_extract_uint(redirect, redirect_end, "ResponseCode"), 0u);
    EXPECT_EQ(owned(xml_extract_value(redirect, redirect_end, "loginurl")),
              "https://hotspot.example.com/login.php?server=$(server-address)&mac=$(mac)");
    EXPECT_EQ(owned(xml_extract_value(redirect, redirect_end, "AccessProcedure")), "1.0");
}

} // namespace
