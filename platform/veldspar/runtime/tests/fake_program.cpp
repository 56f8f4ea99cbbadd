// Stands in for an instrumented program: it calls the hooks itself, the way
// the pass brackets accesses. The first argument picks the scenario; lines the
// tests need to predict the tool's output are printed with a "program " prefix.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "site.h"
#include "veldspar.h"

namespace {

int g_values[4];
int g_line[4];

veldspar_site g_writeSite = {"fake.c", "g_values", "int[4]", nullptr, 11, 4, VELDSPAR_SITE_WRITE, 0};
veldspar_site g_readSite = {"fake.c", "g_values", "int[4]", nullptr, 12, 4, 0, 0};
veldspar_site g_heapSite = {"fake.c", "", "", nullptr, 13, 8, VELDSPAR_SITE_WRITE, 0};

void say(const std::string& line) {
    std::string text = "program " + line + "\n";
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

// A macro, so that the hook calls stand on the caller's line.
#define ACCESS(site, addr, base) (__veldspar_before(&(site), (addr), (base)), __veldspar_after(&(site), (addr)))

void deliver() {
    char base[32];
    std::snprintf(base, sizeof base, "%p", static_cast<void*>(g_values));
    say(std::string("base ") + base);
    ACCESS(g_writeSite, &g_values[2], g_values);
    ACCESS(g_writeSite, &g_values[0], g_values);
    ACCESS(g_writeSite, &g_values[2], g_values);
    ACCESS(g_readSite, &g_values[1], g_values);
    long* heap = new long;
    std::snprintf(base, sizeof base, "%p", static_cast<void*>(heap));
    say(std::string("heap ") + base);
    ACCESS(g_heapSite, heap, nullptr);
    delete heap;
}

// Thread k writes g_values[k], so the offset names the thread. The first
// thread created reaches the runtime last.
void threads() {
    ACCESS(g_writeSite, &g_values[0], g_values);
    std::thread silent([] {});
    silent.join();
    bool secondDone = false;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
    std::thread first([&] {
        pthread_mutex_lock(&lock);
        while (!secondDone) pthread_cond_wait(&done, &lock);
        pthread_mutex_unlock(&lock);
        ACCESS(g_writeSite, &g_values[1], g_values);
        ACCESS(g_writeSite, &g_values[1], g_values);
    });
    std::thread second([&] {
        ACCESS(g_writeSite, &g_values[2], g_values);
        ACCESS(g_writeSite, &g_values[2], g_values);
        pthread_mutex_lock(&lock);
        secondDone = true;
        pthread_cond_signal(&done);
        pthread_mutex_unlock(&lock);
    });
    first.join();
    second.join();
    std::thread third([] { ACCESS(g_writeSite, &g_values[3], g_values); });
    third.join();
    ACCESS(g_writeSite, &g_values[0], g_values);
}

// Each call stands on the line it records, so the return address in the
// caller's frame maps to that line.
__attribute__((noinline)) void inner() {
    g_line[0] = __LINE__; ACCESS(g_writeSite, &g_values[0], g_values);
}

__attribute__((noinline)) void middle() {
    g_line[1] = __LINE__; inner();
    asm volatile("");
}

__attribute__((noinline)) void outer() {
    g_line[2] = __LINE__; middle();
    asm volatile("");
}

__attribute__((noinline)) void backtrace() {
    g_line[3] = __LINE__; outer();
    for (int i = 0; i < 4; ++i) say("line " + std::to_string(i) + " " + std::to_string(g_line[i]));
    std::vector<uint64_t> outside;
    THREAD_GetBacktrace(0, outside);
    say("outside callback frames " + std::to_string(outside.size()));
}

// Calls inner() with a frame pointer that is no frame, as code built without
// frame pointers leaves it. The walk must stop there, not fault.
__attribute__((noinline)) void callWithFramePointer(uintptr_t framePointer) {
    asm volatile(
        "push %%rbp\n\t"
        "sub $8, %%rsp\n\t"
        "mov %0, %%rbp\n\t"
        "call *%1\n\t"
        "add $8, %%rsp\n\t"
        "pop %%rbp\n\t"
        :
        : "r"(framePointer), "r"(&inner)
        : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0",
          "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm12", "xmm13", "xmm14", "xmm15");
}

void brokenFrames() {
    callWithFramePointer(0x10);
    callWithFramePointer(0xffff800000001000);
    say("survived");
}

void printDescriptions(const std::vector<uint64_t>& addresses) {
    std::vector<std::string> descriptions;
    THREAD_GetBacktraceSymbols(addresses, descriptions);
    for (const std::string& description : descriptions) say("symbol " + description);
}

// Symbolising once first, so the late library must be found by a new look at
// the process's modules.
void symbols(const char* lateLibrary) {
    printDescriptions({reinterpret_cast<uint64_t>(&symbols) + 1});
    void* library = dlopen(lateLibrary, RTLD_NOW);
    if (library == nullptr) {
        say(std::string("dlopen failed: ") + dlerror());
        return;
    }
    uint64_t lateFunction = reinterpret_cast<uint64_t>(dlsym(library, "lateFunction"));
    int line = *static_cast<int*>(dlsym(library, "lateFunctionLine"));
    say("late line " + std::to_string(line));
    printDescriptions({lateFunction + 1, 0x10});
}

// A library without debug information: one exported and one hidden function,
// each as a return address just inside it, and the library's load base.
void undebuggedSymbols(const char* undebuggedLibrary) {
    void* library = dlopen(undebuggedLibrary, RTLD_NOW);
    if (library == nullptr) {
        say(std::string("dlopen failed: ") + dlerror());
        return;
    }
    void* exported = dlsym(library, "exportedFunction");
    auto hiddenAddress = reinterpret_cast<void* (*)()>(dlsym(library, "hiddenFunctionAddress"));
    Dl_info info;
    if (exported == nullptr || hiddenAddress == nullptr || dladdr(exported, &info) == 0) {
        say("undebugged library lacks its functions");
        return;
    }
    uint64_t hidden = reinterpret_cast<uint64_t>(hiddenAddress());
    say("hidden address " + std::to_string(hidden + 1));
    say("library base " + std::to_string(reinterpret_cast<uint64_t>(info.dli_fbase)));
    printDescriptions({reinterpret_cast<uint64_t>(exported) + 1, hidden + 1});
}

// Fifty write sites, each at a line of its own, visited in turns.
void sampling() {
    static veldspar_site sites[50];
    for (int i = 0; i < 50; ++i)
        sites[i] = {"fake.c", "g_values", "int[4]", nullptr, 100 + i, 4, VELDSPAR_SITE_WRITE, 0};
    for (int round = 0; round < 200; ++round)
        for (int i = 0; i < 50; ++i) ACCESS(sites[i], &g_values[round % 4], g_values);
}

void hotSite() {
    static veldspar_site hot = {"fake.c", "hot", "int", nullptr, 21, 4, VELDSPAR_SITE_WRITE, 0};
    static veldspar_site cold = {"fake.c", "cold", "int", nullptr, 22, 4, VELDSPAR_SITE_WRITE, 0};
    for (int i = 0; i < 1000; ++i) ACCESS(hot, &g_values[1], &g_values[1]);
    ACCESS(cold, &g_values[2], &g_values[2]);
}

// A read of a global, a write to a local whose address escapes and a write
// in a library header, beside writes to a global, one of them in a project
// that lies under /usr/.
void unchosen() {
    static veldspar_site read = {"fake.c", "read", "int", nullptr, 51, 4, 0, 0};
    static veldspar_site local = {"fake.c", "local", "int", nullptr, 52, 4, VELDSPAR_SITE_WRITE, 0};
    static veldspar_site library = {"/usr/include/c++/12/bits/std_thread.h", "library", "int", nullptr, 53, 4,
                                    VELDSPAR_SITE_WRITE | VELDSPAR_SITE_LIBRARY_HEADER, 0};
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 54, 4, VELDSPAR_SITE_WRITE, 0};
    static veldspar_site underUsr = {"/usr/src/project/fake.c", "underUsr", "int", nullptr, 55, 4,
                                     VELDSPAR_SITE_WRITE, 0};
    volatile int onStack = 0;
    for (int i = 0; i < 100; ++i) {
        ACCESS(read, &g_values[1], &g_values[1]);
        ACCESS(local, const_cast<int*>(&onStack), const_cast<int*>(&onStack));
        ACCESS(library, &g_values[3], &g_values[3]);
        ACCESS(written, &g_values[2], &g_values[2]);
        ACCESS(underUsr, &g_values[0], &g_values[0]);
    }
}

// Thread A's write is chosen (its thread's first access) and held by the
// test tool until thread B's read at the same address is delivered. B's
// warm-up takes its thread's first choice and its site's, so B's reads of
// `shared` are never candidates and only the flight can deliver them.
void flight(bool meetLate) {
    static veldspar_site held = {"fake.c", "held", "int", nullptr, 31, 4, VELDSPAR_SITE_WRITE, 0};
    static veldspar_site meet = {"fake.c", "meet", "int", nullptr, 33, 4, 0, 0};
    static int shared;
    static int other;
    std::atomic<bool> aStarted{false};
    std::atomic<bool> aDone{false};
    std::thread b([&] {
        ACCESS(meet, &other, &other);
        while (!aStarted) usleep(1000);
        // Long after A's before-call has begun, so that B's first meeting
        // is the one that releases the tool's hold.
        if (meetLate) usleep(50000);
        for (int tries = 0; tries < 5000 && !aDone; ++tries) {
            ACCESS(meet, &shared, &shared);
            usleep(1000);
        }
    });
    std::thread a([&] {
        aStarted = true;
        ACCESS(held, &shared, &shared);
        aDone = true;
    });
    a.join();
    b.join();
}

// Null-base accesses inside and outside a registered global, and in between
// site-named ones, so that the scratch variable must switch names each time.
void globals() {
    static long pair[2];
    static const veldspar_global table[] = {{pair, sizeof pair, "pair", "long[2]"}};
    char start[32];
    std::snprintf(start, sizeof start, "%p", static_cast<void*>(g_values));
    say(std::string("base ") + start);
    std::snprintf(start, sizeof start, "%p", static_cast<void*>(pair));
    say(std::string("pair ") + start);
    long* heap = new long;
    std::snprintf(start, sizeof start, "%p", static_cast<void*>(heap));
    say(std::string("heap ") + start);
    __veldspar_register_globals(table, 1);
    ACCESS(g_heapSite, &pair[1], nullptr);
    ACCESS(g_heapSite, heap, nullptr);
    ACCESS(g_writeSite, &g_values[2], g_values);
    ACCESS(g_heapSite, &pair[0], nullptr);
    __veldspar_unregister_globals(table);
    ACCESS(g_heapSite, &pair[0], nullptr);
    delete heap;
}

// An access made while a second thread runs, one that never reaches the
// runtime.
void besideThread() {
    static veldspar_site beside = {"fake.c", "beside", "int", nullptr, 41, 4, VELDSPAR_SITE_WRITE, 0};
    std::atomic<bool> done{false};
    std::thread idle([&] {
        while (!done) usleep(1000);
    });
    ACCESS(beside, &g_values[3], &g_values[3]);
    done = true;
    idle.join();
}

struct StaticConstructor_s {
    StaticConstructor_s() {
        say("constructor");
        ACCESS(g_writeSite, &g_values[0], g_values);
    }
} g_staticConstructor;

// Says its process id, then waits for a signal; "handle" makes SIGTERM end it
// with status 3.
void awaitSignal(bool handle) {
    if (handle) signal(SIGTERM, [](int) { _exit(3); });
    say("pid " + std::to_string(getpid()));
    sleep(10);
}

}  // namespace

int main(int argc, char* argv[]) {
    say("main");
    std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "deliver") deliver();
    if (scenario == "threads") threads();
    if (scenario == "backtrace") backtrace();
    if (scenario == "broken-frames") brokenFrames();
    if (scenario == "symbols" && argc > 2) symbols(argv[2]);
    if (scenario == "undebugged-symbols" && argc > 2) undebuggedSymbols(argv[2]);
    if (scenario == "sampling") sampling();
    if (scenario == "hot-site") hotSite();
    if (scenario == "unchosen") unchosen();
    if (scenario == "flight") flight(false);
    if (scenario == "late-meeting") flight(true);
    if (scenario == "beside-thread") besideThread();
    if (scenario == "globals") globals();
    if (scenario == "exit" && argc > 2) return std::atoi(argv[2]);
    if (scenario == "signal") raise(SIGTERM);
    if (scenario == "await-signal") awaitSignal(argc > 2 && std::string(argv[2]) == "handle");
    return 0;
}
