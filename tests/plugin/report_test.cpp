/*
 * Checks the exact text of race reports and the order in which it is emitted. Each report test
 * prepares the double with stacks and descriptions, calls reportRace through runCaptured and
 * compares single emissions. A report is one main message, a header and frames for the pending
 * access's stack, the same for the current access's stack, and a closing newline. With n frames in
 * total it therefore has 4 + n emissions, which the index arithmetic in these tests relies on. The
 * address and variable formatters are also tested directly.
 */
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework_double.h"
#include "report.h"
#include "report_run.h"

namespace {

using framework_double::Operation;

class ReportTest : public testing::Test {
  protected:
    void SetUp() override { framework_double::reset(); }

    // pending is the stored access, which carries its own backtrace; the remaining arguments
    // describe the new access, whose stack the double supplies by tid.
    CapturedRun report(uint64_t addr, const Access_s& pending, AccessType type, uint32_t tid,
                       const Variable_s& variable, const Location_s& location) {
        return runCaptured([&] { reportRace(addr, pending, type, tid, variable, location); });
    }
};

std::string join(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += text;
    return joined;
}

// Consecutive addresses starting at first: range(0xB0, 3) gives 0xB0, 0xB1, 0xB2.
std::vector<uint64_t> range(uint64_t first, size_t count) {
    std::vector<uint64_t> addresses;
    for (size_t i = 0; i < count; ++i) addresses.push_back(first + i);
    return addresses;
}

TEST_F(ReportTest, WorkedExampleIsPrintedByteForByteInNineteenEmissions) {
    Access_s pending(WRITE, 2, Variable_s{"stats", "struct counters", 8}, Location_s{"src/worker", 57});
    pending.backtrace = {0xA0, 0xA1, 0xA2};
    // Twelve frames take the index past 10, where the padding after it changes.
    std::vector<uint64_t> current = range(0xB0, 12);
    framework_double::setBacktrace(5, current);
    for (int i = 0; i < 3; ++i) framework_double::setDescription(0xA0 + i, "frame-A" + std::to_string(i));
    for (int i = 0; i < 12; ++i) framework_double::setDescription(0xB0 + i, "frame-B" + std::to_string(i));

    CapturedRun run = report(0x4A2F18, pending, READ, 5, Variable_s{"", "", 0}, Location_s{"", 0});

    const std::vector<std::string> expected = {
        "Data race on memory address 0x0004a2f18 detected.\n"
        "  Thread 2 written to struct counters stats+8\n"
        "    accessed at line 57 in file src/worker\n"
        "  Thread 5 read from <unknown>\n"
        "    accessed at line 0 in file <unknown>\n",
        "\n  Thread 2 backtrace:\n",
        "    #0  frame-A0\n",
        "    #1  frame-A1\n",
        "    #2  frame-A2\n",
        "\n  Thread 5 backtrace:\n",
        "    #0  frame-B0\n",
        "    #1  frame-B1\n",
        "    #2  frame-B2\n",
        "    #3  frame-B3\n",
        "    #4  frame-B4\n",
        "    #5  frame-B5\n",
        "    #6  frame-B6\n",
        "    #7  frame-B7\n",
        "    #8  frame-B8\n",
        "    #9  frame-B9\n",
        "    #10  frame-B10\n",
        "    #11 frame-B11\n",
        "\n",
    };
    EXPECT_EQ(expected, emissionTexts(run));
    EXPECT_EQ(join(expected), run.output);

    // The main message precedes every framework call, the first stack follows
    // the first description call, the second follows the other two calls.
    ASSERT_EQ(19u, run.emissions.size());
    for (size_t i = 0; i < run.emissions.size(); ++i) {
        // Emission 0 comes before any framework call. Emissions 1 to 4, the first header and its
        // three frames, follow one call. Emissions 5 to 18, the second header, twelve frames and
        // the closing newline, follow three, as the current stack had to be fetched and then
        // described.
        size_t callsBefore = i == 0 ? 0 : i <= 4 ? 1 : 3;
        EXPECT_EQ(callsBefore, run.emissions[i].frameworkCallsBefore) << "emission " << i;
    }
    // framework/veldspar.h's report hand-off: the met access's stack is
    // described first, then the reporting access's own, and nothing else.
    std::vector<framework_double::SymbolsCall> symbols = framework_double::symbolsCalls();
    ASSERT_EQ(2u, symbols.size());
    EXPECT_EQ(pending.backtrace, symbols[0].addresses);
    EXPECT_EQ(current, symbols[1].addresses);
    // Each description call must start with an empty list, or frames of the first stack could show
    // up under the second. The backtrace list below is held to the same rule.
    EXPECT_EQ(0u, symbols[0].descriptionsOnEntry);
    EXPECT_EQ(0u, symbols[1].descriptionsOnEntry);
    std::vector<framework_double::BacktraceCall> backtraces = framework_double::backtraceCalls();
    ASSERT_EQ(1u, backtraces.size());
    EXPECT_EQ(5u, backtraces[0].tid);
    EXPECT_EQ(0u, backtraces[0].addressesOnEntry);
}

struct AddressCase {
    uint64_t address;
    const char* text;
};

// The upper 32 bits are printed without filling and the lower 32 bits with eight digits. 0x4A2F18
// has an upper half of 0 and a lower half of 004a2f18, giving 0x0004a2f18; 0x7FFE0012AB30 splits
// into 7ffe and 0012ab30. Without the fill, the zeros inside the second address would vanish and
// it would read as a different one.
TEST(AddressToString, SplitsIntoHalvesWithTheLowerOneFilledToEightDigits) {
    const AddressCase cases[] = {
        {0, "0x000000000"},
        {0x4A2F18, "0x0004a2f18"},
        {0xABCDEF, "0x000abcdef"},
        {0xFFFFFFFF, "0x0ffffffff"},
        {0x100000000, "0x100000000"},
        {0x100000001, "0x100000001"},
        {0x12300000000, "0x12300000000"},
        {0x7FFE0012AB30, "0x7ffe0012ab30"},
        {UINT64_MAX, "0xffffffffffffffff"},
    };
    for (const AddressCase& c : cases) EXPECT_EQ(c.text, addressToString(c.address)) << std::hex << c.address;
}

struct VariableCase {
    Variable_s variable;
    const char* text;
};

// An empty type takes its separating space with it, while an empty name becomes <unknown>. The
// offset is decimal and unsigned, so UINT32_MAX must not turn into -1, and line feeds in names
// pass through unchanged.
TEST(VariableToString, JoinsTypeNameAndNonZeroOffset) {
    const VariableCase cases[] = {
        {{"count", "int", 0}, "int count"},
        {{"count", "int", 4}, "int count+4"},
        {{"stats", "struct counters", 8}, "struct counters stats+8"},
        {{"count", "", 0}, "count"},
        {{"", "int", 0}, "int <unknown>"},
        {{"", "", 12}, "<unknown>+12"},
        {{"", "", 0}, "<unknown>"},
        {{"", "", UINT32_MAX}, "<unknown>+4294967295"},
        {{"a\nb", "line\nfeed", 0}, "line\nfeed a\nb"},
    };
    for (const VariableCase& c : cases) EXPECT_EQ(c.text, variableToString(c.variable));
}

struct AccessCase {
    uint32_t thread;
    AccessType type;
    Variable_s variable;
    Location_s location;
    const char* lines;
};

// Each access appears once as the pending one and once as the new one, so a
// text that comes out right on one side only is caught.
TEST_F(ReportTest, AccessLinesShowThreadKindVariableAndPosition) {
    // The extremes show that thread ids are printed unsigned and line numbers signed. The type
    // value 2 is neither named kind and must read as a read: only WRITE gives "written to".
    const AccessCase cases[] = {
        {7,
         WRITE,
         {"count", "int", 0},
         {"a.c", -1},
         "  Thread 7 written to int count\n    accessed at line -1 in file a.c\n"},
        {0,
         READ,
         {"", "", 0},
         {"", 0},
         "  Thread 0 read from <unknown>\n    accessed at line 0 in file <unknown>\n"},
        {UINT32_MAX,
         WRITE,
         {"count", "", 4},
         {"src/x.c", INT32_MAX},
         "  Thread 4294967295 written to count+4\n    accessed at line 2147483647 in file src/x.c\n"},
        {3,
         READ,
         {"x", "long", 0},
         {"b.c", INT32_MIN},
         "  Thread 3 read from long x\n    accessed at line -2147483648 in file b.c\n"},
        {4,
         static_cast<AccessType>(2),
         {"x", "", 0},
         {"b.c", 1},
         "  Thread 4 read from x\n    accessed at line 1 in file b.c\n"},
        {5,
         WRITE,
         {"a\nb", "", 0},
         {"dir\nfile", 2},
         "  Thread 5 written to a\nb\n    accessed at line 2 in file dir\nfile\n"},
    };
    // The fixed opposite access differs from every case in thread, variable and file, so swapped
    // sides cannot produce the expected text.
    const Access_s other(WRITE, 9, Variable_s{"y", "char", 1}, Location_s{"o.c", 3});
    const std::string otherLines = "  Thread 9 written to char y+1\n    accessed at line 3 in file o.c\n";
    const std::string addressLine = "Data race on memory address 0x000001000 detected.\n";

    for (const AccessCase& c : cases) {
        Access_s pending(c.type, c.thread, c.variable, c.location);
        CapturedRun asPending =
            report(0x1000, pending, other.type, other.thread, other.variable, other.location);
        ASSERT_FALSE(asPending.emissions.empty());
        EXPECT_EQ(addressLine + c.lines + otherLines, asPending.emissions[0].text);

        // The pending access is always printed first, so with the roles exchanged the case's lines
        // move behind otherLines.
        CapturedRun asNew = report(0x1000, other, c.type, c.thread, c.variable, c.location);
        ASSERT_FALSE(asNew.emissions.empty());
        EXPECT_EQ(addressLine + otherLines + c.lines, asNew.emissions[0].text);
    }
}

TEST_F(ReportTest, FrameIndexTakesTwoSpacesUpToTenAndOneFromElevenOn) {
    // 101 frames give indices 0 to 100, covering one, two and three digits. No descriptions are
    // set, so the double makes them from the address in hex: frame 10 is 0x500a and frame 100 is
    // 0x5064.
    std::vector<uint64_t> current = range(0x5000, 101);
    framework_double::setBacktrace(5, current);
    Access_s pending(WRITE, 2, Variable_s{"x", "", 0}, Location_s{"f", 1});

    CapturedRun run = report(0x10, pending, WRITE, 5, Variable_s{"x", "", 0}, Location_s{"f", 1});

    // main message, two headers, closing text, no frames of the empty stored stack
    ASSERT_EQ(4u + 101u, run.emissions.size());
    // Emissions 0 to 2 are the main message and the two headers. The pending stack is empty and
    // puts no frames between them.
    const size_t firstFrame = 3;
    const struct {
        size_t index;
        std::string line;
    } cases[] = {
        {0, "    #0  frame-5000\n"},  {9, "    #9  frame-5009\n"},    {10, "    #10  frame-500a\n"},
        {11, "    #11 frame-500b\n"}, {100, "    #100 frame-5064\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, run.emissions[firstFrame + c.index].text);
}

TEST_F(ReportTest, EmptyStacksGetTheirHeadersAndNoFrameLines) {
    Access_s pending(READ, 2, Variable_s{"x", "", 0}, Location_s{"f", 1});

    CapturedRun run = report(0x10, pending, WRITE, 5, Variable_s{"x", "", 0}, Location_s{"f", 1});

    std::vector<std::string> texts = emissionTexts(run);
    ASSERT_EQ(4u, texts.size());
    EXPECT_EQ("\n  Thread 2 backtrace:\n", texts[1]);
    EXPECT_EQ("\n  Thread 5 backtrace:\n", texts[2]);
    EXPECT_EQ("\n", texts[3]);
    // Both stacks are handed over for description even though neither has an address.
    EXPECT_EQ(2u, framework_double::callCount(Operation::GetBacktraceSymbols));
}

TEST_F(ReportTest, DescriptionsAreCopiedByteForByte) {
    // A line feed, an empty text, printf conversions and non-printable bytes: descriptions must be
    // treated as data, never as a format string.
    const std::vector<std::string> descriptions = {"two\nlines", "", "%s %n \\", "\t\x01\xff"};
    Access_s pending(WRITE, 2, Variable_s{"x", "", 0}, Location_s{"f", 1});
    pending.backtrace = range(0x70, descriptions.size());
    for (size_t i = 0; i < descriptions.size(); ++i)
        framework_double::setDescription(pending.backtrace[i], descriptions[i]);

    CapturedRun run = report(0x10, pending, READ, 5, Variable_s{"x", "", 0}, Location_s{"f", 1});

    std::vector<std::string> texts = emissionTexts(run);
    // Only the pending stack has frames, and they start at emission 2, after the main message and
    // the first header.
    ASSERT_EQ(4u + descriptions.size(), texts.size());
    for (size_t i = 0; i < descriptions.size(); ++i)
        EXPECT_EQ("    #" + std::to_string(i) + "  " + descriptions[i] + "\n", texts[2 + i]);
}

// The framework may deliver more or fewer descriptions than it was given
// addresses; the report prints what it delivers.
TEST_F(ReportTest, FrameLinesFollowTheDescriptionsDelivered) {
    // With {1, 4}, each stack has one address but prints four frames: frame 0 is described from
    // its address, frames 1 to 3 are the double's padding texts. That is 4 + 2 * 4 = 12 emissions.
    // With {2, 0}, no frame is printed despite the two addresses.
    const struct {
        size_t addresses;
        size_t descriptions;
    } cases[] = {{3, 1}, {1, 4}, {0, 2}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.addresses) + " addresses, " + std::to_string(c.descriptions) +
                     " descriptions");
        // SetUp runs once per test, not once per case, so settings from the previous round are
        // cleared here.
        framework_double::reset();
        framework_double::setDescriptionCount(c.descriptions);
        framework_double::setBacktrace(5, range(0x900, c.addresses));
        Access_s pending(WRITE, 2, Variable_s{"x", "", 0}, Location_s{"f", 1});
        pending.backtrace = range(0x800, c.addresses);

        CapturedRun run = report(0x10, pending, READ, 5, Variable_s{"x", "", 0}, Location_s{"f", 1});

        std::vector<std::string> texts = emissionTexts(run);
        ASSERT_EQ(4u + 2 * c.descriptions, texts.size());
        for (size_t i = 0; i < c.descriptions; ++i) {
            // Descriptions beyond the addresses have nothing to be generated from, so the double's
            // padding is expected there.
            std::string expected = i < c.addresses ? framework_double::generatedDescription(0x800 + i)
                                                   : "padding-" + std::to_string(i);
            EXPECT_EQ("    #" + std::to_string(i) + "  " + expected + "\n", texts[2 + i]);
        }
        // The second header follows directly after the delivered frames, so its position depends
        // on the description count and not on the address count.
        EXPECT_EQ("\n  Thread 5 backtrace:\n", texts[2 + c.descriptions]);
    }
}

}  // namespace
