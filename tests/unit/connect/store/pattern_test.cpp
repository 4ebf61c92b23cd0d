// The wildcard rule of stored network keys: known answers, and the same
// answers as the rule's plain backtracking form on every small pattern and
// on random ones.
#include "tests/unit/connect/store/pattern_model.h"

#include "connect/store/store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using storetest::backtracking_model;

TEST(MatchPattern, KnownAnswers)
{
    const std::string sixes(64, '6');
    const std::string many = "%6%6%6%6%6%6%6%6%6%6%6%7";
    struct Case {
        std::string pattern, text;
        bool match;
    } cases[] = {
        // "%" matches every SSID, the empty one included.
        {"%", "616263", true},
        {"%", "", true},
        {"%%%", "", true},
        // 6%3: begins with 6 and ends with 3.
        {"6%3", "616263", true},
        {"6%3", "63", true},
        {"6%3", "6162", false},
        {"6%3", "6", false},
        {"6%3", "3", false},
        {"61%", "616264", true},
        {"61%", "61", true},
        {"61%", "6", false},
        // No "%": equality.
        {"", "", true},
        {"", "6", false},
        {"616263", "616263", true},
        {"616263", "61626", false},
        {"616263", "6162634", false},
        // Case matters; "%" in the text is a plain character.
        {"6A", "6a", false},
        {"6%", "6%", true},
        {"a%b%c", "aXbYc", true},
        {"a%b%c", "abc", true},
        {"a%b%c", "acb", false},
        {"%b%b", "abab", true},
        {"%ab", "aab", true},
        // Many "%" against 64 digits: answered at once either way.
        {many, sixes, false},
        {many, sixes.substr(1) + "7", true},
        {many, "67", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(match_pattern(c.pattern.c_str(), c.text.c_str()), c.match ? 1 : 0)
            << "'" << c.pattern << "' against '" << c.text << "'";
    EXPECT_EQ(match_pattern(nullptr, "6"), 0);
    EXPECT_EQ(match_pattern("%", nullptr), 0);
}

// Every pattern of up to 6 characters over "a", "b", "%" against every text
// of up to 6 characters over "a", "b".
TEST(MatchPattern, SameAsBacktrackingOnEverySmallPattern)
{
    auto all = [](const std::string &alphabet, size_t max) {
        std::vector<std::string> out = {""};
        for (size_t i = 0; i < out.size(); i++)
            if (out[i].size() < max)
                for (char c : alphabet)
                    out.push_back(out[i] + c);
        return out;
    };
    const auto patterns = all("ab%", 6), texts = all("ab", 6);
    size_t matches = 0;
    for (const auto &p : patterns)
        for (const auto &t : texts) {
            const bool want = backtracking_model(p.c_str(), t.c_str());
            matches += want;
            ASSERT_EQ(match_pattern(p.c_str(), t.c_str()) == 1, want) << "'" << p << "' against '" << t << "'";
        }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(matches, patterns.size() * texts.size() / 20);
}

// Random hex patterns and SSID texts of real lengths, with a few "%".
TEST(MatchPattern, SameAsBacktrackingOnRandomPatterns)
{
    std::mt19937 rng(20090306);
    const char digits[] = "0123456789abcdef";
    size_t matches = 0, runs = 20000;
    for (size_t i = 0; i < runs; i++) {
        // A narrow alphabet makes partial matches, and so backtracking,
        // common.
        const int width = 1 + static_cast<int>(rng() % 3);
        std::string text, pattern;
        const size_t text_len = rng() % 24;
        for (size_t j = 0; j < text_len; j++)
            text += digits[rng() % width];
        // Half the patterns are cut from the text, so that many match.
        if (rng() % 2 && !text.empty()) {
            for (char c : text)
                pattern += rng() % 4 == 0 ? '%' : c;
            if (rng() % 2)
                pattern.erase(rng() % pattern.size(), rng() % 3);
        } else {
            const size_t pattern_len = rng() % 12;
            for (size_t j = 0; j < pattern_len; j++)
                pattern += rng() % 3 == 0 ? '%' : digits[rng() % width];
        }
        const bool want = backtracking_model(pattern.c_str(), text.c_str());
        matches += want;
        ASSERT_EQ(match_pattern(pattern.c_str(), text.c_str()) == 1, want)
            << "'" << pattern << "' against '" << text << "'";
    }
    EXPECT_GT(matches, runs / 10);
    EXPECT_LT(matches, runs * 9 / 10);
}

} // namespace
