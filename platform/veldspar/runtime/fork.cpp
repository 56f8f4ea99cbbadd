// fork in a multi-threaded program. The child has only the forking thread, so
// it must start clean: no flight or tool record of a thread it lacks, and no
// lock left held by one.
//
// Through fork(), the one set of fork handlers (pthread_atfork) makes the
// fork itself clean: no tool callback runs (the callback gate is closed and
// drained, after the fork lock and before the rest, which callbacks take),
// no symbolizer load is under way, and every other runtime lock (locks.h)
// is held by the forking thread. The parent releases them; the child cleans
// up (startChild).
//
// A fork that runs no handlers (_Fork, syscall(SYS_fork), clone without
// CLONE_VM) is seen by the child at its first entry from the program
// (noticeUnseenFork): a page mapped MADV_WIPEONFORK reads 0 in any child. The
// child then cleans up as above, except that the locks may have been held by
// threads it lacks (the child resets them all: it is alone), and that a thread
// the child lacks may have been inside a tool callback or a symbolizer load
// at the fork (the child's copy of its marks says so): the tool's locks or
// the loader's may then be held for good, and that child calls the tool no
// more, or loads no symbolizer. A vfork child shares its parent's memory and
// runs as the vforking thread until it execs: it needs no clean-up, and gets
// none, since the page is shared too.
//
// The forking thread keeps its number in the child; threads the child starts
// are numbered on from the parent's count.
#include "fork.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include "callback_gate.h"
#include "cancellation.h"
#include "flights.h"
#include "heap_blocks.h"
#include "invariants.h"
#include "locks.h"
#include "log_file.h"
#include "races.h"
#include "running_threads.h"
#include "symbolizer.h"
#include "threads.h"

namespace {

// Until watchForks maps the page (or where the kernel cannot wipe it).
uint64_t g_noMark = 1;

void prepareFork() {
    ThreadState_s& self = g_threadState;
    holdBackCancellation(self);
    runtimeLock(RuntimeLock::fork).lock();
    holdSymbolizerLoads();
    closeCallbackGateForFork(self);
    lockRuntimeLocksAfter(RuntimeLock::fork);
}

void resumeParent() {
    unlockRuntimeLocksAfter(RuntimeLock::fork);
    reopenCallbackGate();
    releaseSymbolizerLoads();
    runtimeLock(RuntimeLock::fork).unlock();
    allowCancellation(g_threadState);
}

// `handled`: the fork handlers ran, so the gate was drained and no load was
// under way.
void startChild(bool handled) {
    ThreadState_s& self = g_threadState;
    // First: the clean-up frees, and the runtime's free looks at the mark.
    __atomic_store_n(g_forkMark, 1, __ATOMIC_RELAXED);
    resetRuntimeLocks();
    bool toolUsable = handled || !otherThreadInGate(self);
    if (!handled && symbolizerLoadUnderWay())
        giveUpSymbolizerLoads();
    else
        forgetSymbolizerLoads();
    forgetAwaitedDeliveries();
    unclaimFlights();
    if (toolUsable)
        reopenCallbackGate();
    else
        closeCallbackGateInChild();
    forgetOtherThreads(self, toolUsable);
    forgetOtherThreadsStacks();
    VELDSPAR_INVARIANT(!otherThreadInGate(self), "a fork child has no thread but the forking one");
    forgetRaces();
    countForkChildAlone();
    reopenLogInChild();
}

void startHandledChild() {
    startChild(true);
    allowCancellation(g_threadState);
}

}  // namespace

uint64_t* g_forkMark = &g_noMark;

void startUnseenChild() {
    ThreadState_s& self = g_threadState;
    holdBackCancellation(self);
    startChild(false);
    allowCancellation(self);
}

void watchForks() {
    long page = sysconf(_SC_PAGESIZE);
    void* mark = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mark != MAP_FAILED && madvise(mark, page, MADV_WIPEONFORK) == 0) {
        *static_cast<uint64_t*>(mark) = 1;
        g_forkMark = static_cast<uint64_t*>(mark);
    }
    pthread_atfork(prepareFork, resumeParent, startHandledChild);
}
