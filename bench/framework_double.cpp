/*
 * Registration fills one shared struct, which the benchmark reads back through
 * registeredCallbacks() to call the plug-in itself. Backtraces are copied from a constant array,
 * cut to a depth each benchmark can set, and every frame gets the same text. The struct starts out
 * null, so the plug-in must register before a callback is called.
 */
#include "framework_double.h"

#include <atomic>

namespace {

RegisteredCallbacks g_callbacks;
// Atomic because benchmark threads set and read it concurrently; relaxed because it orders no
// other data.
std::atomic<size_t> g_stackDepth{8};

struct FixedStack {
    uint64_t frames[kMaxDoubleStackDepth];
    // Addresses lie 0x40 apart, from 0x401000 to 0x401fc0 for the 64th frame.
    FixedStack() {
        for (size_t i = 0; i < kMaxDoubleStackDepth; ++i) frames[i] = 0x401000 + 0x40 * i;
    }
};

const FixedStack g_stack;

// About as long as what a symboliser prints for one frame, so a report pays
// for one heap string per frame as it would with the real runtime.
const char kFrameText[] = "0x0000000000401040: worker(void*) at workload.cpp:42";

}  // namespace

const RegisteredCallbacks& registeredCallbacks() { return g_callbacks; }

// Cutting the depth, 100 to 64 for example, keeps the copy in THREAD_GetBacktrace inside g_stack.
void setDoubleStackDepth(size_t depth) {
    g_stackDepth.store(depth < kMaxDoubleStackDepth ? depth : kMaxDoubleStackDepth,
                       std::memory_order_relaxed);
}

extern "C" {

void ACCESS_BeforeMemoryRead(MemoryAccessCallback callback) { g_callbacks.beforeRead = callback; }
void ACCESS_BeforeMemoryWrite(MemoryAccessCallback callback) { g_callbacks.beforeWrite = callback; }
void ACCESS_AfterMemoryRead(MemoryAccessCallback callback) { g_callbacks.afterRead = callback; }
void ACCESS_AfterMemoryWrite(MemoryAccessCallback callback) { g_callbacks.afterWrite = callback; }

void THREAD_GetBacktrace(uint32_t, std::vector<uint64_t>& addresses) {
    size_t depth = g_stackDepth.load(std::memory_order_relaxed);
    addresses.assign(g_stack.frames, g_stack.frames + depth);
}

void THREAD_GetBacktraceSymbols(const std::vector<uint64_t>& addresses,
                                std::vector<std::string>& descriptions) {
    // Descriptions are appended to what the caller's vector holds, while THREAD_GetBacktrace
    // replaces the contents.
    descriptions.reserve(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) descriptions.emplace_back(kFrameText);
}

int CONSOLE_GetDescriptor() { return 1; }

}  // extern "C"
