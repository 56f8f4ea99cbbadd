#include "pinvm_double.h"

#include <mutex>

#include "pinvm.h"

namespace pinvm_double {

namespace {

// Calls come from a module's loader entry, under the loader's lock, on
// whichever thread loads or unloads it.
std::mutex g_lock;
std::vector<ModuleEvent> g_events;

void record(bool registered, HMODULE module) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_events.push_back({registered, module});
}

}  // namespace

__declspec(dllexport) void reset() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_events.clear();
}

__declspec(dllexport) std::vector<ModuleEvent> moduleEvents() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_events;
}

}  // namespace pinvm_double

extern "C" {

__declspec(dllexport) void RegisterModule(HMODULE module) { pinvm_double::record(true, module); }

__declspec(dllexport) void UnRegisterModule(HMODULE module) { pinvm_double::record(false, module); }

}  // extern "C"
