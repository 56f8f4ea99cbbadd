#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "module_fixture.h"
#include "pinvm_double.h"
#include "stdout_capture.h"

// The kit's entry wrapper as the VM sees it: registered once when loaded,
// left alone at thread notifications, unregistered once when unloaded.
namespace {

std::vector<bool> eventKinds(HMODULE expected) {
    std::vector<bool> kinds;
    for (const pinvm_double::ModuleEvent& event : pinvm_double::moduleEvents()) {
        EXPECT_EQ(expected, event.module);
        kinds.push_back(event.registered);
    }
    return kinds;
}

TEST_F(ModuleTest, LoadRegistersAndUnloadUnregistersExactlyOnceSilently) {
    pinvm_double::reset();
    EXPECT_EQ("", captureStdout([&] { load(); }));
    HMODULE loaded = static_cast<HMODULE>(module_);
    EXPECT_EQ(std::vector<bool>{true}, eventKinds(loaded));

    std::thread([] {}).join();
    EXPECT_EQ(std::vector<bool>{true}, eventKinds(loaded)) << "a thread notification reached the VM";

    EXPECT_EQ("", captureStdout([&] { unload(); }));
    EXPECT_EQ((std::vector<bool>{true, false}), eventKinds(loaded));
}

}  // namespace
