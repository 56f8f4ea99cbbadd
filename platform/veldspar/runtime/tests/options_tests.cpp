#include <gtest/gtest.h>

#include "options.h"

namespace {

TEST(OptionText, SplitsOnWhitespaceAndHonoursBackslashes) {
    EXPECT_EQ(splitOptionText("  -t  a\\ b.so\t--\n"), (std::vector<std::string>{"-t", "a b.so", "--"}));
    EXPECT_EQ(splitOptionText("a\\\\b \\ "), (std::vector<std::string>{"a\\b", " "}));
    EXPECT_TRUE(splitOptionText(" \t ").empty());
}

TEST(OptionText, JoinedWordsSplitBackUnchanged) {
    std::vector<std::string> words{"-t", "/dir with space/x\\y.so", "a\tb", "\\"};
    EXPECT_EQ(splitOptionText(joinOptionWords(words)), words);
}

TEST(OptionWords, StopAfterTheSeparatorOrBeforeTheProgram) {
    struct Case_s {
        std::vector<std::string> words;
        std::size_t consumed;
        std::string tool;
    } cases[] = {
        {{"-t", "x.so", "--", "-t", "y"}, 3, "x.so"},
        {{"-t", "x.so", "prog", "-t", "y"}, 2, "x.so"},
        {{"prog", "-t"}, 0, ""},
        {{"-t", "x.so", "-t", "y.so"}, 4, "y.so"},
    };
    for (const Case_s& c : cases) {
        Options_s options = defaultOptions();
        std::size_t consumed = 99;
        std::string error;
        ASSERT_TRUE(parseOptionWords(c.words, options, consumed, error)) << error;
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(options.tool, c.tool);
    }
}

TEST(OptionWords, FormattedOptionsParseBackAlike) {
    Options_s options = defaultOptions();
    options.tool = "/a b/t.so";
    Options_s parsed = defaultOptions();
    std::size_t consumed = 0;
    std::string error;
    std::vector<std::string> words = optionWords(options);
    ASSERT_TRUE(parseOptionWords(words, parsed, consumed, error)) << error;
    EXPECT_EQ(consumed, words.size());
    EXPECT_EQ(parsed.tool, options.tool);
}

}  // namespace
