#include "symbolizer.h"

#include <dlfcn.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "export.h"
#include "races.h"
#include "runtime_directory.h"
#include "veldspar.h"

namespace {

std::atomic<bool> g_loadTried{false};
std::atomic<DescribeFrames> g_describeFrames{nullptr};
std::atomic<int> g_awaitedDeliveries{0};
// Past this a flight stops waiting: a callback that takes longer is stuck,
// such as one of a thread whose dlopen waits for the loader's lock while the
// waiting thread, inside a constructor that dlopen runs, holds it. Then no
// flight waits again: each would wait as long for nothing.
const int kMaxAwaitMs = 1000;
std::atomic<bool> g_awaitGaveUp{false};
// Loads inside dlopen, and whether a fork holds new ones back.
std::atomic<int> g_loadsUnderWay{0};
std::atomic<bool> g_loadsHeld{false};

void warn(const std::string& message) {
    std::string line = "veldspar: " + message + "; frames are shown without names\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace

// No lock of ours is held around dlopen: a thread inside dlopen holds the
// loader's lock and may run an instrumented constructor that waits for ours.
// Threads that find the symbolizer unloaded each call dlopen, which loads it
// once; only the first to finish warns. Nor is it loaded inside a callback
// of dl_iterate_phdr, which holds the loader's lock (loader_callbacks.cpp):
// the frames of a report made there go without names.
void loadSymbolizer() {
    if (g_loadTried.load(std::memory_order_acquire) || g_threadState.insideLoader != 0) return;
    for (;;) {
        g_loadsUnderWay.fetch_add(1, std::memory_order_seq_cst);
        if (!g_loadsHeld.load(std::memory_order_seq_cst)) break;
        g_loadsUnderWay.fetch_sub(1, std::memory_order_seq_cst);
        while (g_loadsHeld.load(std::memory_order_acquire)) sched_yield();
    }
    std::string path = runtimeDirectory() + "/libveldspar-symbols.so";
    DescribeFrames describe = nullptr;
    std::string failure;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        describe = reinterpret_cast<DescribeFrames>(dlsym(handle, VELDSPAR_DESCRIBE_FRAMES));
        if (describe == nullptr) failure = path + " has no " VELDSPAR_DESCRIBE_FRAMES;
    } else {
        failure = std::string("cannot load the symbolizer: ") + dlerror();
    }
    if (describe != nullptr) g_describeFrames.store(describe, std::memory_order_release);
    if (!g_loadTried.exchange(true, std::memory_order_acq_rel) && describe == nullptr) warn(failure);
    g_loadsUnderWay.fetch_sub(1, std::memory_order_release);
}

void holdSymbolizerLoads() {
    g_loadsHeld.store(true, std::memory_order_seq_cst);
    while (g_loadsUnderWay.load(std::memory_order_seq_cst) != 0) sched_yield();
}

void releaseSymbolizerLoads() { g_loadsHeld.store(false, std::memory_order_release); }

void forgetSymbolizerLoads() {
    g_loadsUnderWay.store(0, std::memory_order_relaxed);
    releaseSymbolizerLoads();
}

bool symbolizerLoadUnderWay() { return g_loadsUnderWay.load(std::memory_order_relaxed) != 0; }

void giveUpSymbolizerLoads() {
    g_loadTried.store(true, std::memory_order_release);
    forgetSymbolizerLoads();
}

bool symbolizerLoadDone() { return g_loadTried.load(std::memory_order_acquire); }

void loadSymbolizerBeforeReport(ThreadState_s& thread, bool metFlight) {
    thread.awaited = metFlight && !symbolizerLoadDone();
    if (thread.awaited) g_awaitedDeliveries.fetch_add(1, std::memory_order_acq_rel);
    loadSymbolizer();
}

void endAwaitedDelivery(ThreadState_s& thread) {
    if (!thread.awaited) return;
    thread.awaited = false;
    g_awaitedDeliveries.fetch_sub(1, std::memory_order_acq_rel);
}

void forgetAwaitedDeliveries() { g_awaitedDeliveries.store(0, std::memory_order_release); }

void waitForAwaitedDeliveries() {
    if (g_awaitGaveUp.load(std::memory_order_relaxed)) return;
    const timespec tick = {0, 100000};
    for (int waited = 0; g_awaitedDeliveries.load(std::memory_order_acquire) > 0; ++waited) {
        if (waited == kMaxAwaitMs * 10) {
            g_awaitGaveUp.store(true, std::memory_order_relaxed);
            return;
        }
        nanosleep(&tick, nullptr);
    }
}

extern "C" VELDSPAR_EXPORT void THREAD_GetBacktraceSymbols(const std::vector<uint64_t>& addresses,
                                                           std::vector<std::string>& descriptions) {
    // Inside a callback the tool may hold its lock: the deliveries that may
    // report load the symbolizer before their callbacks instead.
    if (!g_threadState.inGate) loadSymbolizer();
    std::size_t first = descriptions.size();
    if (DescribeFrames describe = g_describeFrames.load(std::memory_order_acquire))
        describe(addresses, descriptions);
    else
        for (uint64_t address : addresses)
            descriptions.push_back(frameAddressText(address) + " in ?? at ??:0");
    noteDescribedStack(addresses, std::vector<std::string>(descriptions.begin() + first, descriptions.end()));
}
