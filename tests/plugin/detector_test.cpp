/*
 * Drives the detector's four access callbacks directly from one thread and checks both the reports
 * they print and the records they leave in g_accessMap. deliver makes the calls with names built
 * from the thread number, runCaptured collects the output of a step, and expectEntry inspects the
 * record that remains. The table, its lock, the framework double and the console channel are
 * shared by the whole process, so the fixture puts them back in order around each test. Thread
 * numbers are plain arguments here; no second thread runs.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detector.h"
#include "framework_double.h"
#include "message.h"
#include "report_run.h"
#include "report_text.h"

namespace {

using framework_double::Operation;

enum class Event { BeforeRead, BeforeWrite, AfterRead, AfterWrite };

const char* eventName(Event event) {
    switch (event) {
        case Event::BeforeRead:
            return "before-read";
        case Event::BeforeWrite:
            return "before-write";
        case Event::AfterRead:
            return "after-read";
        case Event::AfterWrite:
            return "after-write";
    }
    // Reached only by a value outside the enum, as the switch returns for each named event.
    return "?";
}

// Every access of thread t carries variable v<t> and file f<t>, so a report
// shows whose record it printed. Both die when the callback returns.
void deliver(Event event, uint32_t tid, uint64_t addr, uint32_t size = 4) {
    const Variable_s variable{"v" + std::to_string(tid), "int", 0};
    const Location_s location{"f" + std::to_string(tid), static_cast<int32_t>(tid)};
    switch (event) {
        case Event::BeforeRead:
            beforeMemoryRead(tid, addr, size, variable, location);
            break;
        case Event::BeforeWrite:
            beforeMemoryWrite(tid, addr, size, variable, location);
            break;
        case Event::AfterRead:
            afterMemoryRead(tid, addr, size, variable, location);
            break;
        case Event::AfterWrite:
            afterMemoryWrite(tid, addr, size, variable, location);
            break;
    }
}

// The event that leaves a pending record of the given type, used to set up a state before the
// event under test.
Event beforeOf(AccessType type) { return type == WRITE ? Event::BeforeWrite : Event::BeforeRead; }

// The line a report prints for an access made by deliver: thread 2 reading gives "  Thread 2 read
// from int v2".
std::string accessLine(uint32_t tid, AccessType type) {
    return "  Thread " + std::to_string(tid) + (type == WRITE ? " written to" : " read from") + " int v" +
           std::to_string(tid);
}

// The frame texts expected for addresses that have no scripted description, in the same order as
// the addresses.
std::vector<std::string> describe(const std::vector<uint64_t>& addresses) {
    std::vector<std::string> descriptions;
    for (uint64_t address : addresses)
        descriptions.push_back(framework_double::generatedDescription(address));
    return descriptions;
}

constexpr uint64_t kAddr = 0x1000;
constexpr uint32_t kOwner = 1;
constexpr uint32_t kOther = 2;
// The two stacks differ in depth and in values, so a record or report that holds the wrong
// thread's stack fails the comparison.
const std::vector<uint64_t> kOwnerStack = {0x11, 0x12};
const std::vector<uint64_t> kOtherStack = {0x21};

// Starts each test with an empty table and a scripted stack for threads 1 and 2. Any other thread
// number has an empty backtrace unless the test scripts one.
class DetectorTest : public testing::Test {
  protected:
    void SetUp() override { startFresh(); }

    void TearDown() override {
        EXPECT_EQ(0u, g_accessMapLock.state) << "the table lock was left held";
        g_accessMap.clear();
        // One test disables this channel; without enabling it again here, later tests would see no
        // reports.
        MessageTypeConsoleNoPrefix.enable();
    }

    // Static and separate from SetUp so that a table-driven test can call it before each row.
    // reset has to come before setBacktrace, because it forgets the scripts.
    static void startFresh() {
        g_accessMap.clear();
        framework_double::reset();
        framework_double::setBacktrace(kOwner, kOwnerStack);
        framework_double::setBacktrace(kOther, kOtherStack);
    }

    static void expectEntry(uint64_t addr, AccessType type, uint32_t thread,
                            const std::vector<uint64_t>& backtrace) {
        auto found = g_accessMap.find(addr);
        ASSERT_NE(g_accessMap.end(), found) << "no entry at " << addr;
        EXPECT_EQ(type, found->second.type);
        EXPECT_EQ(thread, found->second.thread);
        EXPECT_EQ("v" + std::to_string(thread), found->second.variable.name);
        EXPECT_EQ("int", found->second.variable.type);
        EXPECT_EQ("f" + std::to_string(thread), found->second.location.file);
        EXPECT_EQ(static_cast<int32_t>(thread), found->second.location.line);
        EXPECT_EQ(backtrace, found->second.backtrace);
    }
};

// One row of the state table: what is pending, what happens, and what remains. A pending record
// always belongs to kOwner. nextOwner is read only when next has a value, so rows that end free
// put 0 there.
struct Transition {
    std::optional<AccessType> pending;  // none: the address is free
    Event event;
    uint32_t thread;
    bool reports;
    std::optional<AccessType> next;  // none: the address is free
    uint32_t nextOwner;
};

// The rows are complete: 4 events on a free address, then 2 pending types times 4 events times 2
// threads, 20 in all. They fix three rules. Two accesses conflict when at least one is a write,
// even within one thread; a conflict leaves the pending record unchanged; and an after-event frees
// the address only for the record's own thread, whether it is a read or a write.
TEST_F(DetectorTest, EveryStateAndEventOfOneAddress) {
    const std::optional<AccessType> kFree;
    const Transition table[] = {
        {kFree, Event::BeforeRead, kOther, false, READ, kOther},
        {kFree, Event::BeforeWrite, kOther, false, WRITE, kOther},
        {kFree, Event::AfterRead, kOther, false, kFree, 0},
        {kFree, Event::AfterWrite, kOther, false, kFree, 0},
        {READ, Event::BeforeRead, kOther, false, READ, kOwner},
        {READ, Event::BeforeRead, kOwner, false, READ, kOwner},
        {READ, Event::BeforeWrite, kOther, true, READ, kOwner},
        {READ, Event::BeforeWrite, kOwner, true, READ, kOwner},
        {WRITE, Event::BeforeRead, kOther, true, WRITE, kOwner},
        {WRITE, Event::BeforeRead, kOwner, true, WRITE, kOwner},
        {WRITE, Event::BeforeWrite, kOther, true, WRITE, kOwner},
        {WRITE, Event::BeforeWrite, kOwner, true, WRITE, kOwner},
        {READ, Event::AfterRead, kOwner, false, kFree, 0},
        {READ, Event::AfterWrite, kOwner, false, kFree, 0},
        {WRITE, Event::AfterRead, kOwner, false, kFree, 0},
        {WRITE, Event::AfterWrite, kOwner, false, kFree, 0},
        {READ, Event::AfterRead, kOther, false, READ, kOwner},
        {READ, Event::AfterWrite, kOther, false, READ, kOwner},
        {WRITE, Event::AfterRead, kOther, false, WRITE, kOwner},
        {WRITE, Event::AfterWrite, kOther, false, WRITE, kOwner},
    };
    for (const Transition& row : table) {
        SCOPED_TRACE(std::string(row.pending
                                     ? (*row.pending == WRITE ? "Pending(WRITE, 1)" : "Pending(READ, 1)")
                                     : "Free") +
                     ", " + eventName(row.event) + " from thread " + std::to_string(row.thread));
        startFresh();
        // Made outside the capture, so that the output holds only what the event under test
        // printed.
        if (row.pending) deliver(beforeOf(*row.pending), kOwner, kAddr);

        CapturedRun run = runCaptured([&] { deliver(row.event, row.thread, kAddr); });

        ASSERT_EQ(row.reports ? 1u : 0u, reportCount(run.output));
        if (row.reports) {
            // Only before-events report in the table, so whatever is not BeforeWrite here is a
            // read.
            AccessType newType = row.event == Event::BeforeWrite ? WRITE : READ;
            EXPECT_EQ(
                (std::vector<std::string>{accessLine(kOwner, *row.pending), accessLine(row.thread, newType)}),
                accessLines(run.output));
        }
        if (row.next) {
            // A newcomer must not add a record of its own beside the pending one.
            EXPECT_EQ(1u, g_accessMap.size());
            expectEntry(kAddr, *row.next, row.nextOwner, row.nextOwner == kOwner ? kOwnerStack : kOtherStack);
        } else {
            EXPECT_TRUE(g_accessMap.empty());
        }
    }
}

// Both accesses are made by thread 1, so only the stacks tell them apart. The script changes after
// the write is recorded: the first stack must still be 0x11, 0x12, captured with the write, and
// the second must be 0x31 to 0x33.
TEST_F(DetectorTest, ConflictWithOwnAccessShowsStoredThenCurrentStack) {
    deliver(Event::BeforeWrite, kOwner, kAddr);
    const std::vector<uint64_t> laterStack = {0x31, 0x32, 0x33};
    framework_double::setBacktrace(kOwner, laterStack);

    CapturedRun run = runCaptured([] { deliver(Event::BeforeRead, kOwner, kAddr); });

    EXPECT_EQ((std::vector<std::string>{accessLine(kOwner, WRITE), accessLine(kOwner, READ)}),
              accessLines(run.output));
    const std::string header = "\n  Thread 1 backtrace:\n";
    size_t first = run.output.find(header);
    ASSERT_NE(std::string::npos, first);
    // Both headers have the same text, so the search restarts one character past the first to
    // prove there is a second.
    EXPECT_NE(std::string::npos, run.output.find(header, first + 1));
    EXPECT_EQ(describe(kOwnerStack), stackFrames(run.output, 0));
    EXPECT_EQ(describe(laterStack), stackFrames(run.output, 1));
}

// An address holds one record. Thread 1's read creates it, thread 2's overlapping read adds
// nothing, and thread 1's after-read frees the address. Thread 3's write then finds it free and
// becomes the entry without a report, and thread 2's after-read does not remove it because the
// owner is thread 3.
TEST_F(DetectorTest, OverlappingReadsLeaveTheFirstReaderAsTheEntry) {
    CapturedRun run = runCaptured([] {
        deliver(Event::BeforeRead, 1, kAddr);
        deliver(Event::BeforeRead, 2, kAddr);
        deliver(Event::AfterRead, 1, kAddr);
        deliver(Event::BeforeWrite, 3, kAddr);
        deliver(Event::AfterRead, 2, kAddr);
    });

    EXPECT_EQ("", run.output);
    EXPECT_EQ(1u, g_accessMap.size());
    // Thread 3 has no scripted stack, hence the empty backtrace.
    expectEntry(kAddr, WRITE, 3, {});
}

TEST_F(DetectorTest, EachRaceAgainstOnePendingRecordDescribesItsStackAnew) {
    deliver(Event::BeforeWrite, kOwner, kAddr);
    const struct {
        Event event;
        uint32_t thread;
        const char* firstFrame;
    } races[] = {
        {Event::BeforeRead, 3, "first"},
        {Event::BeforeWrite, 4, "second"},
        {Event::BeforeRead, 5, "third"},
    };
    for (const auto& race : races) {
        // The text of the same address changes before each race, so a description kept from an
        // earlier report would show up as a wrong first frame.
        framework_double::setDescription(kOwnerStack[0], race.firstFrame);
        CapturedRun run = runCaptured([&] { deliver(race.event, race.thread, kAddr); });
        ASSERT_EQ(1u, reportCount(run.output));
        EXPECT_EQ(accessLine(kOwner, WRITE), accessLines(run.output).at(0));
        EXPECT_EQ((std::vector<std::string>{race.firstFrame,
                                            framework_double::generatedDescription(kOwnerStack[1])}),
                  stackFrames(run.output, 0));
    }
    std::vector<framework_double::SymbolsCall> symbols = framework_double::symbolsCalls();
    // Each of the 3 reports describes two stacks, the stored one and then the current one. That
    // makes 6 calls, with the owner's stack at indexes 0, 2 and 4.
    ASSERT_EQ(6u, symbols.size());
    for (size_t i = 0; i < symbols.size(); i += 2) EXPECT_EQ(kOwnerStack, symbols[i].addresses);
    expectEntry(kAddr, WRITE, kOwner, kOwnerStack);
}

// The 8-byte write at 0x1000 spans 0x1004, yet a read starting there is a different key: no
// report, two entries. The 1-byte read at 0x1000 shares the start address and is reported although
// the sizes differ.
TEST_F(DetectorTest, AccessesMeetByStartAddressWhateverTheirSizes) {
    CapturedRun overlapping = runCaptured([] {
        deliver(Event::BeforeWrite, 1, kAddr, 8);
        deliver(Event::BeforeRead, 2, kAddr + 4, 1);
    });
    EXPECT_EQ("", overlapping.output);
    EXPECT_EQ(2u, g_accessMap.size());

    CapturedRun sameStart = runCaptured([] { deliver(Event::BeforeRead, 3, kAddr, 1); });
    EXPECT_EQ((std::vector<std::string>{accessLine(1, WRITE), accessLine(3, READ)}),
              accessLines(sameStart.output));
}

// A key cut to 32 bits would make 0x100000000 collide with 0, and UINT64_MAX with 0xFFFFFFFF. The
// texts also fix the format: hex digits padded with zeros to nine, and more when the value needs
// them, up to sixteen.
TEST_F(DetectorTest, ExtremeAddressesAreOrdinaryDistinctKeys) {
    const struct {
        uint64_t addr;
        uint32_t owner;
        const char* text;
    } keys[] = {
        {0, 1, "0x000000000"},
        {0xFFFFFFFF, 2, "0x0ffffffff"},
        {0x100000000, 3, "0x100000000"},
        {UINT64_MAX, 4, "0xffffffffffffffff"},
    };
    for (const auto& key : keys) deliver(Event::BeforeWrite, key.owner, key.addr);
    for (const auto& key : keys) {
        // Thread 9 is reported but never recorded, so each key keeps its owner for the
        // after-writes below.
        CapturedRun run = runCaptured([&] { deliver(Event::BeforeWrite, 9, key.addr); });
        EXPECT_EQ(0u,
                  run.output.find(std::string("Data race on memory address ") + key.text + " detected.\n"));
        EXPECT_EQ(accessLine(key.owner, WRITE), accessLines(run.output).at(0));
    }
    size_t remaining = g_accessMap.size();
    for (const auto& key : keys) {
        deliver(Event::AfterWrite, key.owner, key.addr);
        // Each after-write must remove its own key and no other, so the size goes from 4 down to 0
        // in single steps.
        EXPECT_EQ(--remaining, g_accessMap.size());
        EXPECT_EQ(0u, g_accessMap.count(key.addr));
    }
}

TEST_F(DetectorTest, DisabledChannelSilencesReportsButNotTheFrameworkCalls) {
    deliver(Event::BeforeWrite, kOwner, kAddr);
    MessageTypeConsoleNoPrefix.disable();

    CapturedRun run = runCaptured([] {
        deliver(Event::BeforeRead, 3, kAddr);
        deliver(Event::BeforeWrite, 4, kAddr);
    });

    EXPECT_EQ("", run.output);
    EXPECT_TRUE(run.emissions.empty());
    // Two races with two stacks each give 4 calls, although nothing is printed.
    EXPECT_EQ(4u, framework_double::callCount(Operation::GetBacktraceSymbols));
    std::vector<framework_double::BacktraceCall> backtraces = framework_double::backtraceCalls();
    // Index 0 is the capture for the pending write. Each race then adds one capture for the
    // current thread, while the stored stack is reused.
    ASSERT_EQ(3u, backtraces.size());
    EXPECT_EQ(3u, backtraces[1].tid);
    EXPECT_EQ(4u, backtraces[2].tid);
    expectEntry(kAddr, WRITE, kOwner, kOwnerStack);
}

// A record whose backtrace capture ran out of memory stays in the table with
// the frames gathered so far: its access is still in flight.
TEST_F(DetectorTest, OutOfMemoryWhileCapturingKeepsThePartialRecord) {
    const std::vector<uint64_t> stack = {0x41, 0x42, 0x43};
    framework_double::setBacktrace(kOwner, stack);
    // Two of the three frames are appended before std::bad_alloc, so the record should hold 0x41
    // and 0x42. The exception must not leave the callback.
    framework_double::failNextBacktrace(2);

    EXPECT_NO_THROW(deliver(Event::BeforeWrite, kOwner, kAddr));
    EXPECT_EQ(0u, g_accessMapLock.state);
    expectEntry(kAddr, WRITE, kOwner, {0x41, 0x42});

    // The scripted failure covers one call only, so thread 2's stack is captured in full and the
    // report pairs it with the partial one.
    CapturedRun run = runCaptured([] { deliver(Event::BeforeRead, kOther, kAddr); });
    EXPECT_EQ((std::vector<std::string>{accessLine(kOwner, WRITE), accessLine(kOther, READ)}),
              accessLines(run.output));
    EXPECT_EQ(describe({0x41, 0x42}), stackFrames(run.output, 0));
    EXPECT_EQ(describe(kOtherStack), stackFrames(run.output, 1));
}

// Out of memory inside a report cuts it short; the table and the lock are
// as before, so the next race is reported whole.
TEST_F(DetectorTest, OutOfMemoryInsideAReportCutsItShort) {
    deliver(Event::BeforeWrite, kOwner, kAddr);
    // The pending write has its stack already, so the failure strikes the capture of thread 2's
    // stack inside the report.
    framework_double::failNextBacktrace(0);

    CapturedRun cut;
    EXPECT_NO_THROW(cut = runCaptured([] { deliver(Event::BeforeRead, kOther, kAddr); }));
    EXPECT_EQ(0u, g_accessMapLock.state);
    // The stored stack is printed before the current one is captured, so it appears in the cut
    // report while thread 2's header does not.
    EXPECT_EQ(describe(kOwnerStack), stackFrames(cut.output, 0));
    EXPECT_EQ(std::string::npos, cut.output.find("  Thread 2 backtrace:"));
    expectEntry(kAddr, WRITE, kOwner, kOwnerStack);

    CapturedRun next = runCaptured([] { deliver(Event::BeforeRead, kOther, kAddr); });
    EXPECT_EQ(1u, reportCount(next.output));
    EXPECT_EQ(describe(kOtherStack), stackFrames(next.output, 1));
}

}  // namespace
