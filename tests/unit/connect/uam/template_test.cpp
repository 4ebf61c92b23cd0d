// The login script model: reading steps, the list operations, the
// authentication domains and certificate flag, the placeholders of a
// template, and what running out of memory leaves.
#include "tests/unit/connect/uam/uam_test.h"

#include <string.h>

using htmltest::Html;

class Template : public Html {};
using uamtest::entries;
using uamtest::readable;
using uamtest::script;

namespace {

// steps - every step of text as entries() writes it, each followed by
// where the cursor stands after it ("@N" bytes from the start).
std::string steps(const std::string &text)
{
    std::string out;
    const char *start = text.c_str(), *cursor = start;
    // A caller that loops while text remains always reaches the end.
    for (int guard = 0; *cursor && guard < 100; guard++) {
        template_entry *list = parse_script_step(&cursor);
        out += (out.empty() ? "" : " | ") + entries(list) + " @" +
               std::to_string(cursor - start);
        template_free(list);
    }
    return out;
}

TEST_F(Template, ParseScriptSteps)
{
    struct Case {
        const char *text; // script() notation
        const char *steps;
    } cases[] = {
        // Entries come in reverse text order; a value runs to the next
        // separator and may hold "=".
        {"a=1^b=x=y", "b=x=y a=1 @9"},
        {"a=1^", "a=1 @4"},
        {"a=^=b^c=", "c= =b a= @8"},
        // Steps end at "|" 0x01 where an entry starts.
        {"a=1^|^b=2", "a=1 @6 | b=2 @9"},
        {"|^a=1", "(none) @2 | a=1 @5"},
        {"a=1^|^|^b=2", "a=1 @6 | (none) @8 | b=2 @11"},
        // After a value character the pair is part of the value.
        {"a=x|^b=2", "b=2 a=x| @8"},
        // A "|" at the end without its 0x01 is text without "=".
        {"a=1^|", "a=1 @5"},
        // Text without "=" runs on into the next entry's name, separators
        // included; a step of such text alone gives no list and the
        // cursor still moves on.
        {"abc^d=1", "abc^d=1 @7"},
        {"abc^|^b=2", "(none) @6 | b=2 @9"},
        {"abc", "(none) @3"},
        // Placeholders and other bytes stay as they are.
        {"user=@u^x=@q", "x=@q user=@u @12"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(steps(script(c.text)), c.steps) << c.text;

    // An empty text gives none and the cursor stays.
    const char *empty = "";
    const char *cursor = empty;
    EXPECT_EQ(parse_script_step(&cursor), nullptr);
    EXPECT_EQ(cursor, empty);

    // Each entry is logged by its name alone.
    new_log();
    std::string text = script("user=guest^password=s3cret");
    cursor = text.c_str();
    template_free(parse_script_step(&cursor));
    EXPECT_EQ(new_log(), (std::vector<std::string>{"Added user\n", "Added password\n"}));
}

TEST_F(Template, FindRemoveTakeForEach)
{
    std::string text = script("u=1^b=x=y^u=2^B=3");
    const char *cursor = text.c_str();
    template_entry *list = parse_script_step(&cursor);

    // The last of the text is found first; names compare exactly.
    EXPECT_STREQ(template_find(list, "u"), "2");
    EXPECT_STREQ(template_find(list, "b"), "x=y");
    EXPECT_STREQ(template_find(list, "B"), "3");
    EXPECT_EQ(template_find(list, "U"), nullptr);
    EXPECT_EQ(template_find(list, nullptr), nullptr);

    template_remove(&list, "u");
    EXPECT_STREQ(template_find(list, "u"), "1");
    template_remove(&list, "missing");
    EXPECT_EQ(entries(list), "B=3 b=x=y u=1");
    char *taken = template_take(&list, "b");
    EXPECT_STREQ(taken, "x=y");
    fv_free(taken);
    EXPECT_EQ(template_take(&list, "b"), nullptr);
    EXPECT_EQ(entries(list), "B=3 u=1");

    // for_each goes in list order and stops at the first non-zero result.
    std::string seen;
    auto visit = [](const char *name, const char *value, void *ctx) {
        *static_cast<std::string *>(ctx) += std::string(name) + value + ";";
        return strcmp(name, "u") == 0 ? 7 : 0;
    };
    list = template_add(list, "z", "9");
    EXPECT_EQ(template_for_each(list, visit, &seen), 7);
    EXPECT_EQ(seen, "z9;B3;u1;");
    EXPECT_EQ(template_for_each(list, nullptr, &seen), 0);
    EXPECT_EQ(template_for_each(nullptr, visit, &seen), 0);
    template_remove(&list, "u");
    seen.clear();
    EXPECT_EQ(template_for_each(list, visit, &seen), 0);
    EXPECT_EQ(seen, "z9;B3;");
    template_free(list);
    template_free(nullptr);
}

TEST_F(Template, AuthenticationDomains)
{
    struct Case {
        const char *text;
        int flag_before;
        const char *domains; // none: nullptr
        int flag_after;
        const char *left;    // entries() of what stays
        const char *logged;
    } cases[] = {
        // The first present of secDom, #d, #s, #ds counts, wherever it
        // stands; only its entry goes.
        {"secDom=a.test,b.test^#s=0", 0, "a.test,b.test", 0, "#s=0",
         "Authentication domain(s): a.test,b.test\n"},
        {"#ds=y^#d=z", 0, "z", 0, "#ds=y", "Authentication domain(s): z\n"},
        {"#ds=y^user=u", 0, "y", 0, "user=u", "Authentication domain(s): y\n"},
        {"#d=1^#d=2", 0, "2", 0, "#d=1", "Authentication domain(s): 2\n"},
        // "#s" gives no list; only the value 0 sets the flag.
        {"#s=0^#ds=q", 0, nullptr, 1, "#ds=q", "Certificate errors ignored\n"},
        {"#s=1", 0, nullptr, 0, "(none)", "Authentication domain(s): NULL\n"},
        {"#s=00", 0, nullptr, 0, "(none)", "Authentication domain(s): NULL\n"},
        {"user=u", 0, nullptr, 0, "user=u", "Authentication domain(s): NULL\n"},
        // A flag the caller set is reported instead of the list.
        {"secDom=*", 1, "*", 1, "(none)", "Certificate errors ignored\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = script(c.text);
        const char *cursor = text.c_str();
        template_entry *list = parse_script_step(&cursor);
        int flag = c.flag_before;
        new_log();
        char *domains = template_auth_domains(&list, &flag);
        EXPECT_EQ(htmltest::owned(domains), c.domains ? c.domains : "(none)");
        EXPECT_EQ(flag, c.flag_after);
        EXPECT_EQ(entries(list), c.left);
        EXPECT_EQ(new_log(), std::vector<std::string>{c.logged});
        template_free(list);
    }
}

TEST_F(Template, ScriptUpdate)
{
    struct Case {
        const char *text;
        const char *user, *password; // none: nullptr
        int code;
        const char *after; // the text afterwards
    } cases[] = {
        // No placeholder: 0 whatever is given.
        {"a=1", nullptr, nullptr, 0, "a=1"},
        {"a=@x^b=@", nullptr, nullptr, 0, "a=@x^b=@"},
        // Which credential is missing.
        {"user=@u^pass=@p", nullptr, "p", 103, "user=@u^pass=@p"},
        {"user=@u^pass=@p", "u", nullptr, 104, "user=@u^pass=@p"},
        {"user=@u^pass=@p", nullptr, nullptr, 105, "user=@u^pass=@p"},
        {"user=@u", nullptr, nullptr, 103, "user=@u"},
        {"pass=@p", nullptr, nullptr, 104, "pass=@p"},
        // Replaced in one pass, every occurrence, nothing scanned again.
        {"user=@u^pass=@p", "u", "p", 0, "user=u^pass=p"},
        {"@u@u@p", "ab", "", 0, "abab"},
        {"x=@u", "@p", "secret", 0, "x=@p"},
        {"@@u@", "me", nullptr, 0, "@me@"},
        {"pass=@p", nullptr, "a b&c", 0, "pass=a b&c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char *text = fv_strdup(script(c.text).c_str());
        const char *before = text;
        EXPECT_EQ(script_update(&text, c.user, c.password), c.code);
        EXPECT_EQ(readable(text), c.after);
        if (c.code) {
            EXPECT_EQ(text, before); // unchanged, the same text
        }
        fv_free(text);
    }
}

// Every allocation failure: nothing leaks (the sanitizer build looks), the
// text stays as it was and the list keeps what was made.
TEST_F(Template, AllocationFailures)
{
    const std::string source = script("user=@u^pass=@p");
    long n = 1;
    for (; n < 200; n++) {
        SCOPED_TRACE(n);
        char *text = fv_strdup(source.c_str());
        fv_alloc_fail_after(n);
        int code = script_update(&text, "guest", "s3cret");
        long made = fv_alloc_fail_after(0);
        if (code == 0) {
            EXPECT_EQ(readable(text), "user=guest^pass=s3cret");
            fv_free(text);
            break;
        }
        EXPECT_EQ(code, SCRIPT_NO_MEMORY);
        EXPECT_EQ(text, source);
        fv_free(text);
        ASSERT_LT(made, 100);
    }
    EXPECT_LT(n, 200) << "never succeeded";
    n = 1;
    for (; n < 200; n++) {
        SCOPED_TRACE(n);
        const std::string text = script("a=1^b=2^c=3");
        const char *cursor = text.c_str();
        fv_alloc_fail_after(n);
        template_entry *list = parse_script_step(&cursor);
        long made = fv_alloc_fail_after(0);
        // An entry that cannot be made is dropped; the step is read on.
        EXPECT_EQ(*cursor, '\0');
        std::string got = entries(list);
        template_free(list);
        if (got == "c=3 b=2 a=1")
            break;
        EXPECT_TRUE(got == "c=3 b=2" || got == "c=3 a=1" || got == "b=2 a=1") << got;
        ASSERT_LT(made, 100);
    }
    EXPECT_LT(n, 200) << "never succeeded";
}

} // namespace
