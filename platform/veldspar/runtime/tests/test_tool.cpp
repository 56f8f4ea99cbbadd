// A tool module for the runtime's tests: every callback prints one line.
// TEST_TOOL_BACKTRACE=1 also prints the stack of each before-call,
// TEST_TOOL_REENTER=1 makes each before-call run an instrumented access itself,
// TEST_TOOL_HOLD=1 keeps the before-call of variable "held" waiting until
// another thread's access to "meet" at its address is delivered (with
// TEST_TOOL_SLOW_MEET=1 that access's before-call then takes 100 ms more and
// prints "meet done"), TEST_TOOL_RAISE=1 makes the before-call of variable
// "trigger" raise SIGUSR1 (and then print "raised"), TEST_TOOL_FAULT=1 makes
// it store through a null pointer, and TEST_TOOL_TIMING=1 prints how long each access
// took from the end of its before-call to its after-call.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "site.h"
#include "veldspar.h"

namespace {

void printLine(const std::string& line) {
    std::string text = line + "\n";
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// A variant without init registers nothing, so it has no callbacks either.
#ifndef TOOL_WITHOUT_INIT
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

bool enabled(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && std::string(value) == "1";
}

veldspar_site g_toolSite = {"tool.cpp", "toolVariable", "int", nullptr, 1, 4, VELDSPAR_SITE_WRITE, 0, 0};
int g_toolVariable;

std::mutex g_holdLock;
std::condition_variable g_holdChanged;
uint64_t g_heldAddress = 0;
bool g_met = false;

void holdUntilMet(uint64_t addr) {
    std::unique_lock<std::mutex> hold(g_holdLock);
    g_heldAddress = addr;
    bool met = g_holdChanged.wait_for(hold, std::chrono::seconds(20), [] { return g_met; });
    printLine(met ? "hold released" : "hold timed out");
}

bool meet(uint64_t addr) {
    std::lock_guard<std::mutex> hold(g_holdLock);
    if (addr != g_heldAddress) return false;
    g_met = true;
    g_holdChanged.notify_all();
    return true;
}

thread_local std::chrono::steady_clock::time_point t_beforeEnded;

void printBacktrace(uint32_t tid) {
    std::vector<uint64_t> addresses;
    THREAD_GetBacktrace(tid, addresses);
    std::vector<std::string> descriptions;
    THREAD_GetBacktraceSymbols(addresses, descriptions);
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        printLine("frame " + std::to_string(i) + " " + descriptions[i]);
    std::vector<uint64_t> otherThread;
    THREAD_GetBacktrace(tid + 1, otherThread);
    printLine("other thread frames " + std::to_string(otherThread.size()));
}

void before(const char* kind, uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
            const Location_s& location) {
    printLine(std::string("before ") + kind + " tid=" + std::to_string(tid) + " addr=" + hex(addr) +
              " size=" + std::to_string(size) + " var=" + variable.name + "|" + variable.type + "|" +
              std::to_string(variable.offset) + " at " + location.file + ":" + std::to_string(location.line));
    if (enabled("TEST_TOOL_BACKTRACE")) printBacktrace(tid);
    if (enabled("TEST_TOOL_REENTER")) {
        __veldspar_before(&g_toolSite, &g_toolVariable, &g_toolVariable);
        g_toolVariable = 1;
        __veldspar_after(&g_toolSite, &g_toolVariable);
    }
    if (enabled("TEST_TOOL_HOLD") && variable.name == "held") holdUntilMet(addr);
    if (enabled("TEST_TOOL_FAULT") && variable.name == "trigger") *static_cast<volatile int*>(nullptr) = 1;
    if (enabled("TEST_TOOL_RAISE") && variable.name == "trigger") {
        raise(SIGUSR1);
        printLine("raised");
    }
    if (enabled("TEST_TOOL_HOLD") && variable.name == "meet" && meet(addr) &&
        enabled("TEST_TOOL_SLOW_MEET")) {
        usleep(100000);
        printLine("meet done");
    }
    t_beforeEnded = std::chrono::steady_clock::now();
}

void after(const char* kind, uint32_t tid, uint64_t addr) {
    printLine(std::string("after ") + kind + " tid=" + std::to_string(tid) + " addr=" + hex(addr));
    if (enabled("TEST_TOOL_TIMING")) {
        auto held = std::chrono::steady_clock::now() - t_beforeEnded;
        printLine("held us=" +
                  std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(held).count()));
    }
}

void beforeRead(uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
                const Location_s& location) {
    before("read", tid, addr, size, variable, location);
}

void beforeWrite(uint32_t tid, uint64_t addr, uint32_t size, const Variable_s& variable,
                 const Location_s& location) {
    before("write", tid, addr, size, variable, location);
}

void afterRead(uint32_t tid, uint64_t addr, uint32_t, const Variable_s&, const Location_s&) {
    after("read", tid, addr);
}

void afterWrite(uint32_t tid, uint64_t addr, uint32_t, const Variable_s&, const Location_s&) {
    after("write", tid, addr);
}

#endif

}  // namespace

#ifndef TOOL_WITHOUT_INIT
extern "C" __attribute__((visibility("default"))) bool init() {
    printLine("tool init");
    ACCESS_BeforeMemoryRead(beforeRead);
    ACCESS_BeforeMemoryWrite(beforeWrite);
    ACCESS_AfterMemoryRead(afterRead);
    ACCESS_AfterMemoryWrite(afterWrite);
    return true;
}
#endif

#ifndef TOOL_WITHOUT_MAIN
extern "C" __attribute__((visibility("default"))) int main(int argc, char* argv[]) {
    printLine("tool main");
    Dl_info info;
    dladdr(reinterpret_cast<void*>(&ACCESS_BeforeMemoryRead), &info);
    void* framework = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    typedef int (*Entry)(int, char**);
    Entry frameworkMain = reinterpret_cast<Entry>(dlsym(framework, "main"));
    return frameworkMain(argc, argv);
}
#endif
