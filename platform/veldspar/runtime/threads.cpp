#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>

#include "flights.h"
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

void threadExited(void* value) {
    ThreadState_s& thread = *static_cast<ThreadState_s*>(value);
    thread.inCallback = true;
    {
        std::lock_guard<std::mutex> guard(g_threadsLock);
        g_exitedDelivered += thread.delivered;
        if (thread.previous != nullptr) thread.previous->next = thread.next;
        else g_threads = thread.next;
        if (thread.next != nullptr) thread.next->previous = thread.previous;
    }
    thread.scratchSource = nullptr;
    scratchVariable(thread).~Variable_s();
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
    pthread_once(&g_exitKeyOnce, createExitKey);
    new (thread.scratchStorage) Variable_s();
    readStackBounds(thread);
    thread.tid = g_nextTid.fetch_add(1, std::memory_order_relaxed);
    pthread_setspecific(g_exitKey, &thread);
    {
        std::lock_guard<std::mutex> guard(g_threadsLock);
        thread.next = g_threads;
        if (g_threads != nullptr) g_threads->previous = &thread;
        g_threads = &thread;
    }
    thread.ready = true;
}

FlightKind publishedFlightAt(uint64_t addr, const ThreadState_s* self, const veldspar_site*& metSite) {
    std::lock_guard<std::mutex> guard(g_threadsLock);
    FlightKind met = FlightKind::none;
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next) {
        if (thread == self) continue;
        const veldspar_site* site = __atomic_load_n(&thread->publishedSite, __ATOMIC_ACQUIRE);
        if (site == nullptr || __atomic_load_n(&thread->flightAddr, __ATOMIC_RELAXED) != addr) continue;
        metSite = site;
        if (isWrite(site)) return FlightKind::write;
        met = FlightKind::read;
    }
    return met;
}

bool otherFlightAt(const ThreadState_s& self, uint64_t addr, uint64_t position,
                   const veldspar_site*& site, Variable_s& variable) {
    std::lock_guard<std::mutex> guard(g_threadsLock);
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next) {
        if (thread == &self) continue;
        const veldspar_site* flight = __atomic_load_n(&thread->flightSite, __ATOMIC_ACQUIRE);
        if (flight == nullptr || __atomic_load_n(&thread->flightAddr, __ATOMIC_RELAXED) != addr ||
            __atomic_load_n(&thread->flightPosition, __ATOMIC_RELAXED) != position ||
            __atomic_load_n(&thread->positionDelivery, __ATOMIC_RELAXED) !=
                __atomic_load_n(&thread->delivered, __ATOMIC_RELAXED))
            continue;
        site = flight;
        variable = *thread->flightVariable;
        return true;
    }
    return false;
}

uint64_t deliveredAccesses() {
    std::lock_guard<std::mutex> guard(g_threadsLock);
    uint64_t total = g_exitedDelivered;
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next)
        total += __atomic_load_n(&thread->delivered, __ATOMIC_RELAXED);
    return total;
}
