#include "symbolizer.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "export.h"
#include "races.h"
#include "runtime_directory.h"
#include "veldspar.h"

namespace {

std::mutex g_loadLock;
std::atomic<bool> g_loadTried{false};
std::atomic<DescribeFrames> g_describeFrames{nullptr};
std::atomic<int> g_awaitedDeliveries{0};
// Past this a flight stops waiting: a callback that takes longer is stuck.
const int kMaxAwaitMs = 1000;

void warn(const std::string& message) {
    std::string line = "veldspar: " + message + "; frames are shown without names\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace

void loadSymbolizer() {
    if (g_loadTried.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(g_loadLock);
    if (g_loadTried.load(std::memory_order_relaxed)) return;
    std::string path = runtimeDirectory() + "/libveldspar-symbols.so";
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        auto describe = reinterpret_cast<DescribeFrames>(dlsym(handle, VELDSPAR_DESCRIBE_FRAMES));
        if (describe != nullptr)
            g_describeFrames.store(describe, std::memory_order_release);
        else
            warn(path + " has no " VELDSPAR_DESCRIBE_FRAMES);
    } else {
        warn(std::string("cannot load the symbolizer: ") + dlerror());
    }
    g_loadTried.store(true, std::memory_order_release);
}

bool symbolizerLoadDone() { return g_loadTried.load(std::memory_order_acquire); }

void beginAwaitedDelivery() { g_awaitedDeliveries.fetch_add(1, std::memory_order_acq_rel); }

void endAwaitedDelivery() { g_awaitedDeliveries.fetch_sub(1, std::memory_order_acq_rel); }

void waitForAwaitedDeliveries() {
    const timespec tick = {0, 100000};
    for (int waited = 0; g_awaitedDeliveries.load(std::memory_order_acquire) > 0 && waited < kMaxAwaitMs * 10;
         ++waited)
        nanosleep(&tick, nullptr);
}

extern "C" VELDSPAR_EXPORT void THREAD_GetBacktraceSymbols(const std::vector<uint64_t>& addresses,
                                                           std::vector<std::string>& descriptions) {
    loadSymbolizer();
    std::size_t first = descriptions.size();
    if (DescribeFrames describe = g_describeFrames.load(std::memory_order_acquire))
        describe(addresses, descriptions);
    else
        for (uint64_t address : addresses) descriptions.push_back(frameAddressText(address) + " in ?? at ??:0");
    noteDescribedStack(addresses, std::vector<std::string>(descriptions.begin() + first, descriptions.end()));
}
