// The title search and the frame finder read each page once; here they
// are held against the tag-by-tag reads they replace (each tag read on to
// its own end), kept below as the reference, on random pages built from
// the bytes these scanners react to and on the hostile pages that made
// the old reads quadratic.
#include "tests/unit/connect/html/html_test.h"

#include "connect/xml/xml.h"

#include <unistd.h>

#include <random>

using htmltest::Html;
using htmltest::owned;
using htmltest::Page;

namespace {

// ---- The reference: the reads as they were ----

void ignore_attribute(void *, const char *, size_t, const char *, size_t) {}

// old_title - the title as parse_html found it by reading every "<title"
// it met on to the end of its opening tag and element, one after another.
std::string old_title(const std::string &text)
{
    const char *page = text.data(), *end = page + text.size();
    const char *p = page, *unclosed_from = nullptr;
    bool form_open = false, comments_unclosed = false;
    char *title = nullptr;

    while (p < end && (p = static_cast<const char *>(memchr(p, '<', end - p)))) {
        const char *next = p + 1;
        switch (end - p > 1 ? p[1] : '\0') {
        case 'f':
        case 'F':
            if (html_has_prefix(p + 1, end, "form", 4) && !form_open) {
                next = scan_attributes(ignore_attribute, nullptr, p + 5, end);
                form_open = true;
            }
            break;
        case '/':
            if (html_has_prefix(p + 2, end, "form", 4))
                form_open = false;
            break;
        case 'i':
        case 'I':
        case 's':
        case 'S':
        case 'b':
        case 'B':
            if (html_has_prefix(p + 1, end, "input", 5) || html_has_prefix(p + 1, end, "select", 6) ||
                html_has_prefix(p + 1, end, "button", 6)) {
                const char *q = p + 1;
                while (q < end && !html_is_space(*q) && *q != '>')
                    q++;
                next = scan_attributes(ignore_attribute, nullptr, q, end);
            }
            break;
        case '!':
            if (html_has_prefix(p + 2, end, "--", 2))
                next = html_after_comment(p, end, &comments_unclosed);
            break;
        case 't':
        case 'T':
            if (!title && end - p > 6 && html_has_prefix(p + 1, end, "title", 5) &&
                !(unclosed_from && p >= unclosed_from)) {
                int empty = 0;
                const char *content = xml_find_tag(p, end, "title", &empty);
                if (!content || empty || content >= end)
                    break;
                const char *after = xml_find_end_tag(content, end, "title");
                if (!after) {
                    unclosed_from = content;
                    break;
                }
                const char *close =
                    static_cast<const char *>(memrchr(content, '<', after - content));
                char *raw = fv_strndup(content, close - content);
                title = xml_unescape(raw);
                fv_free(raw);
            }
            break;
        default:
            break;
        }
        p = next;
    }
    return owned(title);
}

// old_frames - find_frame_fragment as it was: each frame tag's attributes
// scanned from its opener to its own end, the "src" copied at every
// report; the lines it logged go to *log.
std::string old_frames(const http_page *page, const char *fragment, std::string *log)
{
    const char *p = page->data, *end = p + page->length;
    char *held = nullptr;
    bool comments_unclosed = false;

    while (p < end && (p = static_cast<const char *>(memchr(p, '<', end - p)))) {
        size_t opener = html_has_prefix(p, end, "<frame ", 7)    ? 7
                        : html_has_prefix(p, end, "<iframe ", 8) ? 8
                                                                  : 0;
        if (opener) {
            scan_attributes(src_attribute, &held, p + opener, end);
            if (held) {
                *log += " found [i]frame src='" + std::string(held) + "'\n";
                if (strstr(held, fragment))
                    return owned(held);
            }
            p++;
        } else if (html_has_prefix(p + 1, end, "!--", 3)) {
            p = html_after_comment(p, end, &comments_unclosed);
        } else {
            p++;
        }
    }
    fv_free(held);
    return "(none)";
}

// ---- Pages ----

// A page of n pieces drawn from pieces.
std::string random_page(std::mt19937 &rng, const std::vector<std::string> &pieces, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += pieces[rng() % pieces.size()];
    return s;
}

std::string repeated(const std::string &unit, size_t size)
{
    std::string s;
    while (s.size() < size)
        s += unit;
    s.resize(size);
    return s;
}

// The hostile pages, at a size the reference still reads quickly, with
// something worth finding after them.
std::vector<std::string> hostile_pages(const std::string &tail)
{
    std::vector<std::string> out;
    for (const char *unit : {
             "<title ",             // never closes
             "<title a=\">\" ",     // quotes hold every '>'
             "<title a='>\"' ",     // both quotes, the outer one holding
             "<title \"'>",         // the lanes take turns
             "<iframe src=f.html ", // frames that never close
             "<frame <iframe ",     // no attributes at all
             "<iframe src=\"<iframe src='x' \"", // a frame in a frame's value
             "<iframe ='\"'=\"",    // scans that stay apart through every frame
             "<iframe a='<iframe b=\"<iframe src=", // quotes nested in turn
         }) {
        out.push_back(repeated(unit, 6000));
        out.push_back(repeated(unit, 6000) + tail);
        out.push_back(repeated(unit, 3001) + ">" + repeated(unit, 3000) + tail);
    }
    return out;
}

const char *const title_tail = "<title>The one</title>";
const char *const frame_tail = " src=/login.html><iframe src=/last>";

class LinearScan : public Html {
protected:
    // The lines logged since the last call, without their stamps, as one
    // text; the file is emptied, so that a long run does not read it
    // again and again.
    std::string take_log()
    {
        const std::string path = temp_root + "/Ferravel/fvdebug.txt";
        std::string all = fvtest::read_file(path), out;
        for (size_t pos = 0; pos < all.size();) {
            size_t nl = all.find('\n', pos);
            size_t stop = nl == std::string::npos ? all.size() : nl + 1;
            size_t stamp_end = all.find("] ", pos);
            size_t from = stamp_end != std::string::npos && stamp_end < stop ? stamp_end + 2 : pos;
            out += all.substr(from, stop - from);
            pos = stop;
        }
        if (truncate(path.c_str(), 0) != 0 && errno != ENOENT)
            ADD_FAILURE() << "cannot empty " << path;
        return out;
    }

    void check_title(const std::string &text)
    {
        std::string title;
        htmltest::parse(text, &title);
        ASSERT_EQ(title, old_title(text)) << testing::PrintToString(text);
    }

    // The result and every line logged, fragment by fragment.
    void check_frames(const std::string &text)
    {
        Page p(text);
        for (const char *fragment : {"login", "f.h", "", "x", "absent"}) {
            std::string want_log;
            std::string want = old_frames(p.page, fragment, &want_log);
            take_log();
            std::string got = owned(find_frame_fragment(p.page, fragment));
            std::string got_log = take_log();
            ASSERT_EQ(got, want) << fragment << " in " << testing::PrintToString(text);
            ASSERT_EQ(got_log, want_log) << fragment << " in " << testing::PrintToString(text);
        }
    }
};

TEST_F(LinearScan, TitleAsTagByTag)
{
    // The bytes that open, end and quote a title tag, and those that make
    // the scan skip (forms, inputs, comments).
    const std::vector<std::string> pieces = {
        "<title", "<TiTlE", "<title>", "</title>", "</title", "</TITLE >", "</titles>", ">",
        "/>", "/", "\"", "'", "=", " ", "\t", "a", "&amp;", "<", "<form ", "</form>",
        "<input ", "<!--", "-->", "<h1>", std::string(1, '\0'), "\n",
    };
    std::mt19937 rng(1234);
    for (int i = 0; i < 4000; i++)
        check_title(random_page(rng, pieces, rng() % 60));
    for (const std::string &page : hostile_pages(title_tail))
        check_title(page);
}

TEST_F(LinearScan, FramesAsTagByTag)
{
    // Frame openers, the bytes that end names and values, "src" names,
    // and the comments the walk skips. No line feed: the log is read by
    // lines.
    const std::vector<std::string> pieces = {
        "<frame ", "<iframe ", "<IFRAME ", "<frame", "<iframe\t", ">", "=", "src", "SRC=",
        "src=", "src=\"", "src='", "\"", "'", " ", "\r", "login", "x", "f.html", "<",
        "<!--", "-->", std::string(1, '\0'),
    };
    std::mt19937 rng(5678);
    for (int i = 0; i < 1500; i++)
        check_frames(random_page(rng, pieces, rng() % 50));
    for (const std::string &page : hostile_pages(frame_tail))
        check_frames(page);
}

TEST_F(LinearScan, FrameGroupOutOfMemory)
{
    // Frames that overlap are read together in memory of their own; without
    // it the finder gives nothing and says so.
    Page p("<iframe title=\"<iframe src='/login'\">");
    EXPECT_EQ(owned(find_frame_fragment(p.page, "login")), "/login");
    new_log();
    fv_alloc_fail_after(1);
    EXPECT_EQ(owned(find_frame_fragment(p.page, "login")), "(none)");
    fv_alloc_fail_after(0);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"find_frame_fragment: malloc() failed\n"}));
}

} // namespace
