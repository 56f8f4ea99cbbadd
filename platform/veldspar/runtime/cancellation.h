// The runtime takes locks and sleeps on threads the program may cancel, also
// asynchronously. While it runs, cancellation is held back, so no lock of
// ours is left held by a cancelled thread and no hold adds a cancellation
// point the program did not have. Blocks nest per thread.
//
// No RAII here: an asynchronous cancel may land anywhere outside a block, and
// unwinding from an instruction of a C++ frame with cleanups that no call
// site covers ends in std::terminate. A function that blocks cancellation has
// no cleanups itself; the cancel that arrived meanwhile is acted on when the
// outermost block ends, unwinding from there.
#pragma once

#include <pthread.h>

#include "thread_state.h"

// The type goes to deferred as well: this libc's cancellation signal handler
// acts on an asynchronous cancel sent before the state was disabled.
inline void holdBackCancellation(ThreadState_s& thread) {
    if (thread.cancelBlocks++ != 0) return;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &thread.savedCancelType);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &thread.savedCancelState);
}

// What the block did not change is left alone: usually the type was deferred.
inline void restoreCancellation(ThreadState_s& thread) {
    if (thread.savedCancelState != PTHREAD_CANCEL_DISABLE)
        pthread_setcancelstate(thread.savedCancelState, nullptr);
    if (thread.savedCancelType != PTHREAD_CANCEL_DEFERRED)
        pthread_setcanceltype(thread.savedCancelType, nullptr);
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
