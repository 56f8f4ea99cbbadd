/*
 * Checks the module through the calls its host makes: load, main, the four registered callbacks,
 * unload. Accesses are fed in with deliver(), and the reports they cause are read back from
 * captured standard output. Whether an access is still pending is seen only indirectly, by sending
 * a conflicting one and looking for a report. Thread ids differ within each sequence, so an access
 * line names the delivery it came from.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework_double.h"
#include "module_fixture.h"
#include "report_text.h"
#include "stdout_capture.h"

// The module as the framework sees it, on every system it is built for.
namespace {

using framework_double::Operation;

TEST_F(ModuleTest, IsSilentFromLoadThroughMainToUnloadWithRecordsPending) {
    EXPECT_EQ("", captureStdout([&] { start(); }));
    EXPECT_EQ("", captureStdout([] {
                  // None of these may report: the write is alone at its address, and the two reads
                  // at 0x20 share an address but do not conflict.
                  deliver(Operation::BeforeMemoryWrite, 1, 0x10);
                  deliver(Operation::BeforeMemoryRead, 2, 0x20);
                  deliver(Operation::BeforeMemoryRead, 3, 0x20);
              }));
    // The write at 0x10 is still pending: a conflicting access meets it.
    EXPECT_EQ(1u, reportCount(captureStdout([] { deliver(Operation::BeforeMemoryRead, 4, 0x10); })));
    EXPECT_EQ("", captureStdout([&] { unload(); }));
}

TEST_F(ModuleTest, MainPassesArgumentsAndResultThroughAndInitReturnsTrue) {
    load();
    framework_double::setMainResult(37);
    // An arbitrary value other than 0 and callMain()'s own -1, so the result can only match if it
    // came through the module's main. The arguments include a space and an empty string to show
    // that none is split or dropped.
    const std::vector<std::string> arguments = {"pin-tool", "-t", "two words", "", "--", "program"};

    EXPECT_EQ(37, callMain(arguments));

    EXPECT_EQ(arguments, framework_double::mainArguments());
    EXPECT_EQ(1u, framework_double::callCount(Operation::Main));
    EXPECT_EQ(std::vector<bool>{true}, framework_double::initResults());
}

TEST_F(ModuleTest, InitRegistersTheFourCallbacksInOrder) {
    start();
    std::vector<framework_double::Registration> registrations = framework_double::registrations();
    ASSERT_EQ(4u, registrations.size());
    const Operation order[] = {Operation::BeforeMemoryRead, Operation::BeforeMemoryWrite,
                               Operation::AfterMemoryRead, Operation::AfterMemoryWrite};
    // Four different addresses rule out one routine being registered for several operations.
    std::set<MemoryAccessCallback> distinct;
    for (size_t i = 0; i < registrations.size(); ++i) {
        EXPECT_EQ(order[i], registrations[i].operation) << "registration " << i;
        EXPECT_TRUE(insideModule(reinterpret_cast<void*>(registrations[i].callback)));
        distinct.insert(registrations[i].callback);
    }
    EXPECT_EQ(4u, distinct.size());

    // Each callback does what its registration promises: a read is pending
    // until after-read removes it, a write until after-write does.
    std::string output = captureStdout([] {
        // Write 2 meets pending read 1: first report. Once read 1 is removed, write 3 is silent,
        // so reporting write 2 was not left pending either. Read 4 meets write 3: second report.
        // After write 3 is removed, write 5 is silent, so read 4 was not kept. That makes two
        // reports, four access lines.
        deliver(Operation::BeforeMemoryRead, 1, 0x40);
        deliver(Operation::BeforeMemoryWrite, 2, 0x40);
        deliver(Operation::AfterMemoryRead, 1, 0x40);
        deliver(Operation::BeforeMemoryWrite, 3, 0x40);
        deliver(Operation::BeforeMemoryRead, 4, 0x40);
        deliver(Operation::AfterMemoryWrite, 3, 0x40);
        deliver(Operation::BeforeMemoryWrite, 5, 0x40);
        deliver(Operation::AfterMemoryWrite, 5, 0x40);
    });
    EXPECT_EQ((std::vector<std::string>{accessLine(1, false), accessLine(2, true), accessLine(3, true),
                                        accessLine(4, false)}),
              accessLines(output));
}

// The lock lies in zero storage until init initialises it after the four
// registrations; callbacks delivered in between must take and release it.
TEST_F(ModuleTest, CallbacksDeliveredBeforeTheLockIsInitialisedWork) {
    load();
    // The hook runs during each registration and delivers through the callback just registered, so
    // an operation is used only once its callback is available. The after-write step needs a write
    // of its own, since write 2 reports and is not kept.
    framework_double::setRegistrationHook([](Operation operation, MemoryAccessCallback) {
        switch (operation) {
            case Operation::BeforeMemoryRead:
                deliver(Operation::BeforeMemoryRead, 1, 0x80);
                break;
            case Operation::BeforeMemoryWrite:
                deliver(Operation::BeforeMemoryWrite, 2, 0x80);
                break;
            case Operation::AfterMemoryRead:
                deliver(Operation::AfterMemoryRead, 1, 0x80);
                break;
            case Operation::AfterMemoryWrite:
                deliver(Operation::BeforeMemoryWrite, 3, 0x80);
                deliver(Operation::AfterMemoryWrite, 3, 0x80);
                break;
            default:
                break;
        }
    });

    std::string duringInit = captureStdout([&] { callMain({"veldspar-brisklet"}); });
    std::string afterInit = captureStdout([] {
        deliver(Operation::BeforeMemoryWrite, 4, 0x80);
        deliver(Operation::BeforeMemoryRead, 5, 0x80);
    });

    // During init only write 2 meeting read 1 reports. Read 1 and write 3 are removed again, so
    // afterwards write 4 finds 0x80 empty and only read 5 reports, against write 4. A record lost
    // or left over from init would change one of the lists.
    EXPECT_EQ((std::vector<std::string>{accessLine(1, false), accessLine(2, true)}), accessLines(duringInit));
    EXPECT_EQ((std::vector<std::string>{accessLine(4, true), accessLine(5, false)}), accessLines(afterInit));
    EXPECT_EQ(std::vector<bool>{true}, framework_double::initResults());
}

}  // namespace
