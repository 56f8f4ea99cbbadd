/*
 * Process-wide counts of live, waiting and starting threads are kept here beside each thread's
 * shadow call stack. A thread passes from starting to live in newThread and leaves in
 * endCurrentThread. The counts are separate relaxed atomics, so otherThreadMayRun gets an
 * estimate, not a snapshot. pushCall and popReturn keep slots strictly falling from the outermost
 * frame to the innermost, and shadowBacktrace reads them from the back.
 */
#include "guest_threads.h"

#include <algorithm>
#include <atomic>

#include "code_scope.h"
#include "hold_choice.h"
#include "instructions.h"
#include "thread_stacks.h"

namespace {

// Deeper stacks are cut off at their outermost frames, as the runtime's.
const size_t kMaxFrames = 64;
// A runaway recursion keeps no more frames than this.
const size_t kMaxShadowFrames = 1 << 16;

std::atomic<uint32_t> g_nextTid{0};
std::atomic<uint32_t> g_live{0};
std::atomic<uint32_t> g_waiting{0};
// Signed, since newThread subtracts before it checks: 0 goes to -1 and back.
std::atomic<int32_t> g_starting{0};
}  // namespace

__thread GuestThread_s* t_thread __attribute__((tls_model("initial-exec"))) = nullptr;

GuestThread_s* newThread() {
    // The parentheses zero the plain fields; pushCall relies on stackHigh starting at 0.
    GuestThread_s* thread = new GuestThread_s();
    thread->tid = g_nextTid.fetch_add(1, std::memory_order_relaxed);
    // The main thread, and a clone whose start was missed, count none.
    if (g_starting.fetch_sub(1, std::memory_order_relaxed) <= 0)
        g_starting.fetch_add(1, std::memory_order_relaxed);
    g_live.fetch_add(1, std::memory_order_relaxed);
    startSampling(*thread);
    return thread;
}

void endCurrentThread() {
    if (t_thread == nullptr) return;
    // Must precede the delete, or a thread ending inside a waiting call would stay counted in
    // g_waiting.
    endWaiting(*t_thread);
    forgetThreadStack(t_thread->tid);
    g_live.fetch_sub(1, std::memory_order_relaxed);
    delete t_thread;
    t_thread = nullptr;
}

bool otherThreadMayRun() {
    // The caller counts as one: 2 live with 1 waiting gives 1, so false; 1 more starting gives 2,
    // so true.
    int64_t running = int64_t{g_live.load(std::memory_order_relaxed)} -
                      g_waiting.load(std::memory_order_relaxed) +
                      std::max(0, g_starting.load(std::memory_order_relaxed));
    return running >= 2;
}

void beginWaiting(GuestThread_s& thread) {
    thread.waiting = true;
    g_waiting.fetch_add(1, std::memory_order_relaxed);
}

void endWaiting(GuestThread_s& thread) {
    if (!thread.waiting) return;
    thread.waiting = false;
    g_waiting.fetch_sub(1, std::memory_order_relaxed);
}

void noteThreadStarting() { g_starting.fetch_add(1, std::memory_order_relaxed); }

void noteThreadNotStarted() { g_starting.fetch_sub(1, std::memory_order_relaxed); }

bool threadsStarting() { return g_starting.load(std::memory_order_relaxed) > 0; }

void keepOnlyCurrentThread() {
    g_starting.store(0, std::memory_order_relaxed);
    g_live.store(t_thread != nullptr ? 1 : 0, std::memory_order_relaxed);
    g_waiting.store(0, std::memory_order_relaxed);
    if (t_thread != nullptr) t_thread->waiting = false;
}

void pushCall(GuestThread_s& thread, uint64_t returnAddress, uint64_t slot) {
    if (__builtin_expect(thread.stackHigh == 0, 0)) {
        // A stackHigh of 1 marks a failed lookup, which later calls then do not repeat.
        if (mappingAt(slot, thread.stackLow, thread.stackHigh))
            noteThreadStack(thread.tid, thread.stackLow, thread.stackHigh);
        else
            thread.stackHigh = 1;
    }
    // With frames at slots 0x100 and 0xf0, a call at 0xf8 drops the second before it is pushed.
    std::vector<CallFrame_s>& calls = thread.calls;
    while (!calls.empty() && calls.back().slot <= slot) calls.pop_back();
    // A frame left out at the limit does no harm on return: the frames kept have higher slots, so
    // popReturn leaves them.
    if (calls.size() < kMaxShadowFrames) calls.push_back({returnAddress, slot});
}

bool onOwnStack(const GuestThread_s& thread, uint64_t address) {
    return address >= thread.stackLow && address < thread.stackHigh;
}

void popReturn(GuestThread_s& thread, uint64_t slot) {
    std::vector<CallFrame_s>& calls = thread.calls;
    while (!calls.empty() && calls.back().slot <= slot) calls.pop_back();
}

void shadowBacktrace(const GuestThread_s& thread, std::vector<uint64_t>& addresses) {
    if (thread.delivering == nullptr) return;
    addresses.push_back(thread.delivering->next);
    for (size_t i = thread.calls.size(); i > 0 && addresses.size() < kMaxFrames; --i)
        addresses.push_back(thread.calls[i - 1].returnAddress);
}
