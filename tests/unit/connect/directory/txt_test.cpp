// Parsing of the TXT answer message by the query's completion handler,
// from messages built byte by byte.
#include "directory_test.h"

#include "tests/support/dns_bytes.h"

#include "platform/system/system.h"

#include <ares.h>

namespace {

using fvtest::u16;
using fvtest::wire;

// Type 16 is TXT and class 1 is IN.
const std::string kQuestion = wire("x.dir.test") + u16(16) + u16(1);

// One resource record to be written into a message. The defaults make a TXT record of class IN, so
// a test sets only what it wants to be different.
struct Rr {
    std::string data;
    unsigned type = 16, rclass = 1;
    // A compression pointer to offset 12, right behind the header, where the first question's name
    // starts. In a message without a question that offset is the record itself, so such a row
    // needs an owner written in full.
    std::string owner = "\xc0\x0c"; // the question's name
    int data_len = -1;              // stated length; -1: the data's
};

// Puts a length byte before each part, as TXT data has it: "abc" becomes 3, a, b, c. A part may
// have 255 bytes at most to fit that byte.
std::string strings(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const auto &p : parts)
        out += static_cast<char>(p.size()) + p;
    return out;
}

Rr txt(std::initializer_list<std::string> parts)
{
    return Rr{strings(parts)};
}

// Builds header, questions and records. A negative answers states the true number of records;
// another value lets the header disagree with what follows. cut takes bytes off the end and must
// not exceed the message's size.
std::string message(const std::vector<Rr> &rrs, int answers = -1, int questions = 1, size_t cut = 0)
{
    std::string m = u16(0x1234) + u16(0x8180) + u16(static_cast<unsigned>(questions)) +
                    u16(static_cast<unsigned>(answers < 0 ? static_cast<int>(rrs.size()) : answers)) + u16(0) + u16(0);
    for (int i = 0; i < questions; i++)
        m += kQuestion;
    // Behind the owner come 10 fixed bytes: type, class, a lifetime of 300 seconds written as two
    // halves, and the data length.
    for (const Rr &r : rrs)
        m += r.owner + u16(r.type) + u16(r.rclass) + u16(0) + u16(300) +
             u16(r.data_len < 0 ? static_cast<unsigned>(r.data.size()) : static_cast<unsigned>(r.data_len)) + r.data;
    m.resize(m.size() - cut);
    return m;
}

class TxtAnswer : public dirtest::Logged {
protected:
    // handle - the text the handler stores, or "(none)".
    std::string handle(const std::string &msg, int status = ARES_SUCCESS)
    {
        char *slot = nullptr;
        std::string copy = msg; // exactly sized, so a read past the end shows
        // At least one byte is asked for, since malloc(0) may return null.
        auto *buf = static_cast<unsigned char *>(malloc(copy.size() ? copy.size() : 1));
        memcpy(buf, copy.data(), copy.size());
        txt_answer_handler(&slot, status, 0, buf, static_cast<int>(copy.size()));
        // Released before the text is read, so the stored text has to be a copy and not a pointer
        // into the message.
        free(buf);
        std::string out = slot ? std::string(slot) : "(none)";
        fv_free(slot);
        return out;
    }
};

TEST_F(TxtAnswer, RecordsAndStrings)
{
    const Rr cname{wire("alias.dir.test"), 5};
    Rr bad_len = txt({"abcd"});
    // The length byte says 10 but only 4 characters follow. The literal is split because the a of
    // "abcd" would be read as part of the escape.
    bad_len.data = std::string("\x0a" "abcd", 5); // a string longer than its record
    Rr long_owner = txt({"full"});
    long_owner.owner = wire("x.dir.test");
    Rr looping = txt({"loop"});
    // The first record starts right after the header and the question, so this pointer leads to
    // its own offset and would be followed forever without a guard.
    looping.owner = u16(0xc000 | static_cast<unsigned>(12 + kQuestion.size())); // at itself
    Rr ch = txt({"abc"});
    ch.rclass = 3;
    Rr ch_cname = cname;
    ch_cname.rclass = 3;
    Rr empty_data{""};

    // logged is the entire log expected for the row, and an empty one means that nothing may be
    // written. In the cut rows a TXT record of "abc" takes 2 + 10 + 4 = 16 bytes, so a cut of 10
    // leaves the owner, type and class.
    struct Case {
        const char *what;
        std::string msg;
        const char *text;
        const char *logged;
    } cases[] = {
        // One record, two joined longer first (the second first when the
        // same length).
        {"one", message({txt({"abc"})}), "abc", ""},
        {"abc defgh", message({txt({"abc"}), txt({"defgh"})}), "defghabc", ""},
        {"defgh abc", message({txt({"defgh"}), txt({"abc"})}), "defghabc", ""},
        {"abc xyz", message({txt({"abc"}), txt({"xyz"})}), "xyzabc", ""},
        {"two strings: the first", message({txt({"first", "second"})}), "first", ""},
        {"empty string", message({txt({""})}), "", ""},
        {"zero byte in a string", message({txt({std::string("ab\0cd", 5)})}), "ab", ""},
        {"owner name in full", message({long_owner}), "full", ""},
        // Counts.
        {"three", message({txt({"a"}), txt({"b"}), txt({"c"})}), "(none)", ""},
        {"none", message({}), "(none)", ""},
        {"two stated, one there", message({txt({"abc"})}, 2), "(none)", ""},
        {"no question", message({long_owner}, -1, 0), "full", ""},
        {"two questions", message({txt({"abc"})}, -1, 2), "abc", ""},
        // Records turned down, and what is logged.
        {"CNAME and TXT", message({cname, txt({"abc"})}), "(none)", "Bad type.\n"},
        {"TXT and CNAME", message({txt({"abc"}), cname}), "(none)", "Bad type.\n"},
        {"class CH", message({ch}), "(none)", "Bad class.\n"},
        {"class before type", message({ch_cname}), "(none)", "Bad class.\n"},
        {"data length 0", message({empty_data}), "(none)", "No RRs.\n"},
        {"string past its record", message({bad_len}), "(none)", ""},
        {"owner name loops", message({looping}), "(none)", ""},
        // Cut messages.
        {"record past the end", message({txt({"abcdef"})}, -1, 1, 3), "(none)", ""},
        {"fixed fields past the end", message({txt({"abc"})}, -1, 1, 10), "(none)", ""},
        {"second record past the end", message({txt({"abc"}), txt({"defg"})}, -1, 1, 2), "(none)", ""},
        {"question past the end", message({}, 1).substr(0, 20), "(none)", ""},
        {"header only", message({}).substr(0, 12), "(none)", ""},
        {"short header", message({}).substr(0, 11), "(none)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Lines of an earlier row would otherwise be joined into this row's log.
        clear_log();
        EXPECT_EQ(handle(c.msg), c.text);
        EXPECT_EQ(log(), c.logged);
    }
}

TEST_F(TxtAnswer, StatusAndSlot)
{
    // A failure status with a message is read like any other; without a
    // message nothing happens.
    EXPECT_EQ(handle(message({txt({"abc"})}), ARES_ENOTFOUND), "abc");
    // Stays null when the handler is called without a message, as when the channel is destroyed
    // with the query pending.
    char *slot = nullptr;
    txt_answer_handler(&slot, ARES_EDESTRUCTION, 0, nullptr, 0);
    EXPECT_EQ(slot, nullptr);

    // The position after a record.
    const std::string m = message({txt({"abc"}), txt({"de"})});
    const auto *bytes = reinterpret_cast<const uint8_t *>(m.data());
    char *text = nullptr;
    size_t next = 0;
    // Reading starts behind the 12 header bytes and the question, at the first record.
    ASSERT_EQ(read_txt_record(bytes, m.size(), 12 + kQuestion.size(), DNS_TYPE_TXT, &text, &next), 0);
    EXPECT_STREQ(text, "abc");
    // The owner pointer takes 2 bytes, the fixed fields 10, and the data 4, a length byte and
    // "abc".
    EXPECT_EQ(next, 12 + kQuestion.size() + 2 + 10 + 4);
    fv_free(text);
    // next is both the start, passed by value, and the place for the new position, so records can
    // be read one after another.
    ASSERT_EQ(read_txt_record(bytes, m.size(), next, DNS_TYPE_TXT, &text, &next), 0);
    EXPECT_STREQ(text, "de");
    EXPECT_EQ(next, m.size());
    fv_free(text);
    // No record is left at the end of the message. text still holds the released pointer from
    // before, so the null below shows that a failing call clears it.
    EXPECT_EQ(read_txt_record(bytes, m.size(), next, DNS_TYPE_TXT, &text, &next), -1);
    EXPECT_EQ(text, nullptr);
}

} // namespace
