// Threads from set-up to exit. A thread is set up by its first access that
// reaches the runtime (or the runtime's constructor, for the main thread),
// joins the list, and leaves it from its pthread key's destructor, which
// ends its flights as a release would, however it ends.
#include "threads.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <new>

#include "callback_gate.h"
#include "cancellation.h"
#include "delivery.h"
#include "flights.h"
#include "heap_blocks.h"
#include "thread_stacks.h"
#include "lingering.h"
#include "locks.h"
#include "orphan_flights.h"
#include "startup.h"
#include "running_threads.h"
#include "runtime_stack.h"
#include "signals.h"

__thread ThreadState_s g_threadState __attribute__((tls_model("initial-exec")));

namespace {

std::atomic<uint32_t> g_nextTid{0};
pthread_key_t g_exitKey;
pthread_once_t g_exitKeyOnce = PTHREAD_ONCE_INIT;

// The threads that are set up and have not exited, and what the exited ones
// delivered.
ThreadState_s* g_threads = nullptr;
uint64_t g_exitedDelivered = 0;

void releaseFlightBlock(ThreadState_s& thread) {
    if (thread.flightBlock == nullptr) return;
    freeFlightBlock(thread.flightBlock);
    thread.flightBlock = nullptr;
}

// However the thread ends, returning, pthread_exit or cancellation, its end
// is a release: its flights end here, but for its first accesses, which
// linger past it (orphan_flights.h).
void threadExited(void* value) {
    ThreadState_s& thread = *static_cast<ThreadState_s*>(value);
    thread.inRuntime = true;
    onRoomyStack(thread, [&] { endFlightsAtExit(thread); });
    threadStopsRunning();
    releaseFlightBlock(thread);
    {
        LockGuard_s guard(RuntimeLock::threads);
        g_exitedDelivered += thread.delivered;
        if (thread.previous != nullptr)
            thread.previous->next = thread.next;
        else
            g_threads = thread.next;
        if (thread.next != nullptr) thread.next->previous = thread.previous;
    }
    scratchVariable(thread).~Variable_s();
    forgetHeapNames();
    forgetThreadStack(thread.tid);
    forgetStackObjects(thread.stackLow, thread.stackHigh);
    releaseRuntimeStack();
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
    bool wasInside = thread.inRuntime;
    thread.inRuntime = true;
    holdBackCancellation(thread);
    pthread_once(&g_exitKeyOnce, createExitKey);
    new (thread.scratchStorage) Variable_s();
    readStackBounds(thread);
    thread.tid = g_nextTid.fetch_add(1, std::memory_order_relaxed);
    noteThreadStack(thread.tid, thread.stackLow, thread.stackHigh);
    thread.siteBit = uint64_t{1} << (thread.tid % 64);
    thread.flightBlock = takeFlightBlock();
    if (thread.flightBlock != nullptr)
        thread.flightBlock->ownerTid.store(thread.tid, std::memory_order_relaxed);
    countThreadAtFirstContact();
    recordThreadStart(thread);
    if (thread.tid == 1) stopDeliveryBeforeLibrariesUnload();
    pthread_setspecific(g_exitKey, &thread);
    {
        LockGuard_s guard(RuntimeLock::threads);
        thread.next = g_threads;
        if (g_threads != nullptr) g_threads->previous = &thread;
        g_threads = &thread;
    }
    thread.ready = true;
    thread.inRuntime = wasInside;
    allowCancellation(thread);
}

void forgetOtherThreads(ThreadState_s& self, bool toolUsable) {
    LockGuard_s guard(RuntimeLock::threads);
    for (ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next) {
        if (thread == &self) continue;
        if (toolUsable)
            endFlights(*thread);
        else
            dropFlights(*thread);
        releaseFlightBlock(*thread);
        g_exitedDelivered += thread->delivered;
    }
    sweepOrphanFlights(self, true);
    self.next = nullptr;
    self.previous = nullptr;
    g_threads = self.ready ? &self : nullptr;
}

namespace {

bool threadInGate(const ThreadState_s* except) {
    seeGateMarks();
    LockGuard_s guard(RuntimeLock::threads);
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next)
        if (thread != except && __atomic_load_n(&thread->inGate, __ATOMIC_SEQ_CST)) return true;
    return false;
}

}  // namespace

bool otherThreadInGate(const ThreadState_s& self) { return threadInGate(&self); }

bool anyThreadInGate() { return threadInGate(nullptr); }

bool visitOtherThreads(const ThreadState_s& self, bool (*visit)(const ThreadState_s& thread, void* data),
                       void* data) {
    LockGuard_s guard(RuntimeLock::threads);
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next)
        if (thread != &self && visit(*thread, data)) return true;
    return false;
}

uint64_t deliveredAccesses() {
    LockGuard_s guard(RuntimeLock::threads);
    uint64_t total = g_exitedDelivered;
    for (const ThreadState_s* thread = g_threads; thread != nullptr; thread = thread->next)
        total += __atomic_load_n(&thread->delivered, __ATOMIC_RELAXED);
    return total;
}
