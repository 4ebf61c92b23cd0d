// Form filling: the comparators, which inputs an entry concerns and how it
// changes them, the submit control and radio choices, the form data with
// its escaping and order, and what running out of memory leaves.
#include "tests/unit/connect/uam/uam_test.h"

#include <string.h>

using htmltest::Html;

class Form : public Html {};
using htmltest::owned;
using uamtest::FilledForm;

namespace {

TEST_F(Form, Comparators)
{
    struct Case {
        const char *haystack, *needle;
        int at; // -1: none
    } finds[] = {
        {"username", "NAME", 4}, {"UserName", "user", 0}, {"aab", "ab", 1},
        {"abc", "", 0},          {"", "", -1},            {"", "a", -1},
        {"ab", "abc", -1},       {"a_b", "A-B", -1},      {"x\xc4y", "\xe4", -1},
    };
    for (const auto &c : finds) {
        const char *got = find_ignore_case(c.haystack, c.needle);
        EXPECT_EQ(got ? got - c.haystack : -1, c.at) << c.haystack << " / " << c.needle;
        EXPECT_EQ(name_contains(c.haystack, c.needle), c.at >= 0);
    }
    EXPECT_EQ(find_ignore_case(nullptr, "a"), nullptr);

    EXPECT_TRUE(names_equal("PassWord", "password"));
    EXPECT_TRUE(names_equal("", ""));
    EXPECT_FALSE(names_equal("pass", "password"));
    EXPECT_FALSE(names_equal("password", "pass"));
    EXPECT_FALSE(names_equal(nullptr, "a"));
}

// One step applied to a page's first form, and the data it then sends.
struct FillCase {
    const char *page;
    const char *script; // uamtest::script notation
    const char *data;
};

void check_fill(const FillCase *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        FilledForm f(cases[i].page, cases[i].script);
        EXPECT_EQ(f.data(), cases[i].data) << cases[i].page << "\n" << cases[i].script;
    }
}

TEST_F(Form, ExactThenContainedNames)
{
    static const FillCase cases[] = {
        // No exact name: the second pass finds them by containment.
        {"<form><input type=text name=username><input type=password name=password>",
         "user=u^pass=p", "username=u&password=p"},
        // An equal name wins over one that contains the entry's, wherever
        // it stands.
        {"<form><input name=username_hint value=h><input name=user>", "user=u",
         "username_hint=h&user=u"},
        // Containment takes the first that contains it, without regard to
        // case.
        {"<form><input name=LoginUser><input name=otherUSER>", "user=u", "LoginUser=u"},
        // Two entries for one input: the list order applies the later text
        // first, so the earlier one stays.
        {"<form><input type=text name=a>", "a=1^a=2", "a=1"},
        // An entry no input has anything to do with changes nothing.
        {"<form><input type=hidden name=zone value=z>", "nothing=1", "zone=z"},
        // Select and inputs without a type take the value; unset, they are
        // not sent.
        {"<form><select name=plan></select><input name=n>", "plan=day", "plan=day"},
    };
    check_fill(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Form, CheckboxesAndRadios)
{
    static const FillCase cases[] = {
        // Every checkbox is sent, checked or not, unless the script names
        // its value.
        {"<form><input type=checkbox name=agree>", "", "agree=on"},
        {"<form><input type=checkbox name=agree>", "agree=on", ""},
        {"<form><input type=checkbox name=agree value=yes>", "agree=on", "agree=yes"},
        // A name alone never sets a checkbox: by containment the entry
        // goes to the next input that holds the name.
        {"<form><input type=checkbox name=news value=on><input name=newsletter_id>", "news=off",
         "news=on&newsletter_id=off"},
        // One radio per group: the script's, else the last checked, else
        // the first.
        {"<form><input type=radio name=plan value=a checked><input type=radio name=plan "
         "value=b>",
         "plan=b", "plan=b"},
        {"<form><input type=radio name=plan value=a checked><input type=radio name=plan "
         "value=b>",
         "", "plan=a"},
        {"<form><input type=radio name=plan value=a><input type=radio name=plan value=b>", "",
         "plan=a"},
        {"<form><input type=radio name=plan value=a checked><input type=radio name=plan value=b "
         "checked><input type=radio name=plan value=c>",
         "", "plan=b"},
        // A value the group lacks chooses nothing: the page's choice holds.
        {"<form><input type=radio name=plan value=a><input type=radio name=plan value=b checked>",
         "plan=z", "plan=b"},
        // Groups are told apart by exact name.
        {"<form><input type=radio name=plan value=a><input type=radio name=Plan value=b>", "",
         "plan=a&Plan=b"},
        // A radio without a value sends an empty one.
        {"<form><input type=radio name=r>", "", "r="},
    };
    check_fill(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Form, SubmitControlsAndImages)
{
    static const FillCase cases[] = {
        // Without an entry the first submit control is clicked.
        {"<form><input type=submit name=go value=Go><input type=submit name=cancel "
         "value=Cancel>",
         "", "go=Go"},
        {"<form><input type=text name=u><input type=submit value=Sign>", "u=1", "u=1"},
        // A nameless image clicked at the script's point; the submit then
        // stays unsent.
        {"<form><input type=submit name=s value=S><input type=image src=i.png>", "x=10,20",
         "x=10&y=20"},
        {"<form><input type=submit name=s value=S><input type=image src=i.png>", "", "s=S"},
        {"<form><input type=image src=i.png value=5,5><input type=submit name=s value=S>", "",
         "x=0&y=0"},
        // A named image: N.x and N.y; a value that is no click point sends
        // nothing.
        {"<form><input type=image name=go>", "", "go.x=0&go.y=0"},
        {"<form><input type=image name=go>", "go=7,008", "go.x=7&go.y=008"},
        {"<form><input type=image name=go>", "go=Login", ""},
        {"<form><input type=image name=go>", "go=1,2,3", ""},
        {"<form><input type=image name=go>", "go=,2", ""},
        // A submit control the script names is the one clicked.
        {"<form><input type=submit name=go value=Go><input type=submit name=cancel "
         "value=Cancel>",
         "cancel=Cancel", "cancel=Cancel"},
    };
    check_fill(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Form, AddedRemovedAndEscaped)
{
    static const FillCase cases[] = {
        // "-" removes, "+" adds in front, in the list order.
        {"<form><input type=hidden name=promo value=1><input name=u>", "-promo=^u=x", "u=x"},
        {"<form><input name=u value=x>", "+lang=en", "lang=en&u=x"},
        {"<form><input name=u value=x>", "+a=1^+b=2", "a=1&b=2&u=x"},
        // Added inputs carry any name, even one the page has.
        {"<form><input name=u value=x>", "+u=y", "u=y&u=x"},
        // Space as "+", "&" and "=" escaped; the bytes of names too.
        {"<form><input name=\"my name\">", "my name=a&b c=d", "my+name=a%26b+c%3Dd"},
        {"<form><input name=\"n&amp;m\" value=\"&lt;x&gt;\">", "", "n%26m=%3Cx%3E"},
        {"<form><input name=u>", "u=\xc3\xa9~-._", "u=%C3%A9~-._"},
    };
    check_fill(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Form, WhichEntriesConcernAForm)
{
    htmltest::Page page("<form><input name=UserName><input type=image src=a.png>"
                        "<input type=hidden name=promo value=1></form>"
                        "<form><input type=image name=go></form>");
    html_form *forms = parse_html(page.page->data, page.page->length, nullptr, nullptr);
    ASSERT_NE(forms, nullptr);
    ASSERT_NE(forms->next, nullptr);
    struct Case {
        const char *name;
        int first, second;
    } cases[] = {
        {"user", 1, 0}, {"NAME", 1, 0},  {"x", 1, 0},      {"-promo", 1, 0},
        {"-prom", 0, 0}, {"go", 0, 1},   {"x.y", 0, 0},    {"", 1, 1},
        {"-go", 0, 1},  {"+go", 0, 0},   {"-Promo", 1, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(entry_matches_form(c.name, "v", forms), c.first) << c.name;
        EXPECT_EQ(entry_matches_form(c.name, "v", forms->next), c.second) << c.name;
    }
    free_forms(forms);
}

TEST_F(Form, ApplyResultsAndLogLines)
{
    htmltest::Page page("<form><input type=text name=user><input type=checkbox name=agree>"
                        "<input type=radio name=plan value=a><input type=radio name=plan value=b>"
                        "<input type=hidden name=promo value=1><input type=image src=i.png>"
                        "<input type=submit name=go value=Go>");
    html_form *form = parse_html(page.page->data, page.page->length, nullptr, nullptr);
    ASSERT_NE(form, nullptr);
    new_log();
    struct Step {
        const char *name, *value;
        name_compare_fn compare;
        int result;
        const char *logged;
    } steps[] = {
        {"user", "guest", names_equal, 0, "Updated value for user\n"},
        {"agree", "on", names_equal, 0, "Deleting value for checkbox 'agree'='on'\n"},
        {"agree", "on", names_equal, -1, nullptr}, // no value left to match
        {"plan", "b", names_equal, 0, "Marking radio plan as from_cred\n"},
        {"-promo", "", names_equal, 0, "Deleting input 'promo'='1'\n"},
        {"-promo", "", names_equal, -1, nullptr},
        {"x", "3,4", names_equal, 0, "Updated value for x\n"},
        {"+lang", "en", names_equal, 0, "Adding input 'lang'='en'\n"},
        {"nothing", "1", name_contains, -1, nullptr},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(apply_entry_to_form(form, s.name, s.value, s.compare), s.result);
        std::vector<std::string> want;
        if (s.logged)
            want.push_back(s.logged);
        EXPECT_EQ(new_log(), want);
    }
    EXPECT_EQ(apply_template_entry("use", "second", form), 0);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"Updating use\n", "Updated value for use\n"}));

    char *data = build_form_data(form);
    EXPECT_STREQ(data, "lang=en&user=second&plan=b&x=3&y=4");
    fv_free(data);
    EXPECT_EQ(new_log(), (std::vector<std::string>{"Posting string\n", "Adding lang\n",
                                                   "Adding user\n", "Adding plan\n",
                                                   "Adding unnamed image\n"}));
    free_forms(form);
}

TEST_F(Form, FieldTextRoom)
{
    htmltest::Page page("<form><input name=\"a b\" value=\"c&d\"><input type=image name=i "
                        "value=12,3><input type=submit name=s value=S>");
    html_form *form = parse_html(page.page->data, page.page->length, nullptr, nullptr);
    ASSERT_NE(form, nullptr);
    html_input *text = form->inputs, *image = text->next, *submit = image->next;

    // Without a destination: the room needed, the NUL counted.
    EXPECT_EQ(field_text(text, nullptr, 0), 10);
    char buf[10];
    EXPECT_EQ(field_text(text, buf, sizeof(buf)), 9);
    EXPECT_STREQ(buf, "a+b=c%26d");
    EXPECT_STREQ(text->escaped_name, "a+b");
    EXPECT_STREQ(text->escaped_value, "c%26d");
    // Too small a destination is refused, not cut.
    EXPECT_EQ(field_text(text, buf, 9), -1);

    // An unchosen image or submit sends nothing.
    EXPECT_EQ(image_field_text(image, nullptr, 0), 0);
    EXPECT_EQ(field_text(submit, nullptr, 0), 0);
    image->from_cred = 1;
    submit->from_cred = 1;
    char img[16];
    EXPECT_EQ(image_field_text(image, nullptr, 0), 13);
    EXPECT_EQ(image_field_text(image, img, sizeof(img)), 12);
    EXPECT_STREQ(img, "i.x=12&i.y=3");
    EXPECT_EQ(field_text(submit, nullptr, 0), 4);
    free_forms(form);
}

// Every allocation failure of filling and building gives none or leaves
// the entry out, never a cut or half-escaped form, and leaks nothing.
TEST_F(Form, AllocationFailures)
{
    const char *html = "<form><input type=text name=user><input type=password name=pass>"
                       "<input type=checkbox name=c><input type=image name=go>";
    long n = 1;
    for (; n < 200; n++) {
        SCOPED_TRACE(n);
        FilledForm f(html, "user=a b^pass=p&q^+lang=en");
        fv_alloc_fail_after(n);
        char *data = build_form_data(f.forms);
        long made = fv_alloc_fail_after(0);
        std::string got = owned(data);
        if (got != "(none)") {
            EXPECT_EQ(got, "lang=en&user=a+b&pass=p%26q&c=on&go.x=0&go.y=0");
            break;
        }
        ASSERT_LT(made, 100);
    }
    EXPECT_LT(n, 200) << "never succeeded";
    n = 1;
    for (; n < 200; n++) {
        SCOPED_TRACE(n);
        htmltest::Page page(html);
        html_form *form = parse_html(page.page->data, page.page->length, nullptr, nullptr);
        fv_alloc_fail_after(n);
        int added = apply_entry_to_form(form, "+lang", "en", names_equal);
        int updated = apply_entry_to_form(form, "user", "u", names_equal);
        long made = fv_alloc_fail_after(0);
        EXPECT_EQ(updated, 0);
        char *data = build_form_data(form);
        std::string got = owned(data);
        free_forms(form);
        if (got == "lang=en&user=u&pass=&c=on&go.x=0&go.y=0")
            break;
        // What could not be made is left out, the page's value kept.
        EXPECT_EQ(got, added < 0 ? "user=u&pass=&c=on&go.x=0&go.y=0"
                                 : "lang=en&user=&pass=&c=on&go.x=0&go.y=0");
        ASSERT_LT(made, 100);
    }
    EXPECT_LT(n, 200) << "never succeeded";
}

} // namespace
