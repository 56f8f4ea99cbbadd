/*
 * Checks how option text becomes words, words become an Options_s, and options become words again.
 * Text from VELDSPAR_OPTIONS and words from the command line can be parsed into the same Options_s
 * one after the other, so a later list overrides an earlier one, while a contradiction within one
 * list is an error. Parsing reports failure by its return value and a message, and
 * parseOptionWords also gives the number of words it consumed, which tells the caller where the
 * program begins. Most tests start from defaultOptions() and run a table of cases. The last one
 * holds the README's option table to the descriptions in the code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <utility>

#include "options.h"

namespace {

TEST(OptionText, SplitsOnWhitespaceAndHonoursBackslashes) {
    EXPECT_EQ(splitOptionText("  -t  a\\ b.so\t--\n"), (std::vector<std::string>{"-t", "a b.so", "--"}));
    EXPECT_EQ(splitOptionText("a\\\\b \\ "), (std::vector<std::string>{"a\\b", " "}));
    EXPECT_TRUE(splitOptionText(" \t ").empty());
}

TEST(OptionText, JoinedWordsSplitBackUnchanged) {
    // These words hold each character that needs an escape: space, tab and backslash, including a
    // word that is nothing but a backslash.
    std::vector<std::string> words{"-t", "/dir with space/x\\y.so", "a\tb", "\\"};
    EXPECT_EQ(splitOptionText(joinOptionWords(words)), words);
}

TEST(OptionWords, StopAfterTheSeparatorOrBeforeTheProgram) {
    // `consumed` is the index of the program's first word. The separator counts as consumed, so
    // "-t x.so -- ..." gives 3, while a program's name does not, so "-t x.so prog ..." gives 2.
    // Options after that point belong to the program and must not change the tool.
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
        // Starts at a value that no case expects, so the case with 0 passes only if the parser
        // really writes the count.
        std::size_t consumed = 99;
        std::string error;
        ASSERT_TRUE(parseOptionWords(c.words, options, consumed, error)) << error;
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(options.tool, c.tool);
    }
}

TEST(OptionWords, ReadTheirValues) {
    Options_s options = defaultOptions();
    std::size_t consumed = 0;
    std::string error;
    ASSERT_TRUE(parseOptionWords(
        {"--delay-us=7:9", "--delay-every=3", "--delay-budget=2.5", "--seed=0", "--count-accesses",
         "--flights=64", "--reports-per-race=0", "--summary=no", "--error-exitcode=0", "--log-file=a=%p"},
        options, consumed, error))
        << error;
    EXPECT_EQ(options.delayUs.minUs, 7u);
    EXPECT_EQ(options.delayUs.maxUs, 9u);
    EXPECT_EQ(options.delayEvery, 3u);
    EXPECT_EQ(options.delayBudget, 2.5);
    EXPECT_EQ(options.flights, 64u);
    // `given` keeps an explicit seed of 0 apart from no seed at all.
    EXPECT_TRUE(options.seed.given);
    EXPECT_EQ(options.seed.value, 0u);
    EXPECT_TRUE(options.countAccesses);
    EXPECT_FALSE(options.everyAccess);
    EXPECT_EQ(options.reportsPerRace, 0u);
    EXPECT_EQ(options.summary, Summary::no);
    EXPECT_TRUE(options.errorExitcode.given);
    EXPECT_EQ(options.errorExitcode.value, 0u);
    // Only the first '=' separates name and value, so a file name may contain more of them.
    EXPECT_EQ(options.logFile, "a=%p");
    // The conflict lies within one list, which is an error. Between two lists the later one would
    // win.
    EXPECT_FALSE(parseOptionWords({"--delay-us=40", "--every-access"}, options, consumed, error));
    Options_s single = defaultOptions();
    ASSERT_TRUE(parseOptionWords({"--delay-us=40"}, single, consumed, error)) << error;
    // A single number sets both ends of the range, so 40 means 40:40.
    EXPECT_EQ(single.delayUs.minUs, 40u);
    EXPECT_EQ(single.delayUs.maxUs, 40u);
    // Options of the reports combine with --every-access.
    Options_s exhaustive = defaultOptions();
    EXPECT_TRUE(parseOptionWords(
        {"--every-access", "--reports-per-race=3", "--summary=yes", "--error-exitcode=255", "--log-file=x"},
        exhaustive, consumed, error))
        << error;
    EXPECT_EQ(exhaustive.reportsPerRace, 3u);
    EXPECT_EQ(exhaustive.summary, Summary::yes);
    EXPECT_EQ(exhaustive.errorExitcode.value, 255u);
}

TEST(OptionWords, RejectBadValuesNamingTheOption) {
    // Several values lie just past a limit: 4294967296 is 2^32 and 18446744073709551616 is 2^64,
    // each one more than its integer type holds, while 65 flights, 101 percent and exit code 256
    // follow the largest values accepted in other tests. Signs, spaces, hexadecimal and exponents
    // are refused although the standard number parsers would take many of them. --every-access=1
    // is an unknown option because that option takes no value.
    const std::pair<const char*, const char*> cases[] = {
        {"--delay-us=9:7", "--delay-us needs"},
        {"--delay-us=", "--delay-us needs"},
        {"--delay-us=1000001", "--delay-us needs"},
        {"--delay-us=-1", "--delay-us needs"},
        {"--delay-us=5:", "--delay-us needs"},
        {"--delay-us=5x", "--delay-us needs"},
        {"--delay-every=0", "--delay-every needs"},
        {"--delay-every=4294967296", "--delay-every needs"},
        {"--delay-budget=101", "--delay-budget needs"},
        {"--delay-budget=nan", "--delay-budget needs"},
        {"--delay-budget=-1", "--delay-budget needs"},
        {"--seed=abc", "--seed needs"},
        {"--seed=18446744073709551616", "--seed needs"},
        {"--seed", "--seed needs a value"},
        {"--flights=65", "--flights needs"},
        {"--flights=-1", "--flights needs"},
        {"--every-access=1", "unknown option"},
        {"--bogus=1", "unknown option '--bogus=1'"},
        {"--reports-per-race=-1", "--reports-per-race needs"},
        {"--reports-per-race", "--reports-per-race needs a value"},
        {"--summary=off", "--summary needs auto, yes or no, not 'off'"},
        {"--summary=", "--summary needs auto, yes or no"},
        {"--error-exitcode=256", "--error-exitcode needs"},
        {"--error-exitcode=x", "--error-exitcode needs"},
        {"--log-file=", "--log-file needs a file name"},
        {"--delay-budget=0x10", "--delay-budget needs"},
        {"--delay-budget=1e2", "--delay-budget needs"},
        {"--delay-budget=1.2.3", "--delay-budget needs"},
        {"--delay-budget=.", "--delay-budget needs"},
        {"--delay-budget= 5", "--delay-budget needs"},
        {"--delay-every=0x10", "--delay-every needs"},
        {"--delay-every=1e2", "--delay-every needs"},
        {"--delay-us=+5", "--delay-us needs"},
    };
    for (const auto& c : cases) {
        Options_s options = defaultOptions();
        std::size_t consumed = 0;
        std::string error;
        EXPECT_FALSE(parseOptionWords({c.first}, options, consumed, error)) << c.first;
        // Compares only the start of the message, so the wording after the listed text may change.
        EXPECT_EQ(error.rfind(c.second, 0), 0u) << c.first << ": " << error;
    }
}

TEST(OptionWords, TakePlainDecimalPercentages) {
    // Each value has an exact binary representation, so comparing doubles for equality is sound. A
    // digit is needed on only one side of the point.
    const std::pair<const char*, double> cases[] = {
        {"0", 0}, {"7", 7}, {"2.5", 2.5}, {".5", 0.5}, {"100.", 100}};
    for (const auto& c : cases) {
        Options_s options = defaultOptions();
        std::size_t consumed = 0;
        std::string error;
        ASSERT_TRUE(parseOptionWords({std::string("--delay-budget=") + c.first}, options, consumed, error))
            << c.first << ": " << error;
        EXPECT_EQ(options.delayBudget, c.second) << c.first;
    }
}

TEST(OptionWords, ToolIsNotAnOption) {
    // A word after -t that begins with '-' is taken for a forgotten tool name, not for a file. A
    // file with such a name is still reachable through a path, as "./-x.so" shows below.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"-t", "--", "prog"}, "-t needs a tool module, not the option '--'"},
        {{"-t", "--every-access", "prog"}, "-t needs a tool module, not the option '--every-access'"},
        {{"-t", ""}, "-t needs a tool module"},
    };
    for (const auto& c : cases) {
        Options_s options = defaultOptions();
        std::size_t consumed = 0;
        std::string error;
        EXPECT_FALSE(parseOptionWords(c.first, options, consumed, error)) << c.first[1];
        // The whole message is compared, so the empty name must give the short form without "not
        // the option".
        EXPECT_EQ(error, c.second);
    }
    Options_s options = defaultOptions();
    std::size_t consumed = 0;
    std::string error;
    ASSERT_TRUE(parseOptionWords({"-t", "./-x.so", "prog"}, options, consumed, error)) << error;
    EXPECT_EQ(options.tool, "./-x.so");
}

// VELDSPAR_OPTIONS first, then the launcher's command line over it.
TEST(OptionWords, TheLaterListWinsWhereTheyDisagree) {
    // The merged list shows what survives. --every-access on the command line removes both
    // "--delay-every=3" and "--delay-us=7" from the variable, and in the other direction
    // --delay-every=3 removes --every-access but keeps --count-accesses, which fits either mode. A
    // null variable stands for an unset one and changes nothing.
    struct Case_s {
        const char* variable;
        std::vector<std::string> commandLine;
        std::vector<std::string> merged;
    } cases[] = {
        {"--delay-every=3 --seed=4", {"--seed=5"}, {"--delay-every=3", "--seed=5"}},
        {"-t a.so --count-accesses", {"-t", "b.so"}, {"-t", "b.so", "--count-accesses"}},
        {"--delay-every=3 --delay-us=7", {"--every-access"}, {"--every-access"}},
        {"--every-access --count-accesses", {"--delay-every=3"}, {"--delay-every=3", "--count-accesses"}},
        {"--every-access", {}, {"--every-access"}},
        {nullptr, {"--delay-us=7"}, {"--delay-us=7:7"}},
    };
    for (const Case_s& c : cases) {
        Options_s options = defaultOptions();
        std::string error;
        // The order of the two calls is the precedence: both write to the same options, so the
        // command line has to be parsed second.
        ASSERT_TRUE(parseOptionsVariable(c.variable, options, error)) << error;
        std::size_t consumed = 0;
        ASSERT_TRUE(parseOptionWords(c.commandLine, options, consumed, error)) << error;
        EXPECT_EQ(optionWords(options), c.merged) << (c.variable != nullptr ? c.variable : "unset");
    }
}

TEST(OptionsVariable, RefusesWhatIsNoOptionThere) {
    // The variable has no place for a program, so any word that is not an option is an error, even
    // after "--". The prefix tells the user that the mistake is in the environment and not on the
    // command line.
    const std::pair<const char*, const char*> cases[] = {
        {"-t", "VELDSPAR_OPTIONS: -t needs a tool module"},
        {"--every-access --seed=1", "VELDSPAR_OPTIONS: --every-access holds no access"},
        {"-- stray", "VELDSPAR_OPTIONS: unexpected word 'stray'"},
        {"prog", "VELDSPAR_OPTIONS: unexpected word 'prog'"},
        {"-h", "VELDSPAR_OPTIONS: -h belongs on the launcher's command line"},
    };
    for (const auto& c : cases) {
        Options_s options = defaultOptions();
        std::string error;
        EXPECT_FALSE(parseOptionsVariable(c.first, options, error)) << c.first;
        EXPECT_EQ(error.rfind(c.second, 0), 0u) << c.first << ": " << error;
    }
}

TEST(OptionWords, FormattedOptionsParseBackAlike) {
    Options_s options = defaultOptions();
    options.tool = "/a b/t.so";
    options.delayUs = DelayRange_s{3, 4};
    options.delayEvery = 17;
    // 0.1 has no exact binary form, so it comes back equal only if it is written with enough
    // digits.
    options.delayBudget = 0.1;
    options.flights = 0;
    // The largest 64-bit value, which would be lost if it passed through a signed or
    // floating-point type.
    options.seed = Optional_s{true, 18446744073709551615u};
    options.countAccesses = true;
    options.reportsPerRace = 0;
    options.summary = Summary::yes;
    options.errorExitcode = Optional_s{true, 66};
    options.logFile = "/a b/log.%p";
    Options_s parsed = defaultOptions();
    std::size_t consumed = 0;
    std::string error;
    std::vector<std::string> words = optionWords(options);
    ASSERT_TRUE(parseOptionWords(words, parsed, consumed, error)) << error;
    // All words must be consumed, so none of the formatted ones was mistaken for a program's name.
    EXPECT_EQ(consumed, words.size());
    EXPECT_EQ(optionWords(parsed), words);
    // Compared directly because two slightly different budgets could still be formatted as the
    // same text.
    EXPECT_EQ(parsed.delayBudget, options.delayBudget);
    Options_s exhaustive = defaultOptions();
    exhaustive.everyAccess = true;
    words = optionWords(exhaustive);
    // `parsed` still holds the delay options from the first round, so this also checks that a
    // later --every-access replaces them.
    ASSERT_TRUE(parseOptionWords(words, parsed, consumed, error)) << error;
    EXPECT_TRUE(parsed.everyAccess);
}

}  // namespace

namespace {

// The cells of a Markdown table row, `\|` read as `|` and code marks dropped.
std::vector<std::string> tableCells(const std::string& row) {
    // Starts after the leading '|', and each further unescaped '|' closes a cell. "| `a\|b` | x |"
    // gives "a|b" and "x". Text after the last '|' is dropped.
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            // Steps over the backslash and adds the '|' itself, so that it is not taken for the
            // end of the cell.
            cell += row[++i];
        } else if (row[i] == '|') {
            // Removes the one space of padding on each side: " x " becomes "x". Cells must have
            // that padding, since substr throws when the cell is completely empty.
            cells.push_back(cell.substr(1, cell.size() - 2));
            cell.clear();
        } else if (row[i] != '`') {
            cell += row[i];
        }
    }
    return cells;
}

TEST(OptionTable, IsTheReadmes) {
    std::ifstream readme(README_FILE);
    ASSERT_TRUE(readme) << README_FILE;
    std::string line;
    // Stops at the header row, which must match exactly, or at the end of the file.
    while (std::getline(readme, line) && line != "| option | meaning | default |") {
    }
    // Skips the rule under the header. If the header was not found the stream has already ended,
    // so this read fails and reports the missing table.
    ASSERT_TRUE(std::getline(readme, line)) << "no option table in " << README_FILE;
    std::vector<std::vector<std::string>> rows;
    while (std::getline(readme, line) && line.rfind("| ", 0) == 0) rows.push_back(tableCells(line));
    std::vector<std::vector<std::string>> expected;
    // Rows are compared in order and as exact text, so adding, moving or rewording an option means
    // making the same change in the README.
    for (const OptionDescription_s& option : optionDescriptions())
        expected.push_back({option.spelling, option.help, option.defaultText});
    EXPECT_EQ(rows, expected);
}

}  // namespace
