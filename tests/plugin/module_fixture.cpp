/*
 * Drives the loaded module as its host would: main is found by name and called, and accesses go to
 * whichever callbacks it registered with the double. start() has to come before deliver(), which
 * fails the test if no callback is registered.
 */
#include "module_fixture.h"

void ModuleTest::SetUp() {
    framework_double::reset();
    framework_double::setToolModule(BRISKLET_MODULE);
}

void ModuleTest::TearDown() {
    if (module_ != nullptr) unload();
}

int ModuleTest::callMain(const std::vector<std::string>& arguments) {
    auto entry = reinterpret_cast<int (*)(int, char**)>(symbol("main"));
    // A fatal ASSERT needs a void function, so a missing export is recorded here and -1 returned.
    EXPECT_NE(nullptr, entry);
    if (entry == nullptr) return -1;
    std::vector<std::string> storage = arguments;
    std::vector<char*> argv;
    // The pointers refer into storage, which stays alive and unresized until entry returns. The
    // closing null is not counted in argc.
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return entry(static_cast<int>(storage.size()), argv.data());
}

void ModuleTest::start() {
    load();
    if (module_ != nullptr) callMain({"veldspar-brisklet"});
}

void deliver(framework_double::Operation operation, uint32_t tid, uint64_t addr, int32_t line) {
    MemoryAccessCallback callback = framework_double::registeredCallback(operation);
    ASSERT_NE(nullptr, callback);
    const Variable_s variable{"v" + std::to_string(tid), "int", 0};
    const Location_s location{"f" + std::to_string(tid), line};
    callback(tid, addr, 4, variable, location);
}

std::string accessLine(uint32_t tid, bool write) {
    return "  Thread " + std::to_string(tid) + (write ? " written to" : " read from") + " int v" +
           std::to_string(tid);
}
