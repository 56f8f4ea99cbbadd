// The runtime as a tool and an instrumented program see it: the fake program
// calls the hooks, the test tool prints every callback.
#include <gtest/gtest.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "run_command.h"

namespace {

// Runs the fake program in a process of its own and compares the text that it and the test tool
// print with what the runtime should have delivered. runFake builds the command line, and
// linesStarting, deliveries and backtraces pick the wanted lines out of the output in their
// printed order. Addresses differ from run to run, so the program prints its own and the tests
// build the expected lines from them through programValue and hex. Most tests first assert the
// exit status, as the output of a failed run says little.
const std::string kLauncher = VELDSPAR_LAUNCHER;
const std::string kFake = FAKE_PROGRAM;
const std::string kTool = TEST_TOOL;

// Asks for every access, so no sampling can leave a line out of an exact comparison. The
// scenario's arguments must follow the program's path, where they belong to the program and not to
// the launcher.
CommandResult_s runFake(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{kLauncher, "-t", kTool, "--every-access", kFake};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv, environment);
}

std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(text))
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// Keeps before- and after-calls in one list, so a comparison also checks how they alternate.
std::vector<std::string> deliveries(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(text))
        if (line.rfind("before ", 0) == 0 || line.rfind("after ", 0) == 0) found.push_back(line);
    return found;
}

// The value printed after "program NAME ".
uint64_t programValue(const std::string& out, const std::string& name) {
    std::vector<std::string> lines = linesStarting(out, "program " + name + " ");
    // Skips "program " (8), the name and one space, hence size + 9. Base 0 accepts decimal and 0x
    // values alike, and a value that was not printed reads as 0.
    return lines.empty() ? 0 : std::strtoull(lines[0].substr(name.size() + 9).c_str(), nullptr, 0);
}

// Without leading zeros, as callback lines print addresses; frame lines pad theirs to 16 digits.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

// The offset counts bytes from the start of the variable, not elements: the write to the third int
// reads g_values|int[4]|8.
std::string writeTo(uint64_t addr, uint32_t offset, int line) {
    return "before write tid=0 addr=" + hex(addr) + " size=4 var=g_values|int[4]|" + std::to_string(offset) +
           " at fake.c:" + std::to_string(line);
}

// The first pair belongs to the static constructor, which writes g_values before the scenario
// starts. The heap write was given no variable, and so has an empty name and type with offset 0.
TEST(Delivery, EachAccessReachesItsCallbacksWithVariableOffsetAndPosition) {
    CommandResult_s result = runFake({"deliver"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    uint64_t base = programValue(result.out, "base");
    uint64_t heap = programValue(result.out, "heap");
    std::vector<std::string> expected{
        writeTo(base, 0, 11),
        "after write tid=0 addr=" + hex(base),
        writeTo(base + 8, 8, 11),
        "after write tid=0 addr=" + hex(base + 8),
        writeTo(base, 0, 11),
        "after write tid=0 addr=" + hex(base),
        writeTo(base + 8, 8, 11),
        "after write tid=0 addr=" + hex(base + 8),
        "before read tid=0 addr=" + hex(base + 4) + " size=4 var=g_values|int[4]|4 at fake.c:12",
        "after read tid=0 addr=" + hex(base + 4),
        "before write tid=0 addr=" + hex(heap) + " size=8 var=||0 at fake.c:13",
        "after write tid=0 addr=" + hex(heap)};
    EXPECT_EQ(deliveries(result.out), expected);
}

TEST(Delivery, AccessesWithoutAVariableAreNamedByTheRegisteredGlobalHoldingThem) {
    CommandResult_s result = runFake({"globals"});
    ASSERT_EQ(result.status, 0) << result.err;
    uint64_t pair = programValue(result.out, "pair");
    uint64_t heap = programValue(result.out, "heap");
    auto heapSiteWrite = [](uint64_t addr, const std::string& variable) {
        return "before write tid=0 addr=" + hex(addr) + " size=8 var=" + variable + " at fake.c:13";
    };
    // The last two writes go to the same address, yet only the first of them is named pair, so a
    // name cannot be settled by the address alone.
    uint64_t base = programValue(result.out, "base");
    // The first is the static constructor's.
    std::vector<std::string> expected{
        writeTo(base, 0, 11),     heapSiteWrite(pair + 8, "pair|long[2]|8"), heapSiteWrite(heap, "||0"),
        writeTo(base + 8, 8, 11), heapSiteWrite(pair, "pair|long[2]|0"),     heapSiteWrite(pair, "||0")};
    EXPECT_EQ(linesStarting(result.out, "before "), expected);
}

TEST(Delivery, AccessesInsideACallbackAreNotDelivered) {
    CommandResult_s result = runFake({"deliver"}, {"TEST_TOOL_REENTER=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Six is the number of before-calls in the undisturbed "deliver" run above, so the tool's own
    // accesses neither add deliveries nor suppress the program's.
    EXPECT_EQ(linesStarting(result.out, "before ").size(), 6u);
    EXPECT_EQ(result.out.find("toolVariable"), std::string::npos);
}

TEST(Threads, NumbersFollowTheOrderThreadsFirstReachTheRuntime) {
    CommandResult_s result = runFake({"threads"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The fake program's thread k writes g_values[k]; k = 0 is the main thread.
    std::regex delivery("(before|after) write tid=([0-9]+) addr=(0x[0-9a-f]+).*");
    uint64_t base = 0;
    std::map<uint64_t, std::set<std::string>> tidsByAddress;
    std::vector<std::string> lines = deliveries(result.out);
    // The loop reads the lines two at a time and needs each after-call directly behind its
    // before-call, across threads too. It holds only while the scenario's threads make their
    // accesses one after another.
    ASSERT_EQ(lines.size() % 2, 0u);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        std::smatch before, after;
        ASSERT_TRUE(std::regex_match(lines[i], before, delivery)) << lines[i];
        ASSERT_TRUE(std::regex_match(lines[i + 1], after, delivery)) << lines[i + 1];
        EXPECT_EQ(before[1], "before");
        EXPECT_EQ(after[1], "after");
        EXPECT_EQ(after[2], before[2]);
        EXPECT_EQ(after[3], before[3]);
        uint64_t addr = std::strtoull(before[3].str().c_str(), nullptr, 16);
        // The first delivery is the static constructor's write to g_values[0], so later addresses
        // become offsets from the array's start.
        if (i == 0) base = addr;
        tidsByAddress[addr - base].insert(before[2]);
    }
    // Thread k writes at offset 4 * k, so offset 8 with number 1 means that thread 2 reached the
    // runtime before thread 1, whose offset 4 has number 2. Numbers in creation order would fail
    // here.
    std::map<uint64_t, std::set<std::string>> expected{{0, {"0"}}, {8, {"1"}}, {4, {"2"}}, {12, {"3"}}};
    EXPECT_EQ(tidsByAddress, expected);
}

// The frame lines the tool printed, one list per before-call.
std::vector<std::vector<std::string>> backtraces(const std::string& out) {
    std::vector<std::vector<std::string>> stacks;
    for (const std::string& line : linesOf(out)) {
        if (line.rfind("before ", 0) == 0) stacks.emplace_back();
        // A frame line reads "frame N text". The search from position 6 finds the space after N,
        // and only the text behind it is kept. Frames printed before any before-call belong to no
        // stack and are dropped.
        if (line.rfind("frame ", 0) == 0 && !stacks.empty())
            stacks.back().push_back(line.substr(line.find(' ', 6) + 1));
    }
    return stacks;
}

// All three parts are used as regular expressions, so callers must escape parentheses. The ".*"
// ahead of the file admits whatever directory the build recorded.
std::regex frameRegex(const std::string& function, const std::string& file, const std::string& line) {
    return std::regex("0x[0-9a-f]{16} in " + function + " at .*" + file + ":" + line);
}

std::string inAnonymousNamespace(const std::string& function) {
    return "\\(anonymous namespace\\)::" + function;
}

TEST(Backtrace, StartsAtTheAccessAndListsTheCallersInnermostFirst) {
    CommandResult_s result = runFake({"backtrace"}, {"TEST_TOOL_BACKTRACE=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The last stack is the scenario's; the static constructor's access comes earlier in the
    // output.
    std::vector<std::string> frames = backtraces(result.out).back();
    // The four functions and main are required, and more may follow, since the frames that called
    // main depend on the C library.
    ASSERT_GE(frames.size(), 5u) << result.out;
    const char* functions[] = {"inner", "middle", "outer", "backtrace"};
    for (int i = 0; i < 4; ++i) {
        // The program prints the line of each call itself, so edits to fake_program.cpp do not
        // break the comparison.
        std::string line = std::to_string(programValue(result.out, "line " + std::to_string(i)));
        std::string function = inAnonymousNamespace(std::string(functions[i]) + "\\(\\)");
        EXPECT_TRUE(std::regex_match(frames[i], frameRegex(function, "fake_program.cpp", line))) << frames[i];
    }
    EXPECT_TRUE(std::regex_match(frames[4], frameRegex("main", "fake_program.cpp", "[0-9]+"))) << frames[4];
    EXPECT_EQ(linesStarting(result.out, "other thread frames ").back(), "other thread frames 0");
    EXPECT_EQ(linesStarting(result.out, "program outside callback frames "),
              std::vector<std::string>{"program outside callback frames 0"});
}

TEST(Backtrace, StopsAtAFramePointerThatIsNoFrame) {
    CommandResult_s result = runFake({"broken-frames"}, {"TEST_TOOL_BACKTRACE=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(linesStarting(result.out, "program survived").size(), 1u);
    std::vector<std::vector<std::string>> stacks = backtraces(result.out);
    ASSERT_EQ(stacks.size(), 3u);  // the static constructor's, then the two calls
    for (std::size_t i = 1; i < 3; ++i) {
        // The walk gives the access and its caller, then ends at the bad frame pointer rather than
        // following it.
        ASSERT_EQ(stacks[i].size(), 2u) << result.out;
        EXPECT_TRUE(std::regex_match(
            stacks[i][0], frameRegex(inAnonymousNamespace("inner\\(\\)"), "fake_program.cpp", "[0-9]+")))
            << stacks[i][0];
        EXPECT_NE(stacks[i][1].find("callWithFramePointer"), std::string::npos) << stacks[i][1];
    }
}

TEST(Symbols, DescribeFunctionsFilesAndLinesAlsoOfLateLibrariesAndUnknownAddresses) {
    CommandResult_s result = runFake({"symbols", LATE_LIBRARY});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> symbols = linesStarting(result.out, "program symbol ");
    ASSERT_EQ(symbols.size(), 4u) << result.out;
    // 15 is the length of "program symbol ", after which the text has the form of a frame.
    EXPECT_TRUE(std::regex_match(
        symbols[0].substr(15),
        frameRegex(inAnonymousNamespace("symbols\\(char const\\*\\)"), "fake_program.cpp", "[0-9]+")))
        << symbols[0];
    EXPECT_TRUE(
        std::regex_match(symbols[1].substr(15), frameRegex("ownCopy\\(\\)", "fake_program.cpp", "[0-9]+")))
        << symbols[1];
    std::string lateLine = std::to_string(programValue(result.out, "late line"));
    EXPECT_TRUE(
        std::regex_match(symbols[2].substr(15), frameRegex("lateFunction", "late_library.cpp", lateLine)))
        << symbols[2];
    // Address 0x10 lies in no module, so function and file are question marks and the line is 0.
    EXPECT_EQ(symbols[3], "program symbol 0x0000000000000010 in ?? at ??:0");
}

// Loaded through a link, as libstdc++.so.6 is: the module reads as the name
// the loader used, not the file the link leads to.
TEST(Symbols, WithoutDebugInformationNameTheSymbolOrElseTheModuleAndOffset) {
    std::string link = std::string(TEST_SCRATCH_DIRECTORY) + "/libundebugged.so.1";
    // The -f replaces a link left by an earlier run, which would otherwise make ln fail.
    ASSERT_EQ(runCommand({"/bin/ln", "-sf", UNDEBUGGED_LIBRARY, link}).status, 0);
    CommandResult_s result = runFake({"undebugged-symbols", link});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> symbols = linesStarting(result.out, "program symbol ");
    ASSERT_EQ(symbols.size(), 2u) << result.out;
    EXPECT_TRUE(std::regex_match(symbols[0],
                                 std::regex("program symbol 0x[0-9a-f]{16} in exportedFunction at \\?\\?:0")))
        << symbols[0];
    // The hidden function has no symbol to show, so the frame falls back to the module and the
    // distance from its load address. The program prints both addresses, and their difference is
    // the offset expected.
    uint64_t hidden = programValue(result.out, "hidden address");
    char address[24];
    std::snprintf(address, sizeof address, "0x%016" PRIx64, hidden);
    EXPECT_EQ(symbols[1], "program symbol " + std::string(address) + " in libundebugged.so.1+" +
                              hex(hidden - programValue(result.out, "library base")));
    // Where no local file has the debug information, nothing asks a server.
    EXPECT_NE(result.out.find("program no debuginfod client"), std::string::npos) << result.out;
}

TEST(Symbols, SeparateDebugInformationIsFoundByTheLibrarysDebugLink) {
    CommandResult_s result = runFake({"undebugged-symbols", DEBUGLINKED_LIBRARY});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> symbols = linesStarting(result.out, "program symbol ");
    ASSERT_EQ(symbols.size(), 2u) << result.out;
    // The same hidden function that reads as module and offset above now has its name, file and
    // line, which can only come from the separate file.
    EXPECT_TRUE(
        std::regex_match(symbols[1].substr(15), frameRegex("hiddenFunction", "undebugged_library.cpp", "5")))
        << symbols[1];
}

TEST(Symbols, WithoutTheSymbolizerFramesHaveAddressesOnlyAndOneWarningSaysWhy) {
    // A runtime with no symbolizer beside it, found ahead of the program's own.
    std::string directory = std::string(TEST_SCRATCH_DIRECTORY) + "/runtime-alone";
    ASSERT_EQ(runCommand({"/bin/mkdir", "-p", directory}).status, 0);
    ASSERT_EQ(runCommand({"/bin/cp", RUNTIME_LIBRARY, directory}).status, 0);
    // Starts the program without the launcher, so LD_LIBRARY_PATH decides which runtime is loaded
    // and the options travel in VELDSPAR_OPTIONS. The summary is off because the warning has to be
    // the only line on standard error.
    CommandResult_s result = runCommand(
        {kFake, "symbols", LATE_LIBRARY},
        {"LD_LIBRARY_PATH=" + directory, "VELDSPAR_OPTIONS=-t " + kTool + " --every-access --summary=no"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> symbols = linesStarting(result.out, "program symbol ");
    ASSERT_EQ(symbols.size(), 4u) << result.out;
    for (const std::string& symbol : symbols)
        EXPECT_TRUE(
            std::regex_match(symbol, std::regex("program symbol 0x[0-9a-f]{16} in \\?\\? at \\?\\?:0")))
            << symbol;
    std::vector<std::string> warnings = linesOf(result.err);
    // Four symbols were asked for, so one line shows that the failure is reported once and not at
    // each lookup.
    ASSERT_EQ(warnings.size(), 1u) << result.err;
    EXPECT_EQ(warnings[0].rfind("veldspar: cannot load the symbolizer: ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("; frames are shown without names"), std::string::npos) << warnings[0];
}

TEST(Startup, ToolStartsBeforeTheProgramsStaticConstructors) {
    CommandResult_s result = runFake({});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    // Without a scenario the only access is the static constructor's, so the whole output can be
    // compared line by line.
    ASSERT_EQ(lines.size(), 6u) << result.out;
    EXPECT_EQ(lines[0], "tool main");
    EXPECT_EQ(lines[1], "tool init");
    EXPECT_EQ(lines[2], "program constructor");
    EXPECT_EQ(lines[3].rfind("before write tid=0 ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("after write tid=0 ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "program main");
    EXPECT_EQ(result.err, "");
}

TEST(Startup, TheDefaultToolIsTheOneBesideTheRuntime) {
    for (const std::vector<std::string>& argv : {std::vector<std::string>{kFake, "deliver"},
                                                 std::vector<std::string>{kLauncher, kFake, "deliver"}}) {
        // The bare name unsets the variable, so options from the surrounding environment cannot
        // choose another tool.
        CommandResult_s result = runCommand(argv, {"VELDSPAR_OPTIONS"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // Only the program's own lines may appear: the test tool would have printed "tool main"
        // first.
        for (const std::string& line : linesOf(result.out)) EXPECT_EQ(line.rfind("program ", 0), 0u) << line;
    }
}

TEST(Launcher, PassesTheProgramsExitStatusOn) {
    EXPECT_EQ(runFake({"exit", "3"}).status, 3);
    EXPECT_EQ(runFake({"exit", "0"}).status, 0);
    // runCommand reports death by a signal as 128 plus its number, so the program's SIGTERM has to
    // show in the launcher's own end as 143.
    EXPECT_EQ(runFake({"signal"}).status, 128 + SIGTERM);
}

}  // namespace
