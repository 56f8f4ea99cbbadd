/*
 * Lets four threads overlap on one address per round and checks that their reports are neither
 * mixed up nor lost. Each access carries its round as the line number and its thread in the names
 * and frame texts, so parseReport can recover from the output alone who met whom and when. The
 * test then works out for each round, from the thread that held the entry, which others had to
 * report. Which thread comes first is left to the scheduler.
 */
#include <cstdint>
#include <map>
#include <pthread.h>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework_double.h"
#include "module_fixture.h"
#include "report_text.h"
#include "stdout_capture.h"

namespace {

using framework_double::Operation;

constexpr uint32_t kThreads = 4;
constexpr int kRounds = 300;
const uint64_t kAddresses[] = {0x1000, 0x2000, 0x3000};
const std::map<std::string, uint64_t> kAddressTexts = {
    {"0x000001000", 0x1000}, {"0x000002000", 0x2000}, {"0x000003000", 0x3000}};

// Two threads write in each round: 2 and 4 in round 0, 1 and 3 in round 1. Thus every thread both
// reads and writes over the run.
bool writes(uint32_t tid, int round) { return (tid + round) % 2 == 0; }
uint64_t addressOf(int round) { return kAddresses[round % 3]; }

// Thread 2 gets 0x200 and 0x201. No two threads share an address, so each frame can have a text
// that names its thread.
std::vector<uint64_t> stackOf(uint32_t tid) { return {0x100 * tid, 0x100 * tid + 1}; }
std::string frameText(uint32_t tid, int frame) {
    return "t" + std::to_string(tid) + "-f" + std::to_string(frame);
}

struct ParsedAccess {
    uint32_t thread;
    bool write;
    // Read from the report's line number, where the test puts the round.
    int round;
};

struct ParsedReport {
    uint64_t addr;
    ParsedAccess pending;
    ParsedAccess current;
};

// One report is exactly 14 lines, since every thread's stack has two frames;
// a report interleaved with another breaks the pattern.
bool parseReport(const std::vector<std::string>& lines, size_t first, ParsedReport& report) {
    static const std::regex addressLine("Data race on memory address (0x[0-9a-f]+) detected\\.");
    static const std::regex access("  Thread (\\d+) (written to|read from) int v(\\d+)");
    static const std::regex position("    accessed at line (\\d+) in file f(\\d+)");
    std::smatch m;
    // The caller must ensure that 14 lines are available from first; the indexes here are not
    // checked.
    if (!std::regex_match(lines[first], m, addressLine) || kAddressTexts.count(m[1]) == 0) return false;
    report.addr = kAddressTexts.at(m[1]);
    ParsedAccess* accesses[] = {&report.pending, &report.current};
    for (int a = 0; a < 2; ++a) {
        const std::string& accessText = lines[first + 1 + 2 * a];
        const std::string& positionText = lines[first + 2 + 2 * a];
        // The variable is named after its thread, so unequal numbers mean that parts of two
        // accesses were mixed.
        if (!std::regex_match(accessText, m, access) || m[1] != m[3]) return false;
        accesses[a]->thread = static_cast<uint32_t>(std::stoul(m[1]));
        accesses[a]->write = m[2] == "written to";
        if (!std::regex_match(positionText, m, position) || std::stoul(m[2]) != accesses[a]->thread)
            return false;
        accesses[a]->round = std::stoi(m[1]);
    }
    const uint32_t stackThreads[] = {report.pending.thread, report.current.thread};
    size_t at = first + 5;
    for (uint32_t thread : stackThreads) {
        if (lines[at++] != "") return false;
        if (lines[at++] != "  Thread " + std::to_string(thread) + " backtrace:") return false;
        for (int frame = 0; frame < 2; ++frame)
            if (lines[at++] != "    #" + std::to_string(frame) + "  " + frameText(thread, frame))
                return false;
    }
    // Each stack took four lines, so at is now first + 13, the blank line that closes the report.
    return lines[at] == "";
}

// Each round, every thread starts its access at the round's address, waits
// for all others to have started, then finishes: the first to arrive holds
// the entry and every conflicting later arrival reports against it.
TEST_F(ModuleTest, ConcurrentReportsStayWholeAndMatchTheAccessesInFlight) {
    start();
    for (uint32_t tid = 1; tid <= kThreads; ++tid) {
        framework_double::setBacktrace(tid, stackOf(tid));
        for (int frame = 0; frame < 2; ++frame)
            framework_double::setDescription(stackOf(tid)[frame], frameText(tid, frame));
    }
    pthread_barrier_t barrier;
    // Counts the workers only; the main thread does not wait on it.
    pthread_barrier_init(&barrier, nullptr, kThreads);

    std::string output = captureStdout([&] {
        std::vector<std::thread> threads;
        for (uint32_t tid = 1; tid <= kThreads; ++tid)
            threads.emplace_back([&barrier, tid] {
                for (int round = 0; round < kRounds; ++round) {
                    bool write = writes(tid, round);
                    deliver(write ? Operation::BeforeMemoryWrite : Operation::BeforeMemoryRead, tid,
                            addressOf(round), round);
                    pthread_barrier_wait(&barrier);
                    deliver(write ? Operation::AfterMemoryWrite : Operation::AfterMemoryRead, tid,
                            addressOf(round), round);
                    // Keeps the rounds apart: no thread begins the next access until all four have
                    // finished this one.
                    pthread_barrier_wait(&barrier);
                }
            });
        // Joined inside the capture, so no report can be printed after it has ended.
        for (std::thread& thread : threads) thread.join();
    });
    pthread_barrier_destroy(&barrier);

    std::vector<std::string> lines = splitLines(output);
    // Stops the test before parseReport could index past the last line.
    ASSERT_EQ(0u, lines.size() % 14) << "output is not whole 14-line reports";
    std::map<int, uint32_t> winnerOfRound;
    std::map<int, std::set<uint32_t>> reportersOfRound;
    for (size_t first = 0; first < lines.size(); first += 14) {
        ParsedReport report;
        ASSERT_TRUE(parseReport(lines, first, report)) << "malformed report at line " << first;
        int round = report.current.round;
        ASSERT_EQ(round, report.pending.round);
        EXPECT_EQ(addressOf(round), report.addr);
        EXPECT_EQ(writes(report.pending.thread, round), report.pending.write);
        EXPECT_EQ(writes(report.current.thread, round), report.current.write);
        // emplace keeps the thread stored by the round's first report, so a later report naming
        // another pending thread fails the next check.
        auto winner = winnerOfRound.emplace(round, report.pending.thread).first;
        EXPECT_EQ(winner->second, report.pending.thread) << "two pending records in round " << round;
        // insert yields false for a thread already present, which would mean it reported twice in
        // the round.
        EXPECT_TRUE(reportersOfRound[round].insert(report.current.thread).second);
    }
    // With two writers among four threads every round has a race.
    ASSERT_EQ(static_cast<size_t>(kRounds), winnerOfRound.size());
    // If the winner wrote, the three others must report; if it read, only the two writers. In
    // round 0, thread 1 as winner gives 2 and 4, while thread 2 gives 1, 3 and 4.
    for (const auto& [round, winner] : winnerOfRound) {
        std::set<uint32_t> expected;
        for (uint32_t tid = 1; tid <= kThreads; ++tid)
            if (tid != winner && (writes(winner, round) || writes(tid, round))) expected.insert(tid);
        EXPECT_EQ(expected, reportersOfRound[round]) << "round " << round;
    }

    // Every after-call has arrived, so every address is free again.
    EXPECT_EQ("", captureStdout([] {
                  // A write conflicts with a leftover record of either type, so silence shows that
                  // none remained.
                  for (uint64_t addr : kAddresses) deliver(Operation::BeforeMemoryWrite, 9, addr);
              }));
}

}  // namespace
