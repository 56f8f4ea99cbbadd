// Loads the built tool module while the framework double is already loaded:
// with dlopen on Linux, where the double carries the soname libveldspar.so,
// with LoadLibrary on Windows, where it is veldspar.dll beside the module.
// Loading is per system (module_loading_<system>.cpp), the rest is common.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework_double.h"

class ModuleTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void load();
    // Unloads and checks that the module is really gone.
    void unload();
    // The module's exported main, which the double's main answers.
    int callMain(const std::vector<std::string>& arguments);
    // load() and callMain(), so init has registered the callbacks.
    void start();
    // The module's export of that name, or null.
    void* symbol(const char* name);
    // Whether the code or data at address belongs to the loaded module.
    bool insideModule(const void* address);

    void* module_ = nullptr;
};

// Calls the callback the module registered with operation. Thread t's
// accesses carry variable v<t> and file f<t>, at the given line.
void deliver(framework_double::Operation operation, uint32_t tid, uint64_t addr, int32_t line = 0);

std::string accessLine(uint32_t tid, bool write);
