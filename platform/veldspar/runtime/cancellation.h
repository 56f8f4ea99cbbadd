// The runtime takes locks and sleeps on threads the program may cancel, also
// asynchronously. While it runs, cancellation is held back, so no lock of
// ours is left held by a cancelled thread and no hold adds a cancellation
// point the program did not have. Blocks nest per thread.
#ifndef VELDSPAR_CANCELLATION_H
#define VELDSPAR_CANCELLATION_H

#include <pthread.h>

#include "thread_state.h"

inline void holdBackCancellation(ThreadState_s& thread) {
    if (thread.cancelBlocks++ == 0) pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &thread.savedCancelState);
}

inline void allowCancellation(ThreadState_s& thread) {
    if (--thread.cancelBlocks == 0) pthread_setcancelstate(thread.savedCancelState, nullptr);
}

// For a thread leaving the runtime by a jump: whatever blocks were open end.
inline void dropCancellationBlocks(ThreadState_s& thread) {
    if (thread.cancelBlocks == 0) return;
    thread.cancelBlocks = 0;
    pthread_setcancelstate(thread.savedCancelState, nullptr);
}

struct CancellationBlock {
    explicit CancellationBlock(ThreadState_s& thread) : thread(thread) { holdBackCancellation(thread); }
    ~CancellationBlock() { allowCancellation(thread); }
    CancellationBlock(const CancellationBlock&) = delete;
    CancellationBlock& operator=(const CancellationBlock&) = delete;
    ThreadState_s& thread;
};

#endif
