// A minimal second tool for the launcher's -t option: it counts the callbacks
// the framework delivers and prints one line per callback when the program
// exits, so a test can tell that every access got both of its calls.
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "veldspar.h"

namespace {

std::atomic<unsigned long> g_beforeReads;
std::atomic<unsigned long> g_beforeWrites;
std::atomic<unsigned long> g_afterReads;
std::atomic<unsigned long> g_afterWrites;

void beforeRead(uint32_t, uint64_t, uint32_t, const Variable_s&, const Location_s&) {
    g_beforeReads.fetch_add(1, std::memory_order_relaxed);
}

void beforeWrite(uint32_t, uint64_t, uint32_t, const Variable_s&, const Location_s&) {
    g_beforeWrites.fetch_add(1, std::memory_order_relaxed);
}

void afterRead(uint32_t, uint64_t, uint32_t, const Variable_s&, const Location_s&) {
    g_afterReads.fetch_add(1, std::memory_order_relaxed);
}

void afterWrite(uint32_t, uint64_t, uint32_t, const Variable_s&, const Location_s&) {
    g_afterWrites.fetch_add(1, std::memory_order_relaxed);
}

// Runs when the module is unloaded at exit, after the program's threads are gone.
struct PrintCountsAtExit {
    ~PrintCountsAtExit() {
        std::printf("before-read %lu\nbefore-write %lu\nafter-read %lu\nafter-write %lu\n",
                    g_beforeReads.load(), g_beforeWrites.load(), g_afterReads.load(), g_afterWrites.load());
        std::fflush(stdout);
    }
} g_printCountsAtExit;

}  // namespace

extern "C" __attribute__((visibility("default"))) bool init() {
    ACCESS_BeforeMemoryRead(beforeRead);
    ACCESS_BeforeMemoryWrite(beforeWrite);
    ACCESS_AfterMemoryRead(afterRead);
    ACCESS_AfterMemoryWrite(afterWrite);
    return true;
}
