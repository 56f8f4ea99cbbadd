// Call stacks by walking frame pointers from the before-hook's frame: constant
// work per frame, and every frame pointer is checked before it is read, so
// code built without frame pointers ends the walk instead of faulting. A
// thread running on a stack of its own making (a ucontext coroutine) is
// outside the bounds pthread knows; there each frame is checked by asking the
// kernel to read it.
#include <sys/uio.h>
#include <unistd.h>

#include "export.h"
#include "thread_state.h"

namespace {

// Deeper stacks are cut off at their outermost frames.
const std::size_t kMaxFrames = 64;

bool onThreadStack(const ThreadState_s& thread, uintptr_t frame) {
    return frame >= thread.stackLow && frame + 2 * sizeof(uintptr_t) <= thread.stackHigh;
}

// Reads the frame's two words if they are mapped, without faulting.
bool readFrame(const ThreadState_s& thread, uintptr_t frame, uintptr_t words[2]) {
    if (frame % sizeof(uintptr_t) != 0) return false;
    if (onThreadStack(thread, frame)) {
        const uintptr_t* stored = reinterpret_cast<const uintptr_t*>(frame);
        words[0] = stored[0];
        words[1] = stored[1];
        return true;
    }
    iovec local = {words, 2 * sizeof(uintptr_t)};
    iovec remote = {reinterpret_cast<void*>(frame), 2 * sizeof(uintptr_t)};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(remote.iov_len);
}

}  // namespace

extern "C" VELDSPAR_EXPORT void THREAD_GetBacktrace(uint32_t tid, std::vector<uint64_t>& addresses) {
    const ThreadState_s& thread = g_threadState;
    if (!thread.ready || thread.tid != tid || thread.accessFrame == 0) return;
    uintptr_t frame = thread.accessFrame;
    uintptr_t words[2];
    for (std::size_t depth = 0; depth < kMaxFrames && readFrame(thread, frame, words); ++depth) {
        uintptr_t returnAddress = words[1];
        if (returnAddress == 0) break;
        addresses.push_back(returnAddress);
        uintptr_t caller = words[0];
        if (caller <= frame) break;
        frame = caller;
    }
}
