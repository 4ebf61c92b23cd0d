// The log configuration that the service sends, and what it switches in
// the core log.
#include "tests/support/corelog_world.h"

namespace {

using CoreLog = fvtest::CoreLogWorld;

TEST_F(CoreLog, ConfigurationDocuments)
{
    struct Case {
        const char *doc; // none: no document
        int core_on, general_kept;
    } cases[] = {
        {nullptr, 0, 1},
        {"", 0, 1},
        {"<config/>", 0, 1},
        {"<log><id>1</id><status>2</status></log>", 1, 1},
        {"<log><id>7</id><status>1</status></log>", 0, 1},                  // ignored id
        {"<log><id>x</id><status>0</status></log>", 0, 0},                  // not a number: id 0
        {"<log><status>0</status></log>", 0, 1},                            // no id: skipped
        {"<LOG><ID> 1</ID><STATUS>1</STATUS></LOG>", 1, 1},                 // case, spaces
        {"<log><id>0</id><status>0</status></log><log><id>1</id><status>1</status></log>", 1, 0},
        {"<log><id>1</id><status>1</status></log><log><id>1</id><status>0</status></log>", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc ? c.doc : "(none)");
        reset_store();
        if (c.doc)
            apply(c.doc);
        else
            config_apply(nullptr, 0);
        EXPECT_EQ(corelog_is_on(), c.core_on);
        EXPECT_EQ(corelog_exists(CORELOG_DEBUG), c.core_on);
        EXPECT_EQ(corelog_exists(CORELOG_GENERAL), c.general_kept);
    }
    // The host's length bounds the document: the log element past it is not read.
    reset_store();
    std::string doc = "<log><id>1</id><status>1</status></log>";
    config_apply(doc.data(), doc.size() - 7);
    EXPECT_EQ(corelog_is_on(), 0);
    EXPECT_EQ(config_update(doc.data(), static_cast<int>(doc.size())), 0);
    EXPECT_EQ(corelog_is_on(), 1);
}

// A negative length is no document: the defaults.
TEST_F(CoreLog, NegativeLengthIsNoDocument)
{
    std::string doc = "<log><id>1</id><status>1</status></log>";
    EXPECT_EQ(config_update(doc.data(), -1), 0);
    EXPECT_EQ(corelog_is_on(), 0);
}

} // namespace
