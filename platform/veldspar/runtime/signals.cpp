// The program's signal handlers and jumps. A handler may interrupt malloc or
// a lock the delivery takes, so every handler the program installs runs
// through a trampoline that marks the thread as inside one, and accesses made
// there are not delivered (nor held). A jump out of a handler, or any
// longjmp, leaves the runtime in a consistent state first: the thread's
// flights end, the marks are cleared and cancellation is as before.
//
// The runtime precedes libc in the program's lookup order, so these
// definitions take the program's calls; libc's own are reached by name
// (__sigaction) or, for the jumps, through RTLD_NEXT.
#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>

#include "cancellation.h"
#include "delivery.h"
#include "export.h"
#include "lingering.h"
#include "symbolizer.h"
#include "thread_state.h"

extern "C" int __sigaction(int signal, const struct sigaction* action, struct sigaction* previous);

namespace {

// What the program installed, as it would read it back.
struct sigaction g_programActions[NSIG];

bool isProgramHandler(const struct sigaction& action) {
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void runProgramHandler(int signal, siginfo_t* info, void* context) {
    ThreadState_s& thread = g_threadState;
    ++thread.signalDepth;
    const struct sigaction action = g_programActions[signal];
    if (!isProgramHandler(action))
        ;  // replaced by SIG_DFL or SIG_IGN as the signal arrived
    else if (action.sa_flags & SA_SIGINFO)
        action.sa_sigaction(signal, info, context);
    else
        action.sa_handler(signal);
    recordHandlerReturn(thread);
    --thread.signalDepth;
}

bool isTrampoline(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == runProgramHandler;
}

void leaveByJump() {
    ThreadState_s& thread = g_threadState;
    // A jump from a handler that interrupted a tool callback cannot run
    // another. One that interrupted the runtime elsewhere, mostly a pause at
    // a release, ends the flights as usual: the tool would otherwise keep
    // their records, and any later access there would meet them.
    if (thread.inGate) {
        dropFlights(thread);
    } else {
        thread.inRuntime = true;
        endFlights(thread);
    }
    endAwaitedDelivery(thread);
    thread.accessFrame = 0;
    thread.inGate = false;
    thread.inRuntime = false;
    thread.signalDepth = 0;
    dropCancellationBlocks(thread);
}

typedef void (*Jump)(jmp_buf, int);

// libc's jumps, found at start-up: dlsym is not safe in a signal handler.
std::atomic<Jump> g_libcLongjmp{nullptr};
std::atomic<Jump> g_libcUnderscoreLongjmp{nullptr};
std::atomic<Jump> g_libcSiglongjmp{nullptr};

Jump libcJump(std::atomic<Jump>& jump, const char* name) {
    Jump found = jump.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = reinterpret_cast<Jump>(dlsym(RTLD_NEXT, name));
        jump.store(found, std::memory_order_release);
    }
    return found;
}

__attribute__((constructor(102))) void findLibcJumps() {
    libcJump(g_libcLongjmp, "longjmp");
    libcJump(g_libcUnderscoreLongjmp, "_longjmp");
    libcJump(g_libcSiglongjmp, "siglongjmp");
}

}  // namespace

extern "C" {

VELDSPAR_EXPORT int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    if (signal <= 0 || signal >= NSIG) return __sigaction(signal, action, previous);
    struct sigaction installed;
    const struct sigaction* given = action;
    struct sigaction program = g_programActions[signal];
    if (action != nullptr && isProgramHandler(*action)) {
        installed = *action;
        installed.sa_flags |= SA_SIGINFO;
        installed.sa_sigaction = runProgramHandler;
        given = &installed;
    }
    // Recorded before it is installed, for a signal that arrives at once.
    if (action != nullptr) g_programActions[signal] = *action;
    int status = __sigaction(signal, given, previous);
    if (status != 0) {
        g_programActions[signal] = program;
        return status;
    }
    if (previous != nullptr && isTrampoline(*previous)) *previous = program;
    return 0;
}

// As libc's: BSD semantics, the handler stays and interrupted calls restart.
VELDSPAR_EXPORT sighandler_t signal(int signal, sighandler_t handler) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, signal);
    struct sigaction previous;
    if (sigaction(signal, &action, &previous) != 0) return SIG_ERR;
    return previous.sa_handler;
}

VELDSPAR_EXPORT __attribute__((noreturn)) void longjmp(jmp_buf env, int value) {
    leaveByJump();
    libcJump(g_libcLongjmp, "longjmp")(env, value);
    __builtin_unreachable();
}

VELDSPAR_EXPORT __attribute__((noreturn)) void _longjmp(jmp_buf env, int value) {
    leaveByJump();
    libcJump(g_libcUnderscoreLongjmp, "_longjmp")(env, value);
    __builtin_unreachable();
}

VELDSPAR_EXPORT __attribute__((noreturn)) void siglongjmp(sigjmp_buf env, int value) {
    leaveByJump();
    libcJump(g_libcSiglongjmp, "siglongjmp")(env, value);
    __builtin_unreachable();
}
}
