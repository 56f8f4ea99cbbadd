// Delivery when not every access is delivered: the seeded choice, the site
// backoff, flights and holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "run_command.h"

namespace {

const std::string kLauncher = VELDSPAR_LAUNCHER;
const std::string kFake = FAKE_PROGRAM;
const std::string kTool = TEST_TOOL;

CommandResult_s runSampled(const std::vector<std::string>& options, const std::string& scenario,
                           const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{kLauncher, "-t", kTool};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(kFake);
    argv.push_back(scenario);
    return runCommand(argv, environment);
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(text))
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// On each thread, each delivered before-call is followed by its after-call.
void expectPaired(const std::string& out) {
    std::regex call("(before|after) (read|write) tid=([0-9]+) addr=(0x[0-9a-f]+).*");
    std::map<std::string, std::vector<std::string>> callsByThread;
    for (const std::string& line : linesOf(out)) {
        std::smatch parts;
        if (std::regex_match(line, parts, call))
            callsByThread[parts[3]].push_back(parts.str(1) + " " + parts.str(2) + " " + parts.str(4));
    }
    for (const auto& thread : callsByThread) {
        const std::vector<std::string>& calls = thread.second;
        ASSERT_EQ(calls.size() % 2, 0u) << "thread " << thread.first;
        for (std::size_t i = 0; i < calls.size(); i += 2) {
            EXPECT_EQ(calls[i].rfind("before ", 0), 0u) << calls[i];
            EXPECT_EQ(calls[i + 1], "after " + calls[i].substr(7)) << "thread " << thread.first;
        }
    }
}

// The first line from `from` on that holds both parts, or lines.size().
std::size_t positionOf(const std::vector<std::string>& lines, const std::string& part,
                       const std::string& also = "", std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos && lines[i].find(also) != std::string::npos) return i;
    return lines.size();
}

// "addr=0x..." of a callback line.
std::string addressOf(const std::string& line) {
    std::string address = line.substr(line.find("addr="));
    return address.substr(0, address.find(' '));
}

// The sites and offsets delivered, in order; addresses vary from run to run.
std::vector<std::string> choiceOf(const std::string& out) {
    std::vector<std::string> choice;
    for (const std::string& line : linesOf(out))
        if (line.rfind("before ", 0) == 0) choice.push_back(std::regex_replace(line, std::regex("addr=\\S+ "), ""));
    return choice;
}

TEST(Sampling, ASeedFixesTheChoiceOnOneThread) {
    std::vector<std::string> choose{"--delay-every=20", "--delay-us=0", "--count-accesses"};
    auto withSeed = [&](const char* seed) {
        std::vector<std::string> options = choose;
        options.push_back(seed);
        return runSampled(options, "sampling");
    };
    CommandResult_s first = withSeed("--seed=7");
    CommandResult_s again = withSeed("--seed=7");
    CommandResult_s other = withSeed("--seed=8");
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> chosen = choiceOf(first.out);
    // 10000 accesses, one candidate in 20, fewer still chosen by the backoff.
    EXPECT_GT(chosen.size(), 50u);
    EXPECT_LT(chosen.size(), 500u);
    EXPECT_EQ(choiceOf(again.out), chosen);
    EXPECT_NE(choiceOf(other.out), chosen);
    expectPaired(first.out);
    std::size_t delivered = linesWith(first.out, "before ").size();
    EXPECT_EQ(first.err, "veldspar: " + std::to_string(delivered) + " accesses delivered\n" + kNoRace);
}

TEST(Sampling, ASiteChosenAgainAndAgainIsPassedOverMoreAndMore) {
    CommandResult_s result = runSampled({"--delay-every=1", "--delay-us=0", "--seed=1"}, "hot-site");
    ASSERT_EQ(result.status, 0) << result.err;
    // Every access is a candidate; each choice of the site doubles the
    // candidates passed over, so 1000 accesses yield at most log2(1000) + 1.
    std::size_t hot = linesWith(result.out, "var=hot|").size();
    EXPECT_GE(hot, 2u);
    EXPECT_LE(hot, 10u);
    EXPECT_EQ(linesWith(result.out, "var=cold|").size(), 1u);
}

TEST(Sampling, AnAccessMeetingAChosenAccessInFlightIsDelivered) {
    CommandResult_s result = runSampled({"--delay-every=4294967295", "--delay-us=0", "--seed=3"}, "flight",
                                        {"TEST_TOOL_HOLD=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::size_t held = positionOf(lines, "var=held|");
    ASSERT_LT(held, lines.size()) << result.out;
    // The flight starts before the tool sees the held access, so a meeting
    // read may be delivered before the tool prints it, too early to release
    // the hold; B reads again until one meets the hold.
    std::size_t met = positionOf(lines, "var=meet|", addressOf(lines[held]) + " ", held);
    std::size_t released = positionOf(lines, "hold released");
    ASSERT_LT(met, lines.size()) << result.out;
    EXPECT_LT(met, released);
    EXPECT_TRUE(linesWith(result.out, "hold timed out").empty());
    expectPaired(result.out);
}

TEST(Sampling, AFlightLastsUntilTheThreadThatMetItFirstHasBeenDelivered) {
    // B's first meeting loads the symbolizer and its before-call then takes
    // 100 ms, while A's own hold is a microsecond: A's access ends only after.
    CommandResult_s result = runSampled({"--delay-every=4294967295", "--delay-us=1", "--seed=3"}, "late-meeting",
                                        {"TEST_TOOL_HOLD=1", "TEST_TOOL_SLOW_MEET=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::size_t held = positionOf(lines, "var=held|");
    ASSERT_LT(held, lines.size()) << result.out;
    std::size_t done = std::find(lines.begin() + held, lines.end(), "meet done") - lines.begin();
    std::size_t ended = positionOf(lines, "after write", "", held);
    ASSERT_LT(done, lines.size()) << result.out;
    ASSERT_LT(ended, lines.size()) << result.out;
    EXPECT_EQ(addressOf(lines[ended]), addressOf(lines[held])) << lines[ended];
    EXPECT_LT(done, ended) << result.out;
    expectPaired(result.out);
}

TEST(Sampling, EachSitesFirstAccessIsChosenWhateverTheCountdown) {
    CommandResult_s result =
        runSampled({"--delay-every=4294967295", "--delay-us=0", "--seed=5"}, "sampling");
    ASSERT_EQ(result.status, 0) << result.err;
    // 50 sites, 200 accesses each, no candidate from the countdown but the
    // thread's first access: each site is delivered once, on its first access.
    for (int line = 100; line < 150; ++line)
        EXPECT_EQ(linesWith(result.out, "at fake.c:" + std::to_string(line)).size(), 1u) << "line " << line;
}

TEST(Sampling, ReadsOwnStackWritesAndLibraryCodeAreNeverChosen) {
    CommandResult_s result = runSampled({"--delay-every=1", "--delay-us=0", "--seed=2"}, "unchosen");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(linesWith(result.out, "var=read|").empty()) << result.out;
    EXPECT_TRUE(linesWith(result.out, "var=local|").empty()) << result.out;
    EXPECT_TRUE(linesWith(result.out, "var=library|").empty()) << result.out;
    for (const char* written : {"var=written|", "var=underUsr|"})
        EXPECT_GE(linesWith(result.out, written).size(), 2u) << written << ": " << result.out;
}

// How long the first access to `variable` was held, or -1.
long heldUs(const std::vector<std::string>& options, const std::string& scenario, const std::string& variable) {
    CommandResult_s result = runSampled(options, scenario, {"TEST_TOOL_TIMING=1"});
    std::vector<std::string> lines = linesOf(result.out);
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("var=" + variable + "|") == std::string::npos) ++i;
    while (i < lines.size() && lines[i].rfind("held us=", 0) != 0) ++i;
    return result.status == 0 && i < lines.size() ? std::stol(lines[i].substr(8)) : -1;
}

TEST(Sampling, AChosenAccessIsHeldWithinTheBudgetAndOnlyBesideAnotherThread) {
    const long kHoldUs = 100000;
    const std::vector<std::string> choose{"--delay-every=1", "--delay-us=100000", "--seed=1"};
    std::vector<std::string> noBudget = choose;
    noBudget.push_back("--delay-budget=0");
    struct Case_s {
        std::vector<std::string> options;
        std::string scenario;
        std::string variable;
        bool held;
    } cases[] = {
        {choose, "beside-thread", "beside", true},
        {noBudget, "beside-thread", "beside", false},
        // The static constructor's access, made while the program has one thread.
        {choose, "", "g_values", false},
    };
    for (const Case_s& c : cases) {
        long us = heldUs(c.options, c.scenario, c.variable);
        EXPECT_GE(us, 0) << c.scenario;
        if (c.held)
            EXPECT_GE(us, kHoldUs) << c.scenario;
        else
            EXPECT_LT(us, kHoldUs) << c.scenario;
    }
}

}  // namespace
