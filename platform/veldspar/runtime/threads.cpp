#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>

#include "callback_gate.h"
#include "cancellation.h"
#include "delivery.h"
#include "flights.h"
#include "open_flights.h"
#include "running_threads.h"
#include "signals.h"
#include "site_record.h"
#include "thread_state.h"

__thread ThreadState_s g_threadState __attribute__((tls_model("initial-exec")));

namespace {

std::atomic<uint32_t> g_nextTid{0};
pthread_key_t g_exitKey;
pthread_once_t g_exitKeyOnce = PTHREAD_ONCE_INIT;

// The threads that are set up and have not exited, and what the exited ones
// delivered.
std::mutex g_threadsLock;
ThreadState_s* g_threads = nullptr;
uint64_t g_exitedDelivered = 0;

void releaseFlightBlock(ThreadState_s& thread) {
    if (thread.flights == nullptr) return;
    freeFlightBlock(thread.flights);
    thread.flights = nullptr;
}

// However the thread ends, returning, pthread_exit or cancellation, its end
// is a release: its flights end here.
void threadExited(void* value) {
    ThreadState_s& thread = *static_cast<ThreadState_s*>(value);
    thread.inCallback = true;
    endFlights(thread);
    threadStopsRunning();
    releaseFlightBlock(thread);
    {
        std::lock_guard<std::mutex> guard(g_threadsLock);
        g_exitedDelivered += thread.delivered;
        if (thread.previous != nullptr)
            thread.previous->next = thread.next;
        else
            g_threads = thread.next;
        if (thread.next != nullptr) thread.next->previous = thread.previous;
    }
    scratchVariable(thread).~Variable_s();
    leaveRuntimeForGood();
}

void createExitKey() { pthread_key_create(&g_exitKey, threadExited); }

void readStackBounds(ThreadState_s& thread) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        thread.stackLow = reinterpret_cast<uintptr_t>(low);
        thread.stackHigh = thread.stackLow + size;
    }
    pthread_attr_destroy(&attributes);
}

}  // namespace

void setUpThread(ThreadState_s& thread) {
    if (thread.ready) return;
    // pthread_getattr_np allocates, and the program's own malloc may be
    // instrumented: its accesses must not set the thread up a second time.
    bool wasInside = thread.inCallback;
    thread.inCallback = true;
    holdBackCancellation(thread);
    pthread_once(&g_exitKeyOnce, createExitKey);
    new (thread.scratchStorage) Variable_s();
    readStackBounds(thread);
    thread.tid = g_nextTid.fetch_add(1, std::memory_order_relaxed);
    thread.siteBit = uint64_t{1} << (thread.tid % 64);
    thread.flights = takeFlightBlock();
    if (thread.tid == 1) stopDeliveryBeforeLibrariesUnload();
    pthread_setspecific(g_exitKey, &thread);
    {
        std::lock_guard<std::mutex> guard(g_threadsLock);
        thread.next = g_threads;
        if (g_threads != nullptr) g_threads->previous = &thread;
        g_threads = &thread;
    }
    thread.ready = true;
    thread.inCallback = wasInside;
    allowCancellation(thread);
}

void forgetOtherThreads(ThreadState_s& self) {
    for (ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next) {
        if (thread == &self) continue;
        endFlights(*thread);
        releaseFlightBlock(*thread);
        g_exitedDelivered += thread->delivered;
    }
    self.next = nullptr;
    self.previous = nullptr;
    g_threads = self.ready ? &self : nullptr;
}

namespace {

bool threadInGate(const ThreadState_s* except) {
    seeGateMarks();
    std::lock_guard<std::mutex> guard(g_threadsLock);
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next)
        if (thread != except && __atomic_load_n(&thread->inGate, __ATOMIC_SEQ_CST)) return true;
    return false;
}

}  // namespace

bool otherThreadInGate(const ThreadState_s& self) { return threadInGate(&self); }

bool anyThreadInGate() { return threadInGate(nullptr); }

void lockThreads() { g_threadsLock.lock(); }

void unlockThreads() { g_threadsLock.unlock(); }

namespace {

// Visits each other thread whose access between its before- and after-call
// is at addr, under the threads lock, until visit returns true.
template <typename Visit>
bool forEachDeliveredAt(const ThreadState_s& self, uint64_t addr, Visit visit) {
    std::lock_guard<std::mutex> guard(g_threadsLock);
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next) {
        const veldspar_site* site = __atomic_load_n(&thread->flightSite, __ATOMIC_ACQUIRE);
        if (thread == &self || site == nullptr ||
            __atomic_load_n(&thread->flightAddr, __ATOMIC_RELAXED) != addr)
            continue;
        if (visit(*thread, site)) return true;
    }
    return false;
}

}  // namespace

bool deliveredElsewhereAt(const ThreadState_s& self, uint64_t addr, MetSites_s& sites) {
    bool found = false;
    forEachDeliveredAt(self, addr, [&](const ThreadState_s&, const veldspar_site* site) {
        addMetSite(sites, site);
        found = true;
        return false;
    });
    return found;
}

bool metFlightAt(const ThreadState_s& self, uint64_t addr, uint64_t position, const veldspar_site*& site,
                 Variable_s& variable) {
    bool delivered =
        forEachDeliveredAt(self, addr, [&](const ThreadState_s& thread, const veldspar_site* flight) {
            if (thread.flightPosition != position) return false;
            site = flight;
            variable = *thread.flightVariable;
            return true;
        });
    if (delivered) return true;
    OpenFlight_s open;
    if (!publishedFlightAt(self.flights, addr, position, open)) return false;
    site = open.site;
    variable = variableOf(open);
    return true;
}

uint64_t deliveredAccesses() {
    std::lock_guard<std::mutex> guard(g_threadsLock);
    uint64_t total = g_exitedDelivered;
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next)
        total += __atomic_load_n(&thread->delivered, __ATOMIC_RELAXED);
    return total;
}
