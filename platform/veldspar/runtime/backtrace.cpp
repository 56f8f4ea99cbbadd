// Call stacks by walking frame pointers from the before-hook's frame: constant
// work per frame, and every frame pointer is checked before it is read, so
// code built without frame pointers ends the walk instead of faulting.
#include "export.h"
#include "thread_state.h"

namespace {

// Deeper stacks are cut off at their outermost frames.
const std::size_t kMaxFrames = 64;

bool frameReadable(const ThreadState_s& thread, uintptr_t frame) {
    return frame % sizeof(uintptr_t) == 0 && frame >= thread.stackLow &&
           frame + 2 * sizeof(uintptr_t) <= thread.stackHigh;
}

}  // namespace

extern "C" VELDSPAR_EXPORT void THREAD_GetBacktrace(uint32_t tid, std::vector<uint64_t>& addresses) {
    ThreadState_s& thread = g_threadState;
    if (!thread.ready || thread.tid != tid || thread.accessFrame == 0) return;
    uintptr_t frame = thread.accessFrame;
    std::size_t first = addresses.size();
    for (std::size_t depth = 0; depth < kMaxFrames && frameReadable(thread, frame); ++depth) {
        const uintptr_t* words = reinterpret_cast<const uintptr_t*>(frame);
        uintptr_t returnAddress = words[1];
        if (returnAddress == 0) break;
        addresses.push_back(returnAddress);
        uintptr_t caller = words[0];
        if (caller <= frame) break;
        frame = caller;
    }
    __atomic_store_n(&thread.flightPosition, addresses.size() > first ? addresses[first] : 0,
                     __ATOMIC_RELAXED);
    __atomic_store_n(&thread.positionDelivery, thread.delivered, __ATOMIC_RELAXED);
}
