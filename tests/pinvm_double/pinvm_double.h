// A stand-in for PINVM.DLL, the VM that loads tools: it records each
// RegisterModule and UnRegisterModule call in order, for tests to read.
#pragma once

#include <vector>
#include <windows.h>

namespace pinvm_double {

struct ModuleEvent {
    bool registered;  // RegisterModule, else UnRegisterModule
    HMODULE module;
};

void reset();
std::vector<ModuleEvent> moduleEvents();

}  // namespace pinvm_double
