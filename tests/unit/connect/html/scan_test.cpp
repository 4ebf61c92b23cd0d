// The tag scanner: attributes reported from one tag in every quoting and
// spacing, where the scan ends, the comment skipper and the alive answer's
// callbacks.
#include "tests/unit/connect/html/html_test.h"

namespace {

// Every reported attribute as "name=value;".
void record(void *context, const char *name, size_t name_len, const char *value,
            size_t value_len)
{
    std::string *out = static_cast<std::string *>(context);
    *out += std::string(name, name_len) + "=" + std::string(value, value_len) + ";";
}

TEST(Scan, Attributes)
{
    struct Case {
        const char *tag;   // the text after the tag name
        const char *attrs; // what the callback receives
        const char *rest;  // the text after the scan, or "(end)"
    } cases[] = {
        // Quoted, unquoted and bare values; the text after '>' is left.
        {" type=\"text\" name='user'>x", "type=text;name=user;", "x"},
        {" type=checkbox name=c checked>", "type=checkbox;name=c;checked=;", ""},
        {" a=1\tb=2\nc\r>", "a=1;b=2;c=;", ""},
        {" checked>", "checked=;", ""},
        {">", "", ""},
        {"", "", "(end)"},
        // '>' ends the tag even inside quotes; the scan resumes after it.
        {" name=\"a>b\" type=text>", "name=a;", "b\" type=text>"},
        // Each quote kind holds the other; a quote in a name is a name byte.
        {" name='a\"b'>", "name=a\"b;", ""},
        {" name=\"a'b\">", "name=a'b;", ""},
        {" na\"me=v>", "na\"me=v;", ""},
        {" \"x\">", "\"x\"=;", ""},
        // What stands between '=' and a quote is dropped, also in the
        // middle of an unquoted value; a later '=' is a value byte.
        {" a=xy\"v\">", "a=v;", ""},
        {" a=b=c d=e'f>", "a=b=c;d=f;", ""},
        // White space around '=' is not understood.
        {" a = b>", "a=;=;b=;", ""},
        {" a= b>", "a=;b=;", ""},
        {" a =b>", "a=;=b;", ""},
        // A self-closing slash is a stray name of its own, or part of an
        // unquoted value.
        {" name=\"u\"/>", "name=u;/=;", ""},
        {" type=text/>", "type=text/;", ""},
        // Attributes that follow a quoted value without a space.
        {" a=\"1\"b=\"2\">", "a=1;b=2;", ""},
        {" a=\"\"b>", "a=;b=;", ""},
        // Empty values, and no '>' at all: what was complete is reported.
        {" a=\"\" b= >", "a=;b=;", ""},
        {" a=1 b=\"2", "a=1;", "(end)"},
        {" a=1 b", "a=1;", "(end)"},
        {" a='1' b='2'", "a=1;b=2;", "(end)"},
    };
    for (const auto &c : cases) {
        std::string text(c.tag), got;
        const char *start = text.c_str(), *end = start + text.size();
        const char *after = scan_attributes(record, &got, start, end);
        EXPECT_EQ(got, c.attrs) << c.tag;
        EXPECT_EQ(after == end && text.find('>') == std::string::npos ? "(end)" : std::string(after),
                  c.rest)
            << c.tag;
    }
}

TEST(Scan, AttributesStopAtEnd)
{
    // The range ends before the text does: nothing past end is reported or
    // passed.
    const char *text = " a=1 b=2> c=3>";
    std::string got;
    EXPECT_EQ(scan_attributes(record, &got, text, text + 6), text + 6);
    EXPECT_EQ(got, "a=1;");
    got.clear();
    EXPECT_EQ(scan_attributes(record, &got, text, text + 9), text + 9);
    EXPECT_EQ(got, "a=1;b=2;");
}

TEST(Scan, SkipComment)
{
    struct Case {
        const char *text;
        long closing; // offset of the '>' found, or -1 for not closed
    } cases[] = {
        {"<!-- x -->", 9},
        {"<!---->", 6},
        {"<!-->", 4},   // the opener's own dashes close it
        {"<!--->", 5},
        {"<!-- a -- b -->", 14}, // a "--" not followed by '>' goes on
        {"<!-- x --  >", 11},    // white space before the '>'
        {"<!-- x ----->", 12},
        {"<!-- x --!>", 10},
        {"<!-- x --! >", -1},
        {"<!-- x - ->", -1},
        {"<!-- x --", -1},
        {"<!-- x ", -1},
        {"<!--", -1},
        {"<!-- <form> --> <!-- -->", 14},
    };
    for (const auto &c : cases) {
        const char *end = c.text + strlen(c.text);
        const char *got = skip_comment(c.text, end);
        EXPECT_EQ(got == c.text ? -1 : got - c.text, c.closing) << c.text;
    }
    // The end of the range ends the search, even before the text's NUL.
    const char *text = "<!-- x --> y";
    EXPECT_EQ(skip_comment(text, text + 9), text);
    EXPECT_EQ(skip_comment(text, text + 10), text + 9);
}

TEST(Scan, AliveAttributes)
{
    struct Case {
        const char *tag;
        const char *id, *notify;
    } cases[] = {
        {" id=\"4f2a\" notify=\"1\">", "4f2a", "1"},
        {" ID=1 Notify=0>", "1", "0"},
        // Names that begin with the words count; the last one wins.
        {" identifier=a idx=b notifyme=c>", "b", "c"},
        // At most 7 bytes are kept.
        {" id=123456789 notify=abcdefghij>", "1234567", "abcdefg"},
        {" i=1 notif=1>", "", ""},
    };
    for (const auto &c : cases) {
        char id[8] = "", notify[8] = "";
        const char *end = c.tag + strlen(c.tag);
        scan_attributes(alive_id_attribute, id, c.tag, end);
        scan_attributes(alive_notify_attribute, notify, c.tag, end);
        EXPECT_STREQ(id, c.id) << c.tag;
        EXPECT_STREQ(notify, c.notify) << c.tag;
    }
}

} // namespace
