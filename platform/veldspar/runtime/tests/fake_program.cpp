// Stands in for an instrumented program: it calls the hooks itself, the way
// the pass brackets accesses. The first argument picks the scenario; lines the
// tests need to predict the tool's output are printed with a "program " prefix.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

veldspar_site g_writeSite = {"fake.c", "g_values", "int[4]", nullptr, 11, 4, VELDSPAR_SITE_WRITE, 0, 0};
veldspar_site g_readSite = {"fake.c", "g_values", "int[4]", nullptr, 12, 4, 0, 0, 0};
veldspar_site g_heapSite = {"fake.c", "", "", nullptr, 13, 8, VELDSPAR_SITE_WRITE, 0, 0};

void say(const std::string& line) {
    std::string text = "program " + line + "\n";
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

extern "C" uint64_t __veldspar_epoch;
extern __thread uint64_t acquiredEpoch __asm__("__veldspar_acquired_epoch")
    __attribute__((tls_model("initial-exec")));

// What the pass emits after a point where the thread may have acquired.
void recordAcquire() {
    __atomic_store_n(&acquiredEpoch, __atomic_load_n(&__veldspar_epoch, __ATOMIC_RELAXED), __ATOMIC_RELAXED);
}

// A macro, so that the hook calls stand on the caller's line.
#define ACCESS(site, addr, base) \
    (__veldspar_before(&(site), (addr), (base)), __veldspar_after(&(site), (addr)))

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
// clang-format off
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
// clang-format on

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
        : "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2",
          "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
          "xmm15");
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

// Named as the pass names its own copy of an inline function.
__attribute__((noinline)) void ownCopy() __asm__("_Z7ownCopyv" VELDSPAR_OWN_COPY_SUFFIX);
void ownCopy() { say("own copy"); }

// Symbolising once first, so the late library must be found by a new look at
// the process's modules.
void symbols(const char* lateLibrary) {
    printDescriptions({reinterpret_cast<uint64_t>(&symbols) + 1, reinterpret_cast<uint64_t>(&ownCopy) + 1});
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
    FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[4096];
    bool debuginfod = false;
    while (maps != nullptr && std::fgets(line, sizeof line, maps) != nullptr)
        debuginfod = debuginfod || std::strstr(line, "libdebuginfod") != nullptr;
    if (maps != nullptr) std::fclose(maps);
    say(debuginfod ? "debuginfod client mapped" : "no debuginfod client");
}

// Fifty write sites, each at a line of its own, visited in turns.
void sampling() {
    static veldspar_site sites[50];
    for (int i = 0; i < 50; ++i)
        sites[i] = {"fake.c", "g_values", "int[4]", nullptr, 100 + i, 4, VELDSPAR_SITE_WRITE, 0, 0};
    for (int round = 0; round < 200; ++round)
        for (int i = 0; i < 50; ++i) ACCESS(sites[i], &g_values[round % 4], g_values);
}

void hotSite() {
    static veldspar_site hot = {"fake.c", "hot", "int", nullptr, 21, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site cold = {"fake.c", "cold", "int", nullptr, 22, 4, VELDSPAR_SITE_WRITE, 0, 0};
    for (int i = 0; i < 1000; ++i) ACCESS(hot, &g_values[1], &g_values[1]);
    ACCESS(cold, &g_values[2], &g_values[2]);
}

// A read of a global, a write to a local whose address escapes and a write
// in a library header, beside writes to a global, one of them in a project
// that lies under /usr/.
void unchosen() {
    static veldspar_site read = {"fake.c", "read", "int", nullptr, 51, 4, 0, 0, 0};
    static veldspar_site local = {"fake.c", "local", "int", nullptr, 52, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site library = {"/usr/include/c++/12/bits/std_thread.h",
                                    "library",
                                    "int",
                                    nullptr,
                                    53,
                                    4,
                                    VELDSPAR_SITE_WRITE | VELDSPAR_SITE_LIBRARY_HEADER,
                                    0,
                                    0};
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 54, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site underUsr = {"/usr/src/project/fake.c", "underUsr", "int", nullptr, 55, 4,
                                     VELDSPAR_SITE_WRITE,       0,          0};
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
    static veldspar_site held = {"fake.c", "held", "int", nullptr, 31, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site meet = {"fake.c", "meet", "int", nullptr, 33, 4, 0, 0, 0};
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
    static const veldspar_global table[] = {{pair, sizeof pair, "pair", "long[2]", nullptr}};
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
    static veldspar_site beside = {"fake.c", "beside", "int", nullptr, 41, 4, VELDSPAR_SITE_WRITE, 0, 0};
    std::atomic<bool> done{false};
    std::thread idle([&] {
        while (!done) usleep(1000);
    });
    ACCESS(beside, &g_values[3], &g_values[3]);
    done = true;
    idle.join();
}

// Six sites write six addresses, each its site's first access in the thread,
// so each is chosen; then a first read of the last address, a release, and
// the first write again.
void openFlights() {
    static veldspar_site sites[6];
    static veldspar_site reread = {"fake.c", "reread", "int", nullptr, 61, 4, 0, 0, 0};
    static int cells[6];
    for (int i = 0; i < 6; ++i)
        sites[i] = {"fake.c", "cells", "int[6]", nullptr, 200 + i, 4, VELDSPAR_SITE_WRITE, 0, 0};
    for (int i = 0; i < 6; ++i) ACCESS(sites[i], &cells[i], cells);
    ACCESS(reread, &cells[5], &cells[5]);
    say("release");
    __veldspar_release();
    ACCESS(sites[0], &cells[0], cells);
}

// A read, a write and a read again of one address, then a release: the
// read of a counter increment, its write, and the next increment's read.
void readThenWrite() {
    static veldspar_site read = {"fake.c", "counter", "int", nullptr, 65, 4, 0, 0, 0};
    static veldspar_site written = {"fake.c", "counter", "int", nullptr, 66, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site readAgain = {"fake.c", "counter", "int", nullptr, 67, 4, 0, 0, 0};
    static int counter;
    ACCESS(read, &counter, &counter);
    ACCESS(written, &counter, &counter);
    ACCESS(readAgain, &counter, &counter);
    say("release");
    __veldspar_release();
}

// A write, then `hits` more of the same address from a site already seen,
// then a release.
void ownHits(int hits) {
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 68, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site again = {"fake.c", "again", "int", nullptr, 69, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static int counter;
    static int other;
    ACCESS(again, &other, &other);
    ACCESS(written, &counter, &counter);
    for (int i = 0; i < hits; ++i) ACCESS(again, &counter, &counter);
    say("release");
    __veldspar_release();
}

// A's write stays open while B reads the same address, until A releases,
// and lingers until B has acquired and A releases again; B reads again after
// that. B's warm-up takes its site's first access, so only a flight can
// deliver B's reads of `shared`.
void meeting() {
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 71, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site read = {"fake.c", "read", "int", nullptr, 72, 4, 0, 0, 0};
    static veldspar_site later = {"fake.c", "later", "int", nullptr, 73, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static int shared;
    static int other;
    std::atomic<int> step{0};
    auto waitFor = [&step](int wanted) {
        while (step.load() != wanted) usleep(1000);
        recordAcquire();
    };
    std::thread b([&] {
        ACCESS(read, &other, &other);
        waitFor(1);
        say("read open");
        ACCESS(read, &shared, &shared);
        step = 2;
        waitFor(3);
        step = 4;
        waitFor(5);
        say("read closed");
        ACCESS(read, &shared, &shared);
    });
    ACCESS(written, &shared, &shared);
    step = 1;
    waitFor(2);
    say("release");
    __veldspar_release();
    step = 3;
    waitFor(4);
    ACCESS(later, &other, &other);
    __veldspar_release();
    step = 5;
    b.join();
}

// A's write lingers past its release: B, which has not acquired since,
// meets it; once B has acquired, B's read no longer does. The waits are the
// harness's own, which B records only where the scenario says it acquires.
void lingering() {
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 75, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site read = {"fake.c", "read", "int", nullptr, 76, 4, 0, 0, 0};
    static int shared;
    static int other;
    std::atomic<int> step{0};
    auto waitFor = [&step](int wanted) {
        while (step.load() != wanted) usleep(1000);
    };
    std::thread b([&] {
        ACCESS(read, &other, &other);
        step = 1;
        waitFor(2);
        say("read lingering");
        ACCESS(read, &shared, &shared);
        step = 3;
        waitFor(4);
        recordAcquire();
        say("read acquired");
        ACCESS(read, &shared, &shared);
        step = 5;
    });
    waitFor(1);
    ACCESS(written, &shared, &shared);
    say("release");
    __veldspar_release();
    step = 2;
    waitFor(3);
    step = 4;
    waitFor(5);
    b.join();
}

// A's atomic at `shared` (`atomic`: a relaxed read or a read-modify-write)
// is its site's first in A; then B, whose record predates it, accesses
// `shared` (`access`: a plain read or write, or an atomic read), after
// recording the epoch again (`acquired`: yes, as after an acquire that read
// from the atomic, or no). B's site took its first access elsewhere.
void atomicFlight(const std::string& atomic, const std::string& access, const std::string& acquired) {
    static veldspar_site atomicRead = {"fake.c", "written", "int", nullptr, 121, 4, VELDSPAR_SITE_ATOMIC,
                                       0,        0};
    static veldspar_site atomicUpdate = {
        "fake.c", "written", "int", nullptr, 122, 4, VELDSPAR_SITE_ATOMIC | VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site plainRead = {"fake.c", "met", "int", nullptr, 123, 4, 0, 0, 0};
    static veldspar_site plainWrite = {"fake.c", "met", "int", nullptr, 124, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site otherAtomicRead = {"fake.c", "met", "int", nullptr, 125, 4, VELDSPAR_SITE_ATOMIC,
                                            0,        0};
    static int shared;
    static int other;
    veldspar_site& a = atomic == "update" ? atomicUpdate : atomicRead;
    veldspar_site& b = access == "write" ? plainWrite : access == "atomic" ? otherAtomicRead : plainRead;
    std::atomic<int> step{0};
    auto waitFor = [&step](int wanted) {
        while (step.load() != wanted) usleep(1000);
    };
    std::thread bThread([&] {
        ACCESS(b, &other, &other);
        step = 1;
        waitFor(2);
        if (acquired == "yes") recordAcquire();
        say("access");
        ACCESS(b, &shared, &shared);
        step = 3;
    });
    waitFor(1);
    ACCESS(a, &shared, &shared);
    step = 2;
    waitFor(3);
    bThread.join();
}

// A's first access to `shared`, `plain` (read or write), is open or has
// lingered past a release (`state`: open or released) when B's atomic
// there (`atomic`: a relaxed read, an acquire read or a read-modify-write)
// makes its before-call; `between` its before- and after-call, A releases
// (release) or a third thread opens a flight there (opens), or nothing
// happens (none). B takes its first access elsewhere first, so its record
// predates A's release.
void atomicMeeting(const std::string& plain, const std::string& state, const std::string& atomic,
                   const std::string& between) {
    static veldspar_site plainWrite = {"fake.c", "plain", "int", nullptr, 111, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site plainRead = {"fake.c", "plain", "int", nullptr, 112, 4, 0, 0, 0};
    static veldspar_site atomicRead = {"fake.c", "atomic", "int", nullptr, 113, 4, VELDSPAR_SITE_ATOMIC,
                                       0,        0};
    static veldspar_site acquireRead = {
        "fake.c", "atomic", "int", nullptr, 114, 4, VELDSPAR_SITE_ATOMIC | VELDSPAR_SITE_ACQUIRE, 0, 0};
    static veldspar_site atomicUpdate = {
        "fake.c", "atomic", "int", nullptr, 115, 4, VELDSPAR_SITE_ATOMIC | VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site thirdWrite = {"fake.c", "third", "int", nullptr, 116, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site warmUp = {"fake.c", "warm", "int", nullptr, 117, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static int shared;
    static int other;
    veldspar_site& a = plain == "read" ? plainRead : plainWrite;
    veldspar_site& b = atomic == "acquire" ? acquireRead : atomic == "update" ? atomicUpdate : atomicRead;
    std::atomic<int> step{0};
    auto waitFor = [&step](int wanted) {
        while (step.load() != wanted) usleep(1000);
    };
    std::thread bThread([&] {
        ACCESS(warmUp, &other, &other);
        step = 1;
        waitFor(2);
        __veldspar_before(&b, &shared, &shared);
        step = 3;
        waitFor(4);
        __veldspar_after(&b, &shared);
        say("atomic done");
        step = 5;
    });
    waitFor(1);
    ACCESS(a, &shared, &shared);
    if (state == "released") __veldspar_release();
    step = 2;
    waitFor(3);
    if (between == "release") __veldspar_release();
    std::thread third;
    if (between == "opens")
        third = std::thread([&] {
            ACCESS(thirdWrite, &shared, &shared);
            step = 4;
            waitFor(5);
        });
    else
        step = 4;
    waitFor(5);
    if (third.joinable()) third.join();
    bThread.join();
}

// A writes `flightSize` bytes at `flightOffset` of a record and keeps the
// flight open while B writes `pokeSize` bytes at `pokeOffset` (through the
// range entry past 32 bytes, as a long memory intrinsic would). B's warm-up
// takes its site's first access, so only a meeting can deliver the poke.
void overlap(uint32_t flightOffset, uint32_t flightSize, uint32_t pokeOffset, uint32_t pokeSize) {
    static veldspar_site written = {"fake.c", "written", "", nullptr, 77, 0, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site poke = {"fake.c", "poke", "", nullptr, 78, 0, VELDSPAR_SITE_WRITE, 0, 0};
    alignas(16) static char record[64];
    static char other[64];
    written.size = flightSize;
    poke.size = pokeSize;
    std::atomic<int> step{0};
    auto waitFor = [&step](int wanted) {
        while (step.load() != wanted) usleep(1000);
    };
    std::thread b([&] {
        ACCESS(poke, other, nullptr);
        waitFor(1);
        say("poke");
        char* at = record + pokeOffset;
        if (pokeSize > 32)
            __veldspar_before_range(&poke, at, nullptr, pokeSize);
        else
            __veldspar_before(&poke, at, nullptr);
        __veldspar_after(&poke, at);
        step = 2;
    });
    ACCESS(written, record + flightOffset, nullptr);
    step = 1;
    waitFor(2);
    say("release");
    __veldspar_release();
    b.join();
}

// A thread opens a flight and ends without a release, by returning, by
// pthread_exit or by being cancelled.
void exitWith(const std::string& how) {
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 81, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static int shared;
    static std::atomic<bool> opened{false};
    pthread_t thread;
    static std::string ending = how;
    pthread_create(
        &thread, nullptr,
        [](void*) -> void* {
            ACCESS(written, &shared, &shared);
            opened = true;
            if (ending == "pthread_exit") pthread_exit(nullptr);
            while (ending == "cancel") pause();
            return nullptr;
        },
        nullptr);
    while (!opened) usleep(1000);
    if (how == "cancel") pthread_cancel(thread);
    pthread_join(thread, nullptr);
    say("joined");
    static veldspar_site read = {"fake.c", "read", "int", nullptr, 82, 4, 0, 0, 0};
    static int other;
    ACCESS(read, &other, &other);
    recordAcquire();
    __veldspar_release();
    say("released");
}

std::atomic<int> g_signalStep{0};

void waitForSignalStep(int step) {
    while (g_signalStep.load() != step) usleep(1000);
}

// The test tool's before-call of "trigger" raises the signal, which waits
// until the thread has left the runtime: the release in a handler cannot end
// the thread's flights still, and the other thread's read after it must not
// meet them.
void releaseInHandler(int) {
    __veldspar_release();
    say("handler released");
    g_signalStep = 3;
    waitForSignalStep(4);
}

void signalRelease() {
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 91, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site trigger = {"fake.c", "trigger", "int", nullptr, 92, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site read = {"fake.c", "read", "int", nullptr, 93, 4, 0, 0, 0};
    static int shared;
    static int other;
    static int triggered;
    signal(SIGUSR1, releaseInHandler);
    std::thread b([] {
        ACCESS(read, &other, &other);
        waitForSignalStep(1);
        say("read open");
        ACCESS(read, &shared, &shared);
        g_signalStep = 2;
        waitForSignalStep(3);
        say("read stale");
        ACCESS(read, &shared, &shared);
        g_signalStep = 4;
    });
    ACCESS(written, &shared, &shared);
    g_signalStep = 1;
    waitForSignalStep(2);
    ACCESS(trigger, &triggered, &triggered);
    say("left runtime");
    b.join();
}

std::atomic<bool> g_handled{false};

void writeInHandler(int) {
    static veldspar_site inHandler = {"fake.c", "in_handler",        "int", nullptr, 95,
                                      4,        VELDSPAR_SITE_WRITE, 0,     0};
    static int written;
    ACCESS(inHandler, &written, &written);
    g_handled = true;
}

// Another thread's signal interrupts the main thread while it spins in this
// program's own code, or while it waits in libc; the handler writes.
void handlerAccess(const std::string& where) {
    signal(SIGUSR1, writeInHandler);
    pthread_t self = pthread_self();
    std::thread b([self] {
        usleep(20000);
        pthread_kill(self, SIGUSR1);
    });
    if (where == "spinning")
        while (!g_handled.load(std::memory_order_relaxed)) {
        }
    else
        while (!g_handled) pause();
    say("handler returned");
    b.join();
}

// The test tool's before-call of "trigger" faults; the program's handler
// would recover, but a fault inside the tool must end the process.
void faultInTool() {
    static veldspar_site trigger = {"fake.c", "trigger", "int", nullptr, 94, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static int triggered;
    signal(SIGSEGV, [](int) {
        say("handler ran");
        _exit(3);
    });
    ACCESS(trigger, &triggered, &triggered);
    say("survived");
}

// B's write stays open while the main thread forks; the child reads that
// address, which no thread of the child has in flight.
void forkBeside() {
    static veldspar_site written = {"fake.c", "written", "int", nullptr, 111, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site read = {"fake.c", "read", "int", nullptr, 112, 4, 0, 0, 0};
    static int shared;
    static int other;
    std::atomic<int> step{0};
    ACCESS(read, &other, &other);
    std::thread b([&] {
        ACCESS(written, &shared, &shared);
        step = 1;
        while (step.load() != 2) usleep(1000);
    });
    while (step.load() != 1) usleep(1000);
    say("parent read");
    ACCESS(read, &shared, &shared);
    pid_t child = fork();
    if (child == 0) {
        say("child read");
        ACCESS(read, &shared, &shared);
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    step = 2;
    b.join();
}

// Two threads, so a pause can pay; each of `releases` releases from one call
// site has a flight open (each its site's first access, in a library header
// if `where` says "library", on the thread's own stack if "stack") and is
// timed.
void releasePauses(int releases, const std::string& where) {
    uint32_t flags = VELDSPAR_SITE_WRITE | (where == "library" ? VELDSPAR_SITE_LIBRARY_HEADER : 0);
    static veldspar_site sites[64];
    static int shared[64];
    int onStack[64];
    int* written = where == "stack" ? onStack : shared;
    // Ends the static constructor's flight while no pause can pay.
    __veldspar_release();
    std::atomic<bool> done{false};
    std::thread idle([&] {
        while (!done) usleep(1000);
    });
    for (int i = 0; i < releases && i < 64; ++i) {
        sites[i] = {"fake.c", "shared", "int[64]", nullptr, 300 + i, 4, flags, 0, 0};
        ACCESS(sites[i], &written[i], written);
        auto start = std::chrono::steady_clock::now();
        __veldspar_release();
        auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        say("release us=" + std::to_string(us.count()));
    }
    done = true;
    idle.join();
}

// A thread idle for a second beside another, then making 100 writes, each the
// first access of its site and so chosen.
void idleThenBurst() {
    static veldspar_site first = {"fake.c", "first", "int", nullptr, 42, 4, VELDSPAR_SITE_WRITE, 0, 0};
    static veldspar_site burst[100];
    std::atomic<bool> done{false};
    std::thread idle([&] {
        while (!done) usleep(1000);
    });
    ACCESS(first, &g_values[2], &g_values[2]);
    usleep(1000000);
    say("burst");
    for (int i = 0; i < 100; ++i) {
        burst[i] = {"fake.c", "burst", "int", nullptr, 100 + i, 4, VELDSPAR_SITE_WRITE, 0, 0};
        ACCESS(burst[i], &g_values[1], &g_values[1]);
    }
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
    if (scenario == "idle-burst") idleThenBurst();
    if (scenario == "globals") globals();
    if (scenario == "open-flights") openFlights();
    if (scenario == "meeting") meeting();
    if (scenario == "lingering") lingering();
    if (scenario == "atomic-flight" && argc > 4) atomicFlight(argv[2], argv[3], argv[4]);
    if (scenario == "atomic-meeting" && argc > 5) atomicMeeting(argv[2], argv[3], argv[4], argv[5]);
    if (scenario == "overlap" && argc > 5)
        overlap(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (scenario == "read-then-write") readThenWrite();
    if (scenario == "own-hits" && argc > 2) ownHits(std::atoi(argv[2]));
    if (scenario == "exit-by" && argc > 2) exitWith(argv[2]);
    if (scenario == "signal-release") signalRelease();
    if (scenario == "fork-beside") forkBeside();
    if (scenario == "fault-in-tool") faultInTool();
    if (scenario == "handler-access" && argc > 2) handlerAccess(argv[2]);
    if (scenario == "release-pauses" && argc > 3) releasePauses(std::atoi(argv[2]), argv[3]);
    if (scenario == "exit" && argc > 2) return std::atoi(argv[2]);
    if (scenario == "signal") raise(SIGTERM);
    if (scenario == "await-signal") awaitSignal(argc > 2 && std::string(argv[2]) == "handle");
    return 0;
}
