// Delivery when not every access is delivered: the seeded choice, the site
// backoff, flights and holds, open flights and the pauses at releases.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <regex>

#include "run_command.h"

namespace {

// Runs the fake program with chosen sampling options and reads from the order of the printed lines
// which accesses were delivered, and when each one ended. runSampled leaves flights at their
// default, runHeld turns open flights off, and runFlights keeps them on while silencing the
// countdown. The scenarios print marks such as "program release", and positionOf turns marks and
// callbacks into positions to compare. Tests pass a fixed seed where the choice matters. Addresses
// are taken from a first line and then searched for, since an after-call carries no variable name.
const std::string kLauncher = VELDSPAR_LAUNCHER;
const std::string kFake = FAKE_PROGRAM;
const std::string kTool = TEST_TOOL;

// Unlike the runs of the delivery tests this passes no --every-access, so the options decide what
// is delivered. They go ahead of the program's path and the scenario behind it; an empty scenario
// is still passed, as an empty argument.
CommandResult_s runSampled(const std::vector<std::string>& options, const std::string& scenario,
                           const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{kLauncher, "-t", kTool};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(kFake);
    argv.push_back(scenario);
    return runCommand(argv, environment);
}

// Without open flights, as before them: a chosen access ends at its
// after-call, and only writes are chosen.
CommandResult_s runHeld(const std::vector<std::string>& options, const std::string& scenario,
                        const std::vector<std::string>& environment = {}) {
    std::vector<std::string> held{"--flights=0"};
    held.insert(held.end(), options.begin(), options.end());
    return runSampled(held, scenario, environment);
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : linesOf(text))
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// On each thread, each delivered before-call is followed by its after-call.
void expectPaired(const std::string& out) {
    // Only the kind, the thread and the address are captured. Cutting off the variable and the
    // position gives a before-call the same form as its after-call, which has neither.
    std::regex call("(before|after) (read|write) tid=([0-9]+) addr=(0x[0-9a-f]+).*");
    std::map<std::string, std::vector<std::string>> callsByThread;
    for (const std::string& line : linesOf(out)) {
        std::smatch parts;
        if (std::regex_match(line, parts, call))
            callsByThread[parts[3]].push_back(parts.str(1) + " " + parts.str(2) + " " + parts.str(4));
    }
    for (const auto& thread : callsByThread) {
        const std::vector<std::string>& calls = thread.second;
        // An ASSERT here leaves this function alone, and the calling test goes on.
        ASSERT_EQ(calls.size() % 2, 0u) << "thread " << thread.first;
        for (std::size_t i = 0; i < calls.size(); i += 2) {
            EXPECT_EQ(calls[i].rfind("before ", 0), 0u) << calls[i];
            // Dropping the 7 characters of "before " leaves kind and address, which the next call
            // on this thread must repeat.
            EXPECT_EQ(calls[i + 1], "after " + calls[i].substr(7)) << "thread " << thread.first;
        }
    }
}

// The first line from `from` on that holds both parts, or lines.size().
std::size_t positionOf(const std::vector<std::string>& lines, const std::string& part,
                       const std::string& also = "", std::size_t from = 0) {
    // A missing line counts as lines.size(), later than any line found. A test that one position
    // is less than another thus also proves that the first line exists, while "greater than" holds
    // for a missing line too and needs a check of its own.
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos && lines[i].find(also) != std::string::npos) return i;
    return lines.size();
}

// "addr=0x..." of a callback line.
std::string addressOf(const std::string& line) {
    // The line must contain "addr=", or substr throws. The address ends at the next space, or at
    // the end of the line in an after-call, where find gives npos and the rest is taken.
    std::string address = line.substr(line.find("addr="));
    return address.substr(0, address.find(' '));
}

// The sites and offsets delivered, in order; addresses vary from run to run.
std::vector<std::string> choiceOf(const std::string& out) {
    std::vector<std::string> choice;
    for (const std::string& line : linesOf(out))
        if (line.rfind("before ", 0) == 0)
            choice.push_back(std::regex_replace(line, std::regex("addr=\\S+ "), ""));
    return choice;
}

TEST(Sampling, ASeedFixesTheChoiceOnOneThread) {
    // A hold time of 0 keeps the run short, and --count-accesses brings the count that the last
    // check reads.
    std::vector<std::string> choose{"--delay-every=20", "--delay-us=0", "--count-accesses"};
    auto withSeed = [&](const char* seed) {
        std::vector<std::string> options = choose;
        options.push_back(seed);
        return runHeld(options, "sampling");
    };
    CommandResult_s first = withSeed("--seed=7");
    CommandResult_s again = withSeed("--seed=7");
    CommandResult_s other = withSeed("--seed=8");
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> chosen = choiceOf(first.out);
    // 10000 accesses, one candidate in 20, fewer still chosen by the backoff.
    EXPECT_GT(chosen.size(), 50u);
    // One in 20 of 10000 is 500 candidates, and the backoff must bring the choices below that. The
    // lower bound holds because each of the 50 sites has its first access chosen, and the static
    // constructor's write comes on top.
    EXPECT_LT(chosen.size(), 500u);
    EXPECT_EQ(choiceOf(again.out), chosen);
    EXPECT_NE(choiceOf(other.out), chosen);
    expectPaired(first.out);
    std::size_t delivered = linesWith(first.out, "before ").size();
    // Compares the whole of standard error, so the count must equal the before-calls printed and
    // no warning may appear beside it.
    EXPECT_EQ(first.err, "veldspar: " + std::to_string(delivered) + " accesses delivered\n");
}

TEST(Sampling, ASiteChosenAgainAndAgainIsPassedOverMoreAndMore) {
    CommandResult_s result = runHeld({"--delay-every=1", "--delay-us=0", "--seed=1"}, "hot-site");
    ASSERT_EQ(result.status, 0) << result.err;
    // Every access is a candidate; each choice of the site doubles the
    // candidates passed over, so 1000 accesses yield at most log2(1000) + 1.
    std::size_t hot = linesWith(result.out, "var=hot|").size();
    EXPECT_GE(hot, 2u);
    EXPECT_LE(hot, 10u);
    // A site's first access is chosen at once, and one access leaves the backoff nothing to pass
    // over.
    EXPECT_EQ(linesWith(result.out, "var=cold|").size(), 1u);
}

TEST(Sampling, AnAccessMeetingAChosenAccessInFlightIsDelivered) {
    CommandResult_s result =
        runHeld({"--delay-every=4294967295", "--delay-us=0", "--seed=3"}, "flight", {"TEST_TOOL_HOLD=1"});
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
    // The hold must have ended because the meeting released it; a timeout would let the run finish
    // without showing that.
    EXPECT_TRUE(linesWith(result.out, "hold timed out").empty());
    expectPaired(result.out);
}

TEST(Sampling, AFlightLastsUntilTheThreadThatMetItFirstHasBeenDelivered) {
    // B's first meeting loads the symbolizer and its before-call then takes
    // 100 ms, while A's own hold is a microsecond: A's access ends only after.
    CommandResult_s result = runHeld({"--delay-every=4294967295", "--delay-us=1", "--seed=3"}, "late-meeting",
                                     {"TEST_TOOL_HOLD=1", "TEST_TOOL_SLOW_MEET=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::size_t held = positionOf(lines, "var=held|");
    ASSERT_LT(held, lines.size()) << result.out;
    // Looks for the whole line "meet done", from the held access on.
    std::size_t done = std::find(lines.begin() + held, lines.end(), "meet done") - lines.begin();
    std::size_t ended = positionOf(lines, "after write", "", held);
    ASSERT_LT(done, lines.size()) << result.out;
    ASSERT_LT(ended, lines.size()) << result.out;
    EXPECT_EQ(addressOf(lines[ended]), addressOf(lines[held])) << lines[ended];
    // With a hold of one microsecond the after-call would come long before the slow callback is
    // done, unless the flight waits for the thread that met it.
    EXPECT_LT(done, ended) << result.out;
    expectPaired(result.out);
}

TEST(Sampling, EachSitesFirstAccessIsChosenWhateverTheCountdown) {
    CommandResult_s result = runHeld({"--delay-every=4294967295", "--delay-us=0", "--seed=5"}, "sampling");
    ASSERT_EQ(result.status, 0) << result.err;
    // 50 sites, 200 accesses each, no candidate from the countdown but the
    // thread's first access: each site is delivered once, on its first access.
    for (int line = 100; line < 150; ++line)
        EXPECT_EQ(linesWith(result.out, "at fake.c:" + std::to_string(line)).size(), 1u) << "line " << line;
}

TEST(Sampling, ReadsOwnStackWritesAndLibraryCodeAreNeverChosen) {
    CommandResult_s result = runHeld({"--delay-every=1", "--delay-us=0", "--seed=2"}, "unchosen");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(linesWith(result.out, "var=read|").empty()) << result.out;
    EXPECT_TRUE(linesWith(result.out, "var=local|").empty()) << result.out;
    EXPECT_TRUE(linesWith(result.out, "var=library|").empty()) << result.out;
    // At least two, because a site's first access is chosen in any case; the second shows that the
    // site stays open to choice afterwards.
    for (const char* written : {"var=written|", "var=underUsr|"})
        EXPECT_GE(linesWith(result.out, written).size(), 2u) << written << ": " << result.out;
}

// How long the first access to `variable` was held, or -1.
long heldUs(const std::vector<std::string>& options, const std::string& scenario,
            const std::string& variable) {
    // TEST_TOOL_TIMING makes the tool print "held us=N". The first loop stops at the variable's
    // before-call and the second at the next such line, whose number starts after 8 characters. A
    // failed run or a missing line gives -1, which no real time can be.
    CommandResult_s result = runHeld(options, scenario, {"TEST_TOOL_TIMING=1"});
    std::vector<std::string> lines = linesOf(result.out);
    std::size_t i = 0;
    while (i < lines.size() && lines[i].find("var=" + variable + "|") == std::string::npos) ++i;
    while (i < lines.size() && lines[i].rfind("held us=", 0) != 0) ++i;
    return result.status == 0 && i < lines.size() ? std::stol(lines[i].substr(8)) : -1;
}

TEST(Sampling, AChosenAccessIsHeldWithinTheBudgetAndOnlyBesideAnotherThread) {
    // 100 ms, the same as --delay-us below, and the two must change together. It is long enough
    // that an access that is not held stays under it.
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
        // Needed for the cases without a hold, where -1 would otherwise pass as a short time.
        EXPECT_GE(us, 0) << c.scenario;
        if (c.held)
            EXPECT_GE(us, kHoldUs) << c.scenario;
        else
            EXPECT_LT(us, kHoldUs) << c.scenario;
    }
}

// The open-flights scenarios choose nothing but each site's first access in
// each thread, and hold no write.
CommandResult_s runFlights(const std::vector<std::string>& options, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {}) {
    // The huge interval leaves only first accesses to be chosen, the zero delay holds nothing, and
    // the seed fixes the rest. A scenario's output then depends on its flights and on the order
    // its threads take.
    std::vector<std::string> argv{kLauncher,      "-t",      kTool, "--delay-every=4294967295",
                                  "--delay-us=0", "--seed=1"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(kFake);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv, environment);
}

// The callbacks at the fake program's `cells`, as "b" or "a" and the offset,
// and the program's release line, in order.
std::vector<std::string> cellEvents(const std::string& out) {
    std::vector<std::string> lines = linesOf(out);
    // The cell at offset 0 gives the array's address. The other callbacks are found by address,
    // because after-calls carry no variable.
    std::size_t first = positionOf(lines, "var=cells|int[6]|0 ");
    if (first == lines.size()) return {};
    uint64_t base = std::strtoull(addressOf(lines[first]).substr(5).c_str(), nullptr, 16);
    std::vector<std::string> events;
    for (const std::string& line : lines) {
        if (line == "program release") events.push_back("release");
        bool before = line.rfind("before ", 0) == 0;
        if (!before && line.rfind("after ", 0) != 0) continue;
        uint64_t addr = std::strtoull(addressOf(line).substr(5).c_str(), nullptr, 16);
        // Six ints take 24 bytes, so offsets 0 to 20 count and the static constructor's access is
        // left out.
        if (addr >= base && addr < base + 24)
            events.push_back((before ? "b" : "a") + std::to_string(addr - base));
    }
    return events;
}

// With room for 4, the constructor's flight and b0, b4 and b8 fill the table. b12 ends the
// constructor's, which is not listed; b16 then ends a0 and b20 ends a4. The release ends the
// remaining four, oldest first. With room for 8, the seven flights all fit, so no cell ends before
// the release.
TEST(OpenFlights, StayOpenUntilTheReleaseAndTheOldestEndsWhenAllAreOpen) {
    // The static constructor's flight is open, and oldest, when the cells'
    // six writes begin.
    struct Case_s {
        const char* flights;
        std::vector<std::string> events;
    } cases[] = {
        {"--flights=8",
         {"b0", "b4", "b8", "b12", "b16", "b20", "release", "a0", "a4", "a8", "a12", "a16", "a20"}},
        {"--flights=4",
         {"b0", "b4", "b8", "b12", "a0", "b16", "a4", "b20", "release", "a8", "a12", "a16", "a20"}},
        {"--flights=1",
         {"b0", "a0", "b4", "a4", "b8", "a8", "b12", "a12", "b16", "a16", "b20", "release", "a20"}},
    };
    for (const Case_s& c : cases) {
        CommandResult_s result = runFlights({c.flights}, {"open-flights"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(cellEvents(result.out), c.events) << c.flights << "\n" << result.out;
    }
}

TEST(OpenFlights, TheThreadsOwnLaterAccessesToAFlightAddressAreNotDelivered) {
    CommandResult_s result = runFlights({}, {"open-flights"});
    ASSERT_EQ(result.status, 0) << result.err;
    // A first read of a flight's address would be chosen anywhere else.
    EXPECT_TRUE(linesWith(result.out, "var=reread|").empty()) << result.out;
    // The write that opened the flight is the single delivery named as this cell; a second would
    // mean that the thread met its own flight.
    EXPECT_EQ(linesWith(result.out, "var=cells|int[6]|0 ").size(), 1u) << result.out;
}

TEST(OpenFlights, AWriteAfterTheThreadsOwnReadFlightEndsItAndOpensInItsPlace) {
    CommandResult_s result = runFlights({}, {"read-then-write"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::size_t read = positionOf(lines, "var=counter|");
    ASSERT_LT(read, lines.size()) << result.out;
    std::string counter = addressOf(lines[read]);
    std::vector<std::string> events;
    // Follows one address through the output. The text before " tid=" is the kind of call, and the
    // release line, which has no such part, is kept whole.
    for (const std::string& line : lines)
        if (line.find(counter) != std::string::npos || line == "program release")
            events.push_back(line.substr(0, line.find(" tid=")));
    // The read's after-call has to come before the write's before-call, so the thread never has
    // two flights at the address, and the write's flight is the one left for the release to end.
    std::vector<std::string> expected{"before read", "after read", "before write", "program release",
                                      "after write"};
    EXPECT_EQ(events, expected) << result.out;
}

// "addr=0x..." of the scenario's write to "written", or "".
std::string writtenAddress(const std::vector<std::string>& lines) {
    // The scenarios below mark the access under test with the variable "written". Tests must check
    // for the empty result, as an empty part is found in every line.
    std::size_t written = positionOf(lines, "var=written|");
    return written < lines.size() ? addressOf(lines[written]) : "";
}

// The counts sit on both sides of the limit: 1000 own hits leave the flight to the release, and
// the next one ends it early.
TEST(OpenFlights, AFlightEndsEarlyOnceItsOwnThreadHasHitItAThousandTimes) {
    struct Case_s {
        const char* hits;
        bool endsBeforeTheRelease;
    } cases[] = {{"1000", false}, {"1001", true}};
    for (const Case_s& c : cases) {
        CommandResult_s result = runFlights({}, {"own-hits", c.hits});
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> lines = linesOf(result.out);
        std::string counter = writtenAddress(lines);
        ASSERT_FALSE(counter.empty()) << result.out;
        std::size_t ended = positionOf(lines, "after write tid=0", counter);
        std::size_t release = positionOf(lines, "program release");
        ASSERT_LT(ended, lines.size()) << c.hits << "\n" << result.out;
        EXPECT_EQ(ended < release, c.endsBeforeTheRelease) << c.hits << "\n" << result.out;
        EXPECT_EQ(linesWith(result.out, "var=again|").size(), 1u) << c.hits << "\n" << result.out;
    }
}

// The second thread reads the address twice, and the program's marks part the output into phases.
// The read after "program read open" has to be delivered before the release, and the one after
// "program read closed" not at all.
TEST(OpenFlights, AnotherThreadsAccessMeetsTheFlightUntilTheReleaseAndItsOwnAcquire) {
    CommandResult_s result = runFlights({}, {"meeting"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::string shared = writtenAddress(lines);
    ASSERT_FALSE(shared.empty()) << result.out;
    std::size_t open = positionOf(lines, "program read open");
    std::size_t release = positionOf(lines, "program release");
    std::size_t closed = positionOf(lines, "program read closed");
    EXPECT_LT(positionOf(lines, "before read tid=1", shared, open), release) << result.out;
    std::size_t ended = positionOf(lines, "after write tid=0", shared);
    EXPECT_GT(ended, release) << result.out;
    // The flight must have ended by the time of the second read, which is why that read meets
    // nothing.
    EXPECT_LT(ended, closed) << result.out;
    EXPECT_EQ(positionOf(lines, "before read", shared, closed), lines.size()) << result.out;
}

TEST(OpenFlights, AFirstAccessLingersPastTheReleaseForAThreadThatHasNotAcquiredSince) {
    CommandResult_s result = runFlights({}, {"lingering"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::string shared = writtenAddress(lines);
    ASSERT_FALSE(shared.empty()) << result.out;
    std::size_t release = positionOf(lines, "program release");
    std::size_t lingering = positionOf(lines, "program read lingering");
    std::size_t acquired = positionOf(lines, "program read acquired");
    ASSERT_LT(release, lingering) << result.out;
    // This read comes after the release and is still delivered, because its thread has not
    // acquired since. After the acquire the same address gives no further before-call.
    EXPECT_LT(positionOf(lines, "before read tid=1", shared, lingering), acquired) << result.out;
    // The after-call stays away for as long as the flight can still be met, so it comes later than
    // the reader's acquire.
    EXPECT_GT(positionOf(lines, "after write tid=0", shared), acquired) << result.out;
    EXPECT_EQ(positionOf(lines, "before read", shared, acquired), lines.size()) << result.out;
}

// B's atomic is delivered, its two callbacks at once, only where it races
// with A's plain access: a conflict, A's flight open or lingering, and no
// acquire that may have read A's release; not where a flight appeared
// during the atomic.
TEST(AtomicFlights, AnAtomicMeetsAPlainFlightOnlyWhenNoHappensBeforeCanRunBetweenThem) {
    // The four texts go to the scenario in this order. Rows that differ in one word show what each
    // rule adds: an open write meets an acquire, but not once it is released, and an open read
    // meets an update but not another read.
    struct Case_s {
        const char* plain;
        const char* state;
        const char* atomic;
        const char* between;
        bool delivered;
    } cases[] = {
        {"write", "open", "read", "none", true},     {"write", "open", "acquire", "none", true},
        {"read", "open", "read", "none", false},     {"read", "open", "update", "none", true},
        {"write", "released", "read", "none", true}, {"write", "released", "acquire", "none", false},
        {"write", "open", "read", "release", true},  {"write", "open", "acquire", "release", false},
        {"write", "open", "read", "opens", false},
    };
    for (const Case_s& c : cases) {
        std::string name = std::string(c.plain) + " " + c.state + " " + c.atomic + " " + c.between;
        CommandResult_s result = runFlights({}, {"atomic-meeting", c.plain, c.state, c.atomic, c.between});
        ASSERT_EQ(result.status, 0) << name << "\n" << result.err;
        std::vector<std::string> lines = linesOf(result.out);
        // B is thread 1, and its atomic is known by the variable's name.
        std::size_t before = positionOf(lines, " tid=1 ", "var=atomic|");
        EXPECT_EQ(before < lines.size(), c.delivered) << name << "\n" << result.out;
        if (before < lines.size()) {
            // The two calls have to be neighbours in the output, since nothing is held between
            // them.
            EXPECT_EQ(lines[before + 1].rfind("after ", 0), 0u) << name << "\n" << result.out;
            EXPECT_LT(before, positionOf(lines, "program atomic done")) << name << "\n" << result.out;
        }
    }
}

// A's atomic opens a flight at its site's first access in A, lingering from
// before the atomic: B's plain access meets it in conflict while B has not
// recorded the epoch since, with A's record still held; B's atomic never
// does.
TEST(AtomicFlights, APlainAccessMeetsAnAtomicsFlightOnlyWhenNoHappensBeforeCanRunBetweenThem) {
    // Two reads do not conflict and two atomics do not race, so those rows expect no meeting even
    // without an acquire. With "yes" the pairs that do conflict fall silent as well.
    struct Case_s {
        const char* atomic;
        const char* access;
        const char* acquired;
        bool met;
    } cases[] = {
        {"update", "read", "no", true},    {"update", "write", "no", true},  {"read", "write", "no", true},
        {"read", "read", "no", false},     {"update", "read", "yes", false}, {"read", "write", "yes", false},
        {"update", "atomic", "no", false},
    };
    for (const Case_s& c : cases) {
        std::string name = std::string(c.atomic) + " " + c.access + " " + c.acquired;
        CommandResult_s result = runFlights({}, {"atomic-flight", c.atomic, c.access, c.acquired});
        ASSERT_EQ(result.status, 0) << name << "\n" << result.err;
        std::vector<std::string> lines = linesOf(result.out);
        std::string shared = writtenAddress(lines);
        ASSERT_FALSE(shared.empty()) << name << "\n" << result.out;
        std::size_t access = positionOf(lines, "program access");
        // A's atomic must have been delivered before B starts, or B would have no flight to meet.
        ASSERT_LT(positionOf(lines, "var=written|"), access) << name << "\n" << result.out;
        std::size_t met = positionOf(lines, "before", "tid=1 " + shared, access);
        EXPECT_EQ(met < lines.size(), c.met) << name << "\n" << result.out;
        if (met < lines.size()) {
            // A's after-call has to follow B's meeting: the tool still holds A's record while it
            // sees B's access.
            EXPECT_GT(positionOf(lines, "after", "tid=0 " + shared), met) << name << "\n" << result.out;
        }
    }
}

// Another thread's write meets a flight when their bytes overlap, and is
// delivered at the flight's address, where the tool keeps its record.
TEST(OpenFlights, AnAccessMeetsAFlightItsBytesOverlapAtTheFlightsAddress) {
    // Offsets and sizes are in bytes and are passed on as text. In "straddling" the flight covers
    // bytes 8 to 15 and the poke 4 to 11, so they share 8 to 11. In "disjoint in one granule" they
    // cover 0 to 3 and 4 to 7, which share a granule but no byte.
    struct Case_s {
        const char* name;
        const char* flightOffset;
        const char* flightSize;
        const char* pokeOffset;
        const char* pokeSize;
        bool meets;
    };
    const Case_s cases[] = {
        {"same start", "8", "8", "8", "8", true},
        {"byte inside", "8", "8", "11", "1", true},
        {"straddling", "8", "8", "4", "8", true},
        {"vector over it", "16", "4", "8", "16", true},
        {"transfer over it", "40", "8", "0", "48", true},
        {"adjacent granule", "8", "8", "16", "1", false},
        {"disjoint in one granule", "0", "4", "4", "4", false},
        {"transfer beside it", "40", "8", "0", "40", false},
    };
    for (const Case_s& c : cases) {
        CommandResult_s result =
            runFlights({}, {"overlap", c.flightOffset, c.flightSize, c.pokeOffset, c.pokeSize});
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        std::vector<std::string> lines = linesOf(result.out);
        std::string flight = writtenAddress(lines);
        ASSERT_FALSE(flight.empty()) << c.name << "\n" << result.out;
        std::size_t poke = positionOf(lines, "program poke");
        // Searches by thread and not by address, because a meeting is reported at the flight's
        // address, which can differ from the one written.
        std::size_t met = positionOf(lines, "before write tid=1", "", poke);
        // Only a write delivered between the poke and the release counts. One that is missing or
        // comes later reads as no meeting.
        EXPECT_EQ(met < positionOf(lines, "program release"), c.meets) << c.name << "\n" << result.out;
        if (c.meets && met < lines.size()) {
            EXPECT_EQ(addressOf(lines[met]), flight) << c.name << "\n" << result.out;
        }
    }
}

// A thread's end is a release however it ends: its first access lingers
// past it, for the threads that have not acquired since, and ends at the
// first release after the last of them has.
TEST(OpenFlights, AFirstAccessLingersPastItsThreadsEndHoweverItEnds) {
    for (const char* how : {"return", "pthread_exit", "cancel"}) {
        CommandResult_s result = runFlights({}, {"exit-by", how});
        ASSERT_EQ(result.status, 0) << how << ": " << result.err;
        std::vector<std::string> lines = linesOf(result.out);
        // Thread 1 makes the write here, so its address is taken from its own before-call.
        std::size_t written = positionOf(lines, "before write tid=1");
        ASSERT_LT(written, lines.size()) << how << ": " << result.out;
        std::size_t ended = positionOf(lines, "after write tid=1", addressOf(lines[written]));
        // The flight has to outlive its thread: it is still open when the join is reported, and
        // ends before the program reports its next release done.
        EXPECT_GT(ended, positionOf(lines, "program joined")) << how << ": " << result.out;
        EXPECT_LT(ended, positionOf(lines, "program released")) << how << ": " << result.out;
    }
}

TEST(OpenFlights, ASignalRaisedInsideTheToolWaitsAndItsHandlersReleaseLeavesThemToNoOtherThread) {
    CommandResult_s result = runFlights({}, {"signal-release"}, {"TEST_TOOL_RAISE=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::string shared = writtenAddress(lines);
    ASSERT_FALSE(shared.empty()) << result.out;
    std::size_t released = positionOf(lines, "program handler released");
    std::size_t stale = positionOf(lines, "program read stale");
    ASSERT_LT(stale, lines.size()) << result.out;
    // The handler ran once the tool's callback had returned.
    EXPECT_LT(positionOf(lines, "raised"), released) << result.out;
    // Met before the handler's release, no longer after it.
    EXPECT_LT(positionOf(lines, "before read tid=1", shared), released) << result.out;
    // From the handler's release on the other thread no longer meets the flight, although its
    // after-call comes only after the stale read. Being over for other threads and having ended
    // are two separate steps.
    EXPECT_EQ(positionOf(lines, "before read", shared, released), lines.size()) << result.out;
    EXPECT_GT(positionOf(lines, "after write tid=0", shared), stale) << result.out;
}

TEST(OpenFlights, AHandlerThatInterruptedTheProgramsOwnCodeDeliversItsAccessesUntilItReturns) {
    struct Case_s {
        const char* interrupted;
        bool delivered;
    };
    // The two cases differ in what the signal interrupts. In the program's own loop the handler's
    // write is delivered as usual, while in a sleep it must leave no before-call at all.
    for (const Case_s& c : {Case_s{"spinning", true}, Case_s{"sleeping", false}}) {
        CommandResult_s result = runFlights({}, {"handler-access", c.interrupted});
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> lines = linesOf(result.out);
        std::size_t returned = positionOf(lines, "program handler returned");
        ASSERT_LT(returned, lines.size()) << result.out;
        std::size_t before = positionOf(lines, "before write tid=0", "var=in_handler|");
        if (c.delivered) {
            ASSERT_LT(before, lines.size()) << c.interrupted << "\n" << result.out;
            std::size_t after = positionOf(lines, "after write tid=0 " + addressOf(lines[before]));
            EXPECT_LT(before, after) << c.interrupted << "\n" << result.out;
            // The handler's flight may not stay open past its return, so the after-call comes
            // before the interrupted code goes on.
            EXPECT_LT(after, returned) << c.interrupted << "\n" << result.out;
        } else {
            EXPECT_EQ(before, lines.size()) << c.interrupted << "\n" << result.out;
        }
    }
}

TEST(OpenFlights, AFaultInsideTheToolEndsTheProcessWithOneLineWhateverTheProgramsHandler) {
    CommandResult_s result = runFlights({}, {"fault-in-tool"}, {"TEST_TOOL_FAULT=1"});
    // The process has to die of the signal itself, 139 in runCommand's terms, without the
    // program's handler having run.
    EXPECT_EQ(result.status, 128 + SIGSEGV) << result.out << result.err;
    EXPECT_EQ(result.out.find("program handler ran"), std::string::npos) << result.out;
    EXPECT_EQ(linesOf(result.err),
              std::vector<std::string>{"veldspar: SIGSEGV at address 0x0 inside the runtime"})
        << result.err;
}

TEST(OpenFlights, AForkChildsAccessMeetsNoneOfTheParentsOtherThreadsFlights) {
    CommandResult_s result = runFlights({}, {"fork-beside"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    std::string shared = writtenAddress(lines);
    ASSERT_FALSE(shared.empty()) << result.out;
    std::size_t parent = positionOf(lines, "program parent read");
    std::size_t child = positionOf(lines, "program child read");
    ASSERT_LT(child, lines.size()) << result.out;
    // The parent's read proves that the flight was there to be met. Without it, the child's
    // silence would show nothing.
    EXPECT_LT(positionOf(lines, "before read tid=0", shared, parent), child) << result.out;
    // Both readers are thread 0 of their process, so the search runs from the child's mark to keep
    // the parent's meeting out.
    EXPECT_EQ(positionOf(lines, "before read", shared, child), lines.size()) << result.out;
}

// A budget of 100 percent would leave time for a pause at each of the 8 releases, so the upper
// bound of 4 tests the growing gaps and not the budget. A budget of 0, or flights from library
// code alone, must give no pause.
TEST(OpenFlights, AReleaseEndingTheProgramsOwnAccessesPausesWithinTheBudgetLessOftenEachTime) {
    const long kPauseUs = 100000;
    const int kReleases = 8;
    struct Case_s {
        const char* budget;
        const char* where;  // of the flights' sites: "program", "stack" or "library"
        int fewest;
        int most;
    } cases[] = {
        {"--delay-budget=100", "program", 1, kReleases / 2},
        {"--delay-budget=0", "program", 0, 0},
        {"--delay-budget=100", "stack", 1, kReleases / 2},
        {"--delay-budget=100", "library", 0, 0},
    };
    for (const Case_s& c : cases) {
        CommandResult_s result =
            runCommand({kLauncher, "-t", kTool, "--delay-us=" + std::to_string(kPauseUs), c.budget,
                        "--seed=1", kFake, "release-pauses", std::to_string(kReleases), c.where});
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> times = linesWith(result.out, "program release us=");
        ASSERT_EQ(times.size(), static_cast<std::size_t>(kReleases)) << result.out;
        int paused = 0;
        for (const std::string& time : times)
            if (std::stol(time.substr(time.find('=') + 1)) >= kPauseUs) ++paused;
        // The lower bound keeps a runtime that never pauses from passing.
        EXPECT_GE(paused, c.fewest) << c.budget << " " << c.where << "\n" << result.out;
        EXPECT_LE(paused, c.most) << c.budget << " " << c.where << "\n" << result.out;
    }
}

TEST(Sampling, AThreadIdleForLongBanksNoHoldTimeForABurst) {
    // 5 ms holds within 10% of the thread's time: a second of idling would
    // allow 100 ms of them at once, a 100 ms window allows 15 ms.
    CommandResult_s result = runHeld({"--delay-every=1", "--delay-us=5000", "--delay-budget=10", "--seed=1"},
                                     "idle-burst", {"TEST_TOOL_TIMING=1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = linesOf(result.out);
    // Only holds after this mark are added up; those made before the idle time belong to another
    // window.
    auto burst = std::find(lines.begin(), lines.end(), "program burst");
    ASSERT_NE(burst, lines.end()) << result.out;
    long heldUs = 0;
    for (auto line = burst; line != lines.end(); ++line)
        if (line->rfind("held us=", 0) == 0) heldUs += std::stol(line->substr(8));
    // 60 ms lies well between the 15 ms that the window allows and the 100 ms that a second of
    // saved time would, so a slow machine does not fail the test.
    EXPECT_LT(heldUs, 60000) << result.out;
}

}  // namespace
