// The program's signal handlers and jumps. Every handler the program
// installs runs through a trampoline, which keeps the runtime and the tool
// whole whatever the handler does, a jump out included:
// - A signal that arrives while the thread is inside the runtime (inRuntime
//   set), where it holds locks or half-done state, is deferred: blocked on
//   the thread and raised to it again with its siginfo, it waits in the
//   kernel until the entry unblocks it as it returns to the program
//   (deliverDeferredSignals), when the handler runs.
// - A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGTRAP from the processor)
//   cannot wait. Inside the runtime it is a fault of ours: one line says so
//   and the signal kills the process. Elsewhere it enters the handler
//   straight from the faulting instruction, with no release point first,
//   and the handler may be one we did not build (a collector's write
//   barrier): the thread's open flights end before it runs. Any other
//   signal may enter such a handler from anywhere, malloc included: the
//   flights go stale (flights.h) and end as the thread next can.
// - The handler itself may have interrupted malloc, so the accesses made
//   there are not delivered (nor held), unless it interrupted the main
//   program's own code (handlerDelivers) with none of the thread's accesses
//   between its before- and after-call and no handler below it: code that
//   neither the runtime nor the tool calls into, so no lock of theirs or of
//   the allocator is held there. Such a handler's accesses are the thread's
//   like any other: its entry ends the flights (it may be a handler we did
//   not build, and synchronise) and records the epoch (the interrupted code
//   may have just acquired and not yet recorded), and the flights its own
//   accesses open end as it returns (the interrupted code may have passed
//   its release point's check and not yet released) or jumps out.
// - A jump out of a handler, or any longjmp, leaves the runtime in a
//   consistent state first: the thread's flights end, the marks are cleared
//   and cancellation is as before. setcontext leaves as a jump does, and
//   swapcontext keeps the handler depth with the context it leaves: the
//   depth becomes that of the context switched to.
//
// The runtime precedes libc in the program's lookup order, so these
// definitions take the program's calls, every handler installer included
// (signal, bsd_signal, ssignal, sysv_signal, sigset, siginterrupt: glibc's
// call its own sigaction); libc's own are reached by name (__sigaction) or,
// for the jumps, through RTLD_NEXT.
#include "signals.h"

#include <dlfcn.h>
#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "cancellation.h"
#include "delivery.h"
#include "export.h"
#include "invariants.h"
#include "lingering.h"
#include "running_threads.h"
#include "runtime_stack.h"
#include "site.h"
#include "symbolizer.h"
#include "thread_state.h"

extern "C" int __sigaction(int signal, const struct sigaction* action, struct sigaction* previous);

namespace {

// What the program installed, as it would read it back.
struct sigaction g_programActions[NSIG];
// The signals whose handlers siginterrupt said interrupt system calls, as
// glibc keeps them for signal().
sigset_t g_interrupting;

bool isProgramHandler(const struct sigaction& action) {
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// The signals deferred on this thread, bit s - 1 for signal s: each is
// blocked until the thread leaves the runtime and waits, raised again with
// its siginfo, in the kernel meanwhile. Only this thread's handlers write it.
__thread uint64_t t_deferred __attribute__((tls_model("initial-exec")));
__thread bool t_leftForGood __attribute__((tls_model("initial-exec")));
// Set during a hold.
__thread bool t_holding __attribute__((tls_model("initial-exec")));

bool insideRuntime(const ThreadState_s& thread) {
    return __atomic_load_n(&thread.inRuntime, __ATOMIC_RELAXED) && !t_leftForGood;
}

// Set at start-up when the program's calls to the allocator reach its own
// definitions, which the runtime and the tool would call too.
bool g_programAllocates;

__attribute__((constructor(102))) void findProgramAllocator() {
    for (const char* name : {"malloc", "calloc", "realloc", "free", "aligned_alloc", "posix_memalign",
                             "memalign", "_Znwm", "_Znam", "_ZdlPv", "_ZdaPv"}) {
        void* definition = dlsym(RTLD_DEFAULT, name);
        if (definition != nullptr && inMainProgram(reinterpret_cast<uintptr_t>(definition)))
            g_programAllocates = true;
    }
}

uintptr_t interruptedAt(const void* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.pc);
#else
    return 0;
#endif
}

bool handlerDelivers(const ThreadState_s& thread, const void* context) {
    return !g_programAllocates && thread.signalDepth == 0 && thread.pendingSite == nullptr &&
           thread.insideLoader == 0 && context != nullptr && inMainProgram(interruptedAt(context));
}

bool isFault(int signal, const siginfo_t* info) {
    bool faultSignal =
        signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP;
    return faultSignal && info != nullptr && info->si_code > 0;
}

void writeText(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    ssize_t written = write(STDERR_FILENO, text, length);
    (void)written;
}

// With async-signal-safe calls only.
__attribute__((noreturn)) void dieOfFaultInside(int signal, const siginfo_t* info) {
    char hex[24];
    char* digits = hex + sizeof hex;
    *--digits = '\0';
    for (uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);;) {
        *--digits = "0123456789abcdef"[address % 16];
        address /= 16;
        if (address == 0) break;
    }
    writeText("veldspar: SIG");
    writeText(sigabbrev_np(signal));
    writeText(" at address 0x");
    writeText(digits);
    writeText(" inside the runtime\n");
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    __sigaction(signal, &fallback, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void runProgramHandler(int signal, siginfo_t* info, void* context);

struct sigaction trampolineFor(const struct sigaction& action) {
    struct sigaction installed = action;
    installed.sa_flags |= SA_SIGINFO;
    installed.sa_sigaction = runProgramHandler;
    return installed;
}

// Blocked first, also in the context the handler returns to, so that the
// signal raised again waits in the kernel (a handler installed with
// SA_NODEFER would otherwise get it at once).
void deferSignal(int signal, siginfo_t* info, void* context) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
    sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, signal);
    __atomic_fetch_or(&t_deferred, uint64_t{1} << (signal - 1), __ATOMIC_RELAXED);
    if (t_holding) __atomic_fetch_or(&t_deferredInHold, uint64_t{1} << (signal - 1), __ATOMIC_RELAXED);
    // The kernel has put back the default action of a one-shot handler,
    // which the signal raised again would meet.
    const struct sigaction action = g_programActions[signal];
    if ((action.sa_flags & SA_RESETHAND) && isProgramHandler(action)) {
        struct sigaction installed = trampolineFor(action);
        __sigaction(signal, &installed, nullptr);
    }
    // With its own siginfo, which a thread may send itself whatever its code.
    pid_t process = getpid();
    pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
    if (syscall(SYS_rt_tgsigqueueinfo, process, thread, signal, info) != 0)
        syscall(SYS_tgkill, process, thread, signal);
}

void runProgramHandler(int signal, siginfo_t* info, void* context) {
    ThreadState_s& thread = g_threadState;
    bool fault = isFault(signal, info);
    bool inside = insideRuntime(thread);
    if (fault && inside) dieOfFaultInside(signal, info);
    if (inside) {
        int savedErrno = errno;
        deferSignal(signal, info, context);
        errno = savedErrno;
        return;
    }
    // The handler may be one we did not build, and synchronise. A fault
    // comes straight from the faulting instruction, outside malloc and the
    // runtime, and so does any signal that interrupted the main program's
    // code: the flights end now. Any other signal may have interrupted
    // malloc, where no callback may run, and they go stale instead.
    int savedErrno = errno;
    bool delivers = handlerDelivers(thread, context);
    if (fault || delivers) __veldspar_release();
    if (delivers)
        recordHandlerReturn(thread);
    else
        ++thread.signalDepth;
    if (!fault && !delivers) __veldspar_release();
    errno = savedErrno;
    const struct sigaction action = g_programActions[signal];
    if (!isProgramHandler(action))
        ;  // replaced by SIG_DFL or SIG_IGN as the signal arrived
    else if (action.sa_flags & SA_SIGINFO)
        action.sa_sigaction(signal, info, context);
    else
        action.sa_handler(signal);
    // The interrupted code may have passed its check for open flights at a
    // release point and not yet released: the handler's flights end here.
    if (delivers) {
        savedErrno = errno;
        __veldspar_release();
        errno = savedErrno;
    }
    recordHandlerReturn(thread);
    if (!delivers) --thread.signalDepth;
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
        // Mostly from a handler, maybe on a small alternate stack.
        onRoomyStack(thread, [&] { endFlights(thread); });
    }
    endAwaitedDelivery(thread);
    thread.accessFrame = 0;
    thread.inGate = false;
    thread.inRuntime = false;
    thread.signalDepth = 0;
    dropCancellationBlocks(thread);
    deliverDeferredSignals();
}

typedef void (*Jump)(jmp_buf, int);
typedef int (*SetContext)(const ucontext_t*);
typedef int (*SwapContext)(ucontext_t*, const ucontext_t*);

// libc's jumps, found at start-up: dlsym is not safe in a signal handler.
std::atomic<Jump> g_libcLongjmp{nullptr};
std::atomic<Jump> g_libcUnderscoreLongjmp{nullptr};
std::atomic<Jump> g_libcSiglongjmp{nullptr};

std::atomic<SetContext> g_libcSetcontext{nullptr};
std::atomic<SwapContext> g_libcSwapcontext{nullptr};

template <typename Function>
Function libcFunction(std::atomic<Function>& cache, const char* name) {
    Function found = cache.load(std::memory_order_acquire);
    if (found == nullptr) {
        found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(found, std::memory_order_release);
    }
    return found;
}

__attribute__((constructor(102))) void findLibcJumps() {
    libcFunction(g_libcLongjmp, "longjmp");
    libcFunction(g_libcUnderscoreLongjmp, "_longjmp");
    libcFunction(g_libcSiglongjmp, "siglongjmp");
    libcFunction(g_libcSetcontext, "setcontext");
    libcFunction(g_libcSwapcontext, "swapcontext");
}

// A context left by swapcontext keeps the handler depth it had, which a
// switch back to it restores; any other context (getcontext's, a fresh
// makecontext's) runs outside every handler. A few per thread: a coroutine
// scheduler switches among its own, most of them at depth 0, which need no
// entry.
struct LeftContext_s {
    const ucontext_t* context;
    uint32_t depth;
};
constexpr int kLeftContexts = 8;
__thread LeftContext_s t_leftContexts[kLeftContexts] __attribute__((tls_model("initial-exec")));

void keepDepthOf(const ucontext_t* context, uint32_t depth) {
    LeftContext_s* free = nullptr;
    for (LeftContext_s& left : t_leftContexts) {
        if (left.context == context) free = &left;
        if (free == nullptr && left.context == nullptr) free = &left;
    }
    if (free != nullptr) *free = {depth != 0 ? context : nullptr, depth};
}

uint32_t depthOf(const ucontext_t* context) {
    for (LeftContext_s& left : t_leftContexts)
        if (left.context == context) {
            left.context = nullptr;
            return left.depth;
        }
    return 0;
}

}  // namespace

__thread uint64_t t_deferredInHold __attribute__((tls_model("initial-exec")));

void holdStarts() { t_holding = true; }

void holdEnds() { t_holding = false; }

void deliverDeferredSignals() {
    if (__atomic_load_n(&t_deferred, __ATOMIC_RELAXED) == 0) return;
    VELDSPAR_INVARIANT(!g_threadState.inRuntime || t_leftForGood,
                       "deferred signals are delivered only outside the runtime");
    // Blocked since the hold, they wait in the kernel a while longer.
    if (!t_leftForGood && signalArrivedInHold() && holdsProgramMutex()) return;
    int savedErrno = errno;
    uint64_t deferred = __atomic_exchange_n(&t_deferred, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&t_deferredInHold, 0, __ATOMIC_RELAXED);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    for (int signal = 1; signal < NSIG; ++signal)
        if (deferred & uint64_t{1} << (signal - 1)) sigaddset(&unblocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    errno = savedErrno;
}

void leaveRuntimeForGood() {
    t_leftForGood = true;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    deliverDeferredSignals();
}

extern "C" {

VELDSPAR_EXPORT int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) {
    if (signal <= 0 || signal >= NSIG) return __sigaction(signal, action, previous);
    struct sigaction installed;
    const struct sigaction* given = action;
    struct sigaction program = g_programActions[signal];
    if (action != nullptr && isProgramHandler(*action)) {
        installed = trampolineFor(*action);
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

// Every other installer as glibc defines it, through sigaction above:
// glibc's own call __sigaction and would pass the trampoline by.
static sighandler_t installHandler(int signal, sighandler_t handler, bool maskItself, int flags) {
    if (handler == SIG_ERR || signal <= 0 || signal >= NSIG) {
        errno = EINVAL;
        return SIG_ERR;
    }
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (maskItself) sigaddset(&action.sa_mask, signal);
    action.sa_flags = flags;
    struct sigaction previous;
    if (sigaction(signal, &action, &previous) != 0) return SIG_ERR;
    return previous.sa_handler;
}

VELDSPAR_EXPORT sighandler_t bsd_signal(int signal, sighandler_t handler) {
    return installHandler(signal, handler, true, sigismember(&g_interrupting, signal) == 1 ? 0 : SA_RESTART);
}

VELDSPAR_EXPORT sighandler_t signal(int signal, sighandler_t handler) { return bsd_signal(signal, handler); }

VELDSPAR_EXPORT sighandler_t ssignal(int signal, sighandler_t handler) { return bsd_signal(signal, handler); }

VELDSPAR_EXPORT sighandler_t sysv_signal(int signal, sighandler_t handler) {
    return installHandler(signal, handler, false, SA_RESETHAND | SA_NODEFER);
}

// What signal() becomes in a program built for strict X/Open.
VELDSPAR_EXPORT sighandler_t __sysv_signal(int signal, sighandler_t handler) {
    return sysv_signal(signal, handler);
}

VELDSPAR_EXPORT int siginterrupt(int signal, int interrupt) {
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) != 0) return -1;
    if (interrupt) {
        sigaddset(&g_interrupting, signal);
        action.sa_flags &= ~SA_RESTART;
    } else {
        sigdelset(&g_interrupting, signal);
        action.sa_flags |= SA_RESTART;
    }
    return sigaction(signal, &action, nullptr);
}

VELDSPAR_EXPORT sighandler_t sigset(int signal, sighandler_t disposition) {
    sigset_t only, previousMask;
    sigemptyset(&only);
    if (sigaddset(&only, signal) != 0) return SIG_ERR;
    struct sigaction previous;
    if (disposition == SIG_HOLD) {
        if (sigprocmask(SIG_BLOCK, &only, &previousMask) != 0) return SIG_ERR;
        if (sigismember(&previousMask, signal)) return SIG_HOLD;
        if (sigaction(signal, nullptr, &previous) != 0) return SIG_ERR;
        return previous.sa_handler;
    }
    struct sigaction action = {};
    action.sa_handler = disposition;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, &previous) != 0) return SIG_ERR;
    if (sigprocmask(SIG_UNBLOCK, &only, &previousMask) != 0) return SIG_ERR;
    return sigismember(&previousMask, signal) ? SIG_HOLD : previous.sa_handler;
}

// Leaving a handler by a switch of context: the depth is the target's.
VELDSPAR_EXPORT int setcontext(const ucontext_t* context) {
    leaveByJump();
    g_threadState.signalDepth = depthOf(context);
    return libcFunction(g_libcSetcontext, "setcontext")(context);
}

VELDSPAR_EXPORT int swapcontext(ucontext_t* left, const ucontext_t* context) {
    ThreadState_s& thread = g_threadState;
    uint32_t depth = thread.signalDepth;
    keepDepthOf(left, depth);
    thread.signalDepth = depthOf(context);
    int status = libcFunction(g_libcSwapcontext, "swapcontext")(left, context);
    if (status != 0) thread.signalDepth = depth;
    return status;
}

VELDSPAR_EXPORT __attribute__((noreturn)) void longjmp(jmp_buf env, int value) {
    leaveByJump();
    libcFunction(g_libcLongjmp, "longjmp")(env, value);
    __builtin_unreachable();
}

VELDSPAR_EXPORT __attribute__((noreturn)) void _longjmp(jmp_buf env, int value) {
    leaveByJump();
    libcFunction(g_libcUnderscoreLongjmp, "_longjmp")(env, value);
    __builtin_unreachable();
}

VELDSPAR_EXPORT __attribute__((noreturn)) void siglongjmp(sigjmp_buf env, int value) {
    leaveByJump();
    libcFunction(g_libcSiglongjmp, "siglongjmp")(env, value);
    __builtin_unreachable();
}
}
