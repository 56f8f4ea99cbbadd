// The runtime takes locks and sleeps on threads the program may cancel, also
// asynchronously. While it runs, cancellation is held back, so no lock of
// ours is left held by a cancelled thread and no hold adds a cancellation
// point the program did not have. Blocks nest per thread.
//
// A cancel acts only once requested, and the program requests it through
// pthread_cancel, which the runtime defines (cancellation.cpp). A thread's
// `cancelWord` says whether it is inside a block (kInsideBlock), whether a
// cancel was asked for meanwhile (kCancelAsked) and whether one was ever sent
// to it (kCancelSent); the thread and the canceller change it by atomic
// read-modify-writes only:
//  - pthread_cancel of a thread inside a block, none sent to it yet, sets
//    kCancelAsked and returns; the thread sends the cancel to itself as its
//    outermost block ends, where an asynchronous one acts at once and a
//    deferred one at the next cancellation point, as libc would have.
//  - Otherwise pthread_cancel sets kCancelSent, then sends it. A request may
//    then be pending, which a cancellation point inside the runtime (a
//    sleep, the write of a report) would act on, so every later block of the
//    thread disables cancellation in libc too, as all blocks do when the
//    program's calls do not reach the runtime's pthread_cancel.
// A thread inside a block with kCancelSent took it after the send (the
// canceller sets kCancelSent only while the thread is outside), so it holds
// cancellation back in libc. Until a thread is cancelled, a block costs two
// atomic operations on its own word and no call.
//
// No RAII here: an asynchronous cancel may land anywhere outside a block, and
// unwinding from an instruction of a C++ frame with cleanups that no call
// site covers ends in std::terminate. A function that blocks cancellation has
// no cleanups itself; the cancel that arrived meanwhile is acted on when the
// outermost block ends, unwinding from there.
#pragma once

#include <pthread.h>

#include "thread_state.h"

const uint32_t kInsideBlock = 1;
const uint32_t kCancelAsked = 2;
const uint32_t kCancelSent = 4;

// Whether the program's pthread_cancel calls reach the runtime's.
bool cancelsReachRuntime();

// The cancel asked for while the thread was inside a block.
void sendAskedCancel();

// The type goes to deferred as well: this libc's cancellation signal handler
// acts on an asynchronous cancel sent before the state was disabled.
inline void holdBackCancellation(ThreadState_s& thread) {
    if (thread.cancelBlocks++ != 0) return;
    uint32_t word = __atomic_fetch_or(&thread.cancelWord, kInsideBlock, __ATOMIC_SEQ_CST);
    thread.cancelHeldByLibc = (word & kCancelSent) != 0 || !cancelsReachRuntime();
    if (!thread.cancelHeldByLibc) return;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &thread.savedCancelType);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &thread.savedCancelState);
}

// What the block did not change is left alone: usually the type was deferred.
inline void restoreCancellation(ThreadState_s& thread) {
    if (thread.cancelHeldByLibc) {
        if (thread.savedCancelState != PTHREAD_CANCEL_DISABLE)
            pthread_setcancelstate(thread.savedCancelState, nullptr);
        if (thread.savedCancelType != PTHREAD_CANCEL_DEFERRED)
            pthread_setcanceltype(thread.savedCancelType, nullptr);
    }
    uint32_t word = __atomic_fetch_and(&thread.cancelWord, ~(kInsideBlock | kCancelAsked), __ATOMIC_SEQ_CST);
    if (word & kCancelAsked) sendAskedCancel();
}

inline void allowCancellation(ThreadState_s& thread) {
    if (--thread.cancelBlocks == 0) restoreCancellation(thread);
}

// For a thread leaving the runtime by a jump: whatever blocks were open end.
inline void dropCancellationBlocks(ThreadState_s& thread) {
    if (thread.cancelBlocks == 0) return;
    thread.cancelBlocks = 0;
    restoreCancellation(thread);
}
