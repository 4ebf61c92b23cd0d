// The form parser: inputs and their defaults, attributes kept or replaced,
// which forms and inputs a page gives, comments, title and heading, the log
// lines, allocation failures, the heap use of one parse and the release of
// a page's forms and inputs in any order.
#include "tests/unit/connect/html/html_test.h"

#include <algorithm>

using htmltest::describe;
using htmltest::Html;
using htmltest::owned;
using htmltest::Page;
using htmltest::parse;

namespace {

struct Case {
    const char *page;
    const char *forms; // describe() of the result
};

void check_cases(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(parse(cases[i].page), cases[i].forms) << cases[i].page;
}

TEST_F(Html, Inputs)
{
    static const Case cases[] = {
        // Value defaults by type: text, password and hidden get "",
        // checkbox "on", any other type none.
        {"<form><input type=\"text\" name=\"user\"></form>",
         "form - - - 0: \"text\" \"user\"=\"\"\n"},
        {"<form><input type=checkbox name=c checked>",
         "form - - - 0: \"checkbox\" \"c\"=\"on\"+\n"},
        {"<form><input type=PassWord name=p><input type=HIDDEN name=h><input type=radio "
         "name=r><input name=n>",
         "form - - - 0: \"PassWord\" \"p\"=\"\" \"HIDDEN\" \"h\"=\"\" \"radio\" \"r\"=- - "
         "\"n\"=-\n"},
        {"<form><input type=checkbox name=c value=yes checked=false>",
         "form - - - 0: \"checkbox\" \"c\"=\"yes\"+\n"},
        // Nameless inputs are dropped, except images; buttons and resets
        // are dropped even with a name.
        {"<form><input type=image src=go.png><input type=submit value=Go>"
         "<input type=Button name=b><input type=RESET name=r><input type=submit name=s>",
         "form - - - 0: \"image\" -=- \"submit\" \"s\"=-\n"},
        // select and button tags are inputs too; a bare select has no name.
        {"<form><select><option>1</select><select name=sel><button name=go value=1>"
         "<button type=button name=js>",
         "form - - - 0: - \"sel\"=- - \"go\"=\"1\"\n"},
        // Tag names are prefixes; textarea is not among them.
        {"<form><inputx name=a><selection name=b><textarea name=t></textarea>",
         "form - - - 0: - \"a\"=- - \"b\"=-\n"},
        // The first of a repeated attribute counts.
        {"<form><input name=a name=b value=1 value=2 type=hidden type=text>",
         "form - - - 0: \"hidden\" \"a\"=\"1\"\n"},
        // Names and values are entity-decoded; the type is kept as written.
        {"<form><input name=\"a&amp;b\" value=\"&lt;&#039;&gt;&nbsp;\" type=\"t&amp;\">",
         "form - - - 0: \"t&amp;\" \"a&b\"=\"<'>&nbsp;\"\n"},
        // A '>' inside quotes ends the tag: the name is cut there and the
        // rest is page text.
        {"<form><input name=\"us>er\" type=\"text\">",
         "form - - - 0: - \"us\"=-\n"},
        {"<form><input name='a\"b' type=text>",
         "form - - - 0: \"text\" \"a\"b\"=\"\"\n"},
        // A self-closing slash: a stray name after a quote, part of an
        // unquoted type.
        {"<form><input type=\"text\" name=\"u\"/><input name=v type=text/>",
         "form - - - 0: \"text\" \"u\"=\"\" \"text/\" \"v\"=-\n"},
        // An input tag without '>' runs to the end of the page, where an
        // unquoted value is not taken.
        {"<form><input name=a type=text", "form - - - 0: - \"a\"=-\n"},
        {"<form><input name=\"a", "form - - - 0:\n"},
    };
    check_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Html, FormAttributes)
{
    static const Case cases[] = {
        {"<form name=login id=f1 action=\"/cgi-bin/login?a=1&amp;b=2\" method=post>",
         "form \"login\" \"f1\" \"/cgi-bin/login?a=1&b=2\" 2:\n"},
        {"<FORM METHOD=GET>", "form - - - 1:\n"},
        {"<form method=pOsT>", "form - - - 2:\n"},
        // An unknown method keeps the one before; a repeat replaces.
        {"<form method=put>", "form - - - 0:\n"},
        {"<form method=get method=put>", "form - - - 1:\n"},
        {"<form method=post method=get>", "form - - - 1:\n"},
        {"<form action=/a action=/b name=x name=y id=1 id=2>",
         "form \"y\" \"2\" \"/b\" 0:\n"},
        // Leading white space of the action goes, trailing stays.
        {"<form action=\" \t\n/login \">", "form - - \"/login \" 0:\n"},
        {"<form action=\"\">", "form - - \"\" 0:\n"},
        // Any tag beginning with "form" is a form tag.
        {"<formx action=/x>", "form - - \"/x\" 0:\n"},
        {"<form>", "form - - - 0:\n"},
    };
    check_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Html, FormsOfAPage)
{
    static const Case cases[] = {
        {"", ""},
        {"no markup at all", ""},
        // Inputs before the first form go in front of its inputs, in order.
        {"<input name=a type=hidden><input name=b><form action=/f><input name=c></form>",
         "form - - \"/f\" 0: \"hidden\" \"a\"=\"\" - \"b\"=- - \"c\"=-\n"},
        // With no form on the page they are discarded.
        {"<input name=a><select name=b>", ""},
        // A form tag inside an open form is ignored and its inputs join the
        // open form; after the closing tag a new form starts.
        {"<form name=1><input name=a><form name=2><input name=b></form>"
         "<form name=3><input name=c></form>",
         "form \"1\" - - 0: - \"a\"=- - \"b\"=-\nform \"3\" - - 0: - \"c\"=-\n"},
        // Inputs after a closing form tag still join the last form.
        {"<form name=1></form><input name=a><form name=2></FORM><input name=b>",
         "form \"1\" - - 0: - \"a\"=-\nform \"2\" - - 0: - \"b\"=-\n"},
        // A form without inputs stays.
        {"<form name=1></form><form name=2><input name=a></form>",
         "form \"1\" - - 0:\nform \"2\" - - 0: - \"a\"=-\n"},
        // Comments: a closed one hides its tags, an unclosed one is text.
        {"<!-- <form name=hidden> --><form name=seen>", "form \"seen\" - - 0:\n"},
        {"<form name=f><!-- <input name=user> --><input name=tok></form>",
         "form \"f\" - - 0: - \"tok\"=-\n"},
        {"<!-- <form name=found>", "form \"found\" - - 0:\n"},
        // After one unclosed comment every later one is unclosed too...
        {"<!-- <form name=a></form> <!-- <form name=b>",
         "form \"a\" - - 0:\nform \"b\" - - 0:\n"},
        // ...while a later closer closes the first comment already.
        {"<!-- <form name=a></form> <!-- <form name=b> -->", ""},
        {"<!-- a -- b --><form name=after>", "form \"after\" - - 0:\n"},
        {"<!--><form name=after-empty-comment>", "form \"after-empty-comment\" - - 0:\n"},
        // A script's text is read like any other text.
        {"<script>document.write('<form name=w><input name=x>')</script>",
         "form \"w\" - - 0: - \"x\"=-\n"},
        // A form tag swallowed by an unclosed quote of the tag before.
        {"<a href=\"x><form name=lost></a><form name=kept>",
         "form \"lost\" - - 0:\n"},
        // "<" at the very end, and tags cut by the end of the page.
        {"<form name=a><", "form \"a\" - - 0:\n"},
        {"<form name=a></for", "form \"a\" - - 0:\n"},
        {"<form", "form - - - 0:\n"},
        {"<inpu", ""},
    };
    check_cases(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Html, TitleAndHeading)
{
    struct TitleCase {
        const char *page;
        const char *title, *heading;
    } cases[] = {
        {"<title>Portal</title><h1>Welcome</h1>", "Portal", "Welcome"},
        // Entity-decoded, nothing trimmed, markup inside kept.
        {"<TITLE> A &amp; B </TITLE><H2>x <b>y</b></h2>", " A & B ", "x <b>y</b>"},
        // The first title element only.
        {"<title>one</title><title>two</title>", "one", "(none)"},
        // An empty or unclosed title gives none; an empty one lets a later
        // title count.
        {"<title/><title>later</title>", "later", "(none)"},
        {"<title>open <h1>h</h1>", "(none)", "h"},
        {"<title lang=en>attrs</title>", "attrs", "(none)"},
        {"<titles>prefix</titles>", "prefix", "(none)"},
        // At least 6 characters must follow the '<'.
        {"<title", "(none)", "(none)"},
        // The heading only from a bare h1 to h9 tag.
        {"<h1 class=x>skip</h1><h3>taken</h3>", "(none)", "taken"},
        {"<h10>no</h10><hr><h>no</h><h0>zero</h0>", "(none)", "zero"},
        {"<h9>nine</H9>", "(none)", "nine"},
        {"<h2>unclosed <h1>one</h1>", "(none)", "one"},
        {"<h2>unclosed <h2>again", "(none)", "(none)"},
        {"<h2>to the first close <h3>x</h3></h2>", "(none)", "to the first close <h3>x</h3>"},
        // Their inside is scanned on: a form there is seen.
        {"<title><form name=f></title>", "<form name=f>", "(none)"},
        // A title in a closed comment is not seen.
        {"<!-- <title>c</title> --><title>t</title>", "t", "(none)"},
    };
    for (const auto &c : cases) {
        std::string title, heading;
        parse(c.page, &title, &heading);
        EXPECT_EQ(title, c.title) << c.page;
        EXPECT_EQ(heading, c.heading) << c.page;
    }
    // Either output may be left out.
    Page p("<title>t</title><h1>h</h1><form>");
    html_form *forms = parse_html(p.page->data, p.page->length, nullptr, nullptr);
    EXPECT_EQ(describe(forms), "form - - - 0:\n");
    free_forms(forms);
    char *t = reinterpret_cast<char *>(1), *h = reinterpret_cast<char *>(1);
    EXPECT_EQ(parse_html(nullptr, 0, &t, &h), nullptr);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(h, nullptr);
}

TEST_F(Html, TextAfterTheLengthIsNotRead)
{
    // Only length bytes count, whatever follows them in the buffer.
    std::string text = "<form name=a><input name=bc><input name=de>";
    Page p(text);
    html_form *forms = parse_html(p.page->data, 28, nullptr, nullptr);
    EXPECT_EQ(describe(forms), "form \"a\" - - 0: - \"bc\"=-\n");
    free_forms(forms);
    // An unquoted value that runs into the end is not taken.
    forms = parse_html(p.page->data, 27, nullptr, nullptr);
    EXPECT_EQ(describe(forms), "form \"a\" - - 0:\n");
    free_forms(forms);
}

TEST_F(Html, NulBytesInThePage)
{
    // A NUL is page text like any other byte; a kept value ends at it.
    static const char raw[] = "<form name=\"a\0b\"><input name=n value=\"x\0&amp;\" type=text>"
                              "\0<input name=m>";
    const std::string text(raw, sizeof(raw) - 1);
    EXPECT_EQ(parse(text), "form \"a\" - - 0: \"text\" \"n\"=\"x\" - \"m\"=-\n");
}

TEST_F(Html, LogLines)
{
    new_log();
    parse("<form action=/x><input type=text name=u><input type=button name=b>"
          "<input type=reset><input type=submit><input type=image>");
    EXPECT_EQ(new_log(), (std::vector<std::string>{
                             "Parsing HTML\n",
                             "Form attribute: action = /x\n",
                             "Input attribute: type = text\n",
                             "Input attribute: name = u\n",
                             "Adding input name=u\n",
                             "Input attribute: type = button\n",
                             "Input attribute: name = b\n",
                             "Ignoring button input\n",
                             "Input attribute: type = reset\n",
                             "Ignoring reset input\n",
                             "Input attribute: type = submit\n",
                             "Ignoring non-image input with no name\n",
                             "Input attribute: type = image\n",
                             "Adding image input with no name\n",
                         }));
}

TEST_F(Html, AddFormAndInput)
{
    // The pieces parse_html is made of, as the form filling may use them.
    const char *text = "<form name=f method=post> <input name=a> <select name=b>";
    const char *end = text + strlen(text);
    html_form *head = nullptr, *tail = nullptr;
    const char *p = add_form(&head, &tail, text, end);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, ' ');
    EXPECT_EQ(head, tail);
    p = add_input(head, strchr(p, '<'), end);
    p = add_input(head, strchr(p, '<'), end);
    EXPECT_EQ(p, end);
    EXPECT_EQ(add_form(&head, &tail, text, end), strchr(text, '>') + 1);
    EXPECT_NE(head, tail);
    EXPECT_EQ(describe(head), "form \"f\" - - 2: - \"a\"=- - \"b\"=-\nform \"f\" - - 2:\n");
    free_forms(head);
    free_forms(nullptr);
    free_inputs(nullptr);
}

// Fails allocation n = 1, 2, ... of one parse until it succeeds: every
// failure ends the scan with a prefix of the forms (ASan's leak check sees
// what a failure leaves behind), logged.
TEST_F(Html, ParseAllocationFailures)
{
    const std::string page = "<title>T</title><input name=early><h1>H</h1>"
                             "<form name=f action=/a><input name=u value=&amp; type=text>"
                             "<input name=p></form><form name=g><input name=z>";
    const std::string full = parse(page);
    std::vector<std::string> failures;
    new_log();
    for (long n = 1; n < 200; n++) {
        Page p(page);
        char *title = nullptr, *heading = nullptr;
        fv_alloc_fail_after(n);
        html_form *forms = parse_html(p.page->data, p.page->length, &title, &heading);
        long made = fv_alloc_fail_after(0);
        std::string got = describe(forms);
        free_forms(forms);
        fv_free(title);
        fv_free(heading);
        if (made < n) {
            EXPECT_EQ(got, full);
            break;
        }
        // The forms found so far, never more than the page has.
        EXPECT_LE(std::count(got.begin(), got.end(), '\n'), 2) << n;
        for (const auto &line : new_log())
            if (line.find("malloc() failed") != std::string::npos)
                failures.push_back(line);
    }
    EXPECT_NE(std::find(failures.begin(), failures.end(), "add_form: malloc() failed\n"),
              failures.end());
    EXPECT_NE(std::find(failures.begin(), failures.end(), "add_input: malloc() failed\n"),
              failures.end());
}

// The heap use of one parse is the forms and the values kept: padding the
// page with 100 KiB of markup and script that hold no form makes no
// allocation more.
TEST_F(Html, NoAllocationForThePageItself)
{
    const std::string forms = "<form action=/login method=post><input name=u type=text>"
                              "<input name=p type=password></form>";
    std::string filler;
    while (filler.size() < 100 * 1024)
        filler += "<div class=\"row\"><p>Terms &amp; conditions</p><!-- note --></div>"
                  "<script>for (var i = 0; i < n; i++) { x = a < b && c > d; }</script>\n";
    auto allocations = [](const std::string &text) {
        Page p(text);
        char *title = nullptr, *heading = nullptr;
        fv_alloc_fail_after(0);
        html_form *result = parse_html(p.page->data, p.page->length, &title, &heading);
        long made = fv_alloc_fail_after(0);
        free_forms(result);
        fv_free(title);
        fv_free(heading);
        return made;
    };
    allocations("<p>"); // the log's first line reads its switch
    long bare = allocations("<title>t</title>" + forms);
    EXPECT_GT(bare, 0);
    EXPECT_EQ(allocations("<title>t</title>" + filler + forms + filler), bare);
}

// A page's forms and inputs share its arena: it grows by doubling blocks,
// so thousands of inputs take a few allocations, and every text is whole
// whichever block it landed in (values longer than a block included).
TEST_F(Html, ManyInputsTakeAFewAllocations)
{
    std::string page = "<form action=/a>", want = "form - - \"/a\" 0:";
    for (int i = 0; i < 3000; i++) {
        std::string n = std::to_string(i);
        page += "<input type=hidden name=n" + n + " value=\"v&amp;" + n + "\">";
        want += " \"hidden\" \"n" + n + "\"=\"v&" + n + "\"";
    }
    const std::string big(10000, 'b');
    page += "<input name=big value=" + big + ">";
    want += " - \"big\"=\"" + big + "\"\n";
    parse("<p>"); // the log's first line reads its switch
    Page p(page);
    fv_alloc_fail_after(0);
    html_form *forms = parse_html(p.page->data, p.page->length, nullptr, nullptr);
    long made = fv_alloc_fail_after(0);
    EXPECT_EQ(describe(forms), want);
    // The values with an entity each take a decoding copy, made and freed.
    EXPECT_LE(made - 3000, 12);
    free_forms(forms);
}

// Form filling takes inputs out, puts its own in front and replaces
// values; the forms of one page may be released one by one. Under the
// sanitizers any byte read after its release, freed twice or left behind
// fails this.
TEST_F(Html, FormsAndInputsOfAPageAreReleasedInAnyOrder)
{
    Page p("<input name=early value=e><form name=f><input name=a value=1><input name=b "
           "type=checkbox></form><form name=g><input name=c value=3></form><form name=h>");
    html_form *forms = parse_html(p.page->data, p.page->length, nullptr, nullptr);
    ASSERT_EQ(describe(forms), "form \"f\" - - 0: - \"early\"=\"e\" - \"a\"=\"1\" "
                               "\"checkbox\" \"b\"=\"on\"\nform \"g\" - - 0: - \"c\"=\"3\"\n"
                               "form \"h\" - - 0:\n");
    html_form *f = forms, *g = f->next, *h = g->next;

    // An input taken out and released alone; one put in front, of its own.
    html_input *early = f->inputs;
    f->inputs = early->next;
    early->next = nullptr;
    free_inputs(early);
    html_input *added = html_input_new("lang", 4, nullptr, 0);
    ASSERT_NE(added, nullptr);
    html_input_set_value(added, fv_strdup("en"));
    added->next = f->inputs;
    f->inputs = added;
    // Values replaced and taken away, an escape cached and dropped with it.
    html_input_set_value(f->inputs->next, fv_strdup("secret"));
    f->inputs->next->escaped_value = fv_strdup("secret");
    html_input_set_value(f->inputs->next, fv_strdup("other"));
    EXPECT_EQ(f->inputs->next->escaped_value, nullptr);
    html_input_set_value(f->inputs->next->next, nullptr);
    html_input_set_value(g->inputs, fv_strdup("4"));

    // The middle form first, then the last, the first one last of all.
    f->next = h;
    g->next = nullptr;
    free_forms(g);
    EXPECT_EQ(describe(f), "form \"f\" - - 0: - \"lang\"=\"en\" - \"a\"=\"other\" "
                           "\"checkbox\" \"b\"=-\nform \"h\" - - 0:\n");
    f->next = nullptr;
    free_forms(h);
    EXPECT_EQ(describe(f), "form \"f\" - - 0: - \"lang\"=\"en\" - \"a\"=\"other\" "
                           "\"checkbox\" \"b\"=-\n");
    free_forms(f);
}

} // namespace
