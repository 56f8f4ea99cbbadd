// The running count, `__veldspar_running` (site.h): how many threads may be
// executing, counted so that it is never below the number that are. Plain
// clones (entered at a loop's entry while the count is 1, and run to the
// loop's end) check nothing and open no flights, which is sound only if no
// other thread executes any access while one runs: a plain clone has no call
// in it, so the count can only rise while it runs through another thread,
// and every way another thread starts executing is counted before it does:
//
//  - pthread_create counts the new thread before it exists (and uncounts it
//    if the create fails); the thread uncounts itself after its flights end,
//    from its exit handler, or at exit when it never reached the runtime.
//  - A thread blocking in pthread_join, pthread_cond_wait or a contended
//    pthread_mutex_lock with no open flights leaves the count (with open
//    flights it stays: another thread's accesses must still meet them) and
//    is blocked, and counts itself again as it returns. Only another thread
//    can end such a wait (the timed waits are not wrapped: a timeout ends
//    them alone), through a call: an unlock, a signal or broadcast, the
//    mutex released by pthread_cond_wait, or its own exit. Each of those
//    first lends the count one more thread while fewer are lent than
//    blocked, so the count is never 1 from that call until a blocked thread
//    returns: the returning thread takes a lent count instead of adding its
//    own. A lend that wakes nobody stays until some blocked thread returns,
//    which only keeps checks running longer.
//  - thrd_create goes through pthread_create. glibc starts a SIGEV_THREAD
//    timer's notifications in threads of its own, from a helper thread that
//    counts as running for good once such a timer is created; each
//    notification thread counts itself from its first instruction, so the
//    count says 1 with neither.
//  - A fork child is alone.
//  - The runtime's and the tool's own locks, taken inside the runtime, count
//    neither as waits nor as wakes: no program thread waits for them.
//
//
// Pauses count differently (otherThreadMayRun): a thread waiting with open
// flights counts for the plain clones, but a pause cannot help it meet
// anything, so it does not count there.
//
// So: running = threads not blocked + lent, lent <= blocked, all in one word
// changed by compare-and-swap, the running field lowest, where plain code
// tests it with one load. The count never says 1 with --every-access, which
// wants every access, nor when the program's thread calls bypass these
// definitions (below). What it misses: threads started otherwise (a raw
// clone, glibc's own helpers), which count only from their first contact
// with the runtime (countThreadAtFirstContact), and
// a condition wait woken spuriously (no lend before it returns to the count),
// which glibc does not do but POSIX allows.
#include "running_threads.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "export.h"
#include "invariants.h"
#include "signals.h"
#include "site.h"
#include "thread_state.h"

VELDSPAR_EXPORT uint64_t __veldspar_running = 1;

namespace {

constexpr unsigned kBlockedShift = 21;
constexpr unsigned kLentShift = 42;
constexpr uint64_t kField = (uint64_t{1} << kBlockedShift) - 1;
constexpr uint64_t kRunning = 1;
constexpr uint64_t kBlocked = uint64_t{1} << kBlockedShift;
constexpr uint64_t kLent = uint64_t{1} << kLentShift;
static_assert(kField == VELDSPAR_RUNNING_MASK, "instrumented code reads the running field as site.h says");

uint64_t blocked(uint64_t word) { return (word >> kBlockedShift) & kField; }
uint64_t lent(uint64_t word) { return (word >> kLentShift) & kField; }

template <typename Change>
void changeCount(Change change) {
    uint64_t word = __atomic_load_n(&__veldspar_running, __ATOMIC_RELAXED);
    uint64_t changed;
    do changed = change(word);
    while (!__atomic_compare_exchange_n(&__veldspar_running, &word, changed, true, __ATOMIC_SEQ_CST,
                                        __ATOMIC_RELAXED));
    VELDSPAR_INVARIANT(lent(changed) <= blocked(changed), "lent <= blocked");
    VELDSPAR_INVARIANT((changed & kField) < kField / 2 && blocked(changed) < kField / 2,
                       "the running and blocked fields never go below 0");
}

uint64_t lendIfBlocked(uint64_t word) { return lent(word) < blocked(word) ? word + kLent + kRunning : word; }

// Whether the program's calls reach these definitions: not when this library
// came after libc in the lookup order, as a dependency of a library that a
// program built without the wrappers links or loads. The count then never
// says 1, and a pause looks at the threads the kernel counts instead.
bool g_countsThreads;

// For the pauses alone, which need no exact count: the threads counted from
// their create to their exit, and those of them inside a wait, open flights
// or not (a pause cannot help a waiting thread meet anything).
std::atomic<uint64_t> g_live{1};
std::atomic<uint64_t> g_waiting{0};
std::atomic<uint64_t> g_neverAlone{0};  // neverCountAlone's calls

// Before a call that may end another thread's wait.
void mayWake() {
    if (g_threadState.inRuntime) return;
    uint64_t word = __atomic_load_n(&__veldspar_running, __ATOMIC_RELAXED);
    if (lent(word) < blocked(word)) changeCount(lendIfBlocked);
}

// How a thread waits: uncounted (inside the runtime), counted as waiting
// but still running (it has open flights), or out of the running count.
enum class Wait { uncounted, waiting, leftCount };

Wait startBlocking() {
    if (g_threadState.inRuntime) return Wait::uncounted;
    g_waiting.fetch_add(1, std::memory_order_relaxed);
    if (g_threadState.openFlights != 0) return Wait::waiting;
    changeCount([](uint64_t word) { return word - kRunning + kBlocked; });
    return Wait::leftCount;
}

void stopBlocking(Wait wait) {
    if (wait == Wait::uncounted) return;
    g_waiting.fetch_sub(1, std::memory_order_relaxed);
    if (wait == Wait::waiting) return;
    changeCount([](uint64_t word) {
        word -= kBlocked;
        return lent(word) != 0 ? word - kLent : word + kRunning;
    });
}

__thread bool t_counted __attribute__((tls_model("initial-exec")));
// Mutexes taken through pthread_mutex_lock and not yet unlocked.
__thread uint32_t t_mutexesHeld __attribute__((tls_model("initial-exec")));

void stopRunning() {
    if (!t_counted) return;
    t_counted = false;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    changeCount([](uint64_t word) {
        // The last of a thread's calls that may end a join.
        uint64_t lending = lendIfBlocked(word);
        return lending != word ? lending - kRunning : word - kRunning;
    });
}

// libc's own definitions. The constructor finds them all before another
// thread exists: a lookup takes the dynamic linker's lock, which a fork child
// would inherit held if a thread were inside one as another forked. One
// called before the constructor is found then.
template <typename Function>
Function real(Function& cache, const char* name, const char* version) {
    Function found = __atomic_load_n(&cache, __ATOMIC_RELAXED);
    if (found != nullptr) return found;
    // Behind libc in the lookup order (definedHere), libc's come first.
    void* symbol = nullptr;
    for (void* from : {RTLD_NEXT, RTLD_DEFAULT})
        if (symbol == nullptr) symbol = dlvsym(from, name, version);
    for (void* from : {RTLD_NEXT, RTLD_DEFAULT})
        if (symbol == nullptr) symbol = dlsym(from, name);
    if (symbol == nullptr) abort();
    found = reinterpret_cast<Function>(symbol);
    __atomic_store_n(&cache, found, __ATOMIC_RELAXED);
    return found;
}

#define LIBC_FUNCTIONS(X)                    \
    X(pthread_create, "GLIBC_2.34")          \
    X(pthread_join, "GLIBC_2.34")            \
    X(pthread_mutex_lock, "GLIBC_2.2.5")     \
    X(pthread_mutex_trylock, "GLIBC_2.34")   \
    X(pthread_mutex_unlock, "GLIBC_2.2.5")   \
    X(pthread_cond_wait, "GLIBC_2.3.2")      \
    X(pthread_cond_signal, "GLIBC_2.3.2")    \
    X(pthread_cond_broadcast, "GLIBC_2.3.2") \
    X(timer_create, "GLIBC_2.34")

#define DECLARE_CACHE(name, version) \
    decltype(&name) g_##name;        \
    constexpr const char* k_##name##Version = version;
LIBC_FUNCTIONS(DECLARE_CACHE)
#undef DECLARE_CACHE

#define REAL(name) auto real_##name = real(g_##name, #name, k_##name##Version)

void findLibcFunctions() {
#define FIND(name, version) real(g_##name, #name, version);
    LIBC_FUNCTIONS(FIND)
#undef FIND
}

struct Start_s {
    void* (*routine)(void*);
    void* argument;
};

pthread_key_t g_countKey;
pthread_once_t g_countKeyOnce = PTHREAD_ONCE_INIT;

// A thread the runtime set up stops running from its exit handler, after its
// flights end; this covers the others.
void leaveCount(void*) {
    if (!g_threadState.ready) stopRunning();
}

void createCountKey() { pthread_key_create(&g_countKey, leaveCount); }

void countFromHere() {
    pthread_once(&g_countKeyOnce, createCountKey);
    t_counted = true;
    pthread_setspecific(g_countKey, &g_countKey);
}

void* startCounted(void* start) {
    Start_s copy = *static_cast<Start_s*>(start);
    free(start);
    countFromHere();
    return copy.routine(copy.argument);
}

// A thread glibc starts for a SIGEV_THREAD timer's notification, which is
// counted from its first instruction of ours: the helper thread that starts
// them counts as running for good (startsTimerThreads), so the count was
// not 1 before this thread ran.
struct Notify_s {
    void (*function)(union sigval);
    union sigval value;
};

void notifyCounted(union sigval notify) {
    const Notify_s& given = *static_cast<const Notify_s*>(notify.sival_ptr);
    g_live.fetch_add(1, std::memory_order_relaxed);
    changeCount([](uint64_t word) { return word + kRunning; });
    countFromHere();
    given.function(given.value);
}

pthread_once_t g_timerHelperOnce = PTHREAD_ONCE_INIT;

void startsTimerThreads() { neverCountAlone(); }

bool definedHere(const char* name) {
    Dl_info found, here;
    void* symbol = dlsym(RTLD_DEFAULT, name);
    return symbol != nullptr && dladdr(symbol, &found) != 0 &&
           dladdr(reinterpret_cast<void*>(&startCounted), &here) != 0 && found.dli_fbase == here.dli_fbase;
}

__attribute__((constructor)) void countMainThread() {
    findLibcFunctions();
    t_counted = true;
    g_countsThreads = definedHere("pthread_create");
    if (!g_countsThreads) neverCountAlone();
}

// A call that may block: the thread is out of the count while it waits.
template <typename Call>
int whileBlocked(Call call) {
    Wait wait = startBlocking();
    int status = call();
    stopBlocking(wait);
    return status;
}

}  // namespace

bool otherThreadMayRun() {
    // A directory's links are its two own and one per thread.
    struct stat tasks;
    if (!g_countsThreads) return stat("/proc/self/task", &tasks) != 0 || tasks.st_nlink > 3;
    return g_live.load(std::memory_order_relaxed) > g_waiting.load(std::memory_order_relaxed) + 1;
}

void threadStopsRunning() { stopRunning(); }

void countThreadAtFirstContact() {
    if (t_counted || !g_countsThreads) return;
    g_live.fetch_add(1, std::memory_order_relaxed);
    changeCount([](uint64_t word) { return word + kRunning; });
    t_counted = true;
}

bool holdsProgramMutex() { return t_mutexesHeld != 0; }

void countForkChildAlone() {
    if (!g_countsThreads) return;
    g_live.store(1, std::memory_order_relaxed);
    g_waiting.store(0, std::memory_order_relaxed);
    // What neverCountAlone added holds in the child too.
    __atomic_store_n(&__veldspar_running, kRunning * (1 + g_neverAlone.load(std::memory_order_relaxed)),
                     __ATOMIC_SEQ_CST);
    t_counted = true;
}

void neverCountAlone() {
    g_neverAlone.fetch_add(1, std::memory_order_relaxed);
    changeCount([](uint64_t word) { return word + kRunning; });
}

extern "C" {

VELDSPAR_EXPORT int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                   void* (*routine)(void*), void* argument) {
    REAL(pthread_create);
    auto* start = static_cast<Start_s*>(malloc(sizeof(Start_s)));
    if (start == nullptr) return EAGAIN;
    *start = {routine, argument};
    g_live.fetch_add(1, std::memory_order_relaxed);
    changeCount([](uint64_t word) { return word + kRunning; });
    int status = real_pthread_create(thread, attributes, startCounted, start);
    if (status != 0) {
        g_live.fetch_sub(1, std::memory_order_relaxed);
        changeCount([](uint64_t word) { return word - kRunning; });
        free(start);
    }
    return status;
}

// C11 threads as glibc's, through the definitions above (glibc's call its
// own pthread_create and pthread_join). <threads.h>'s names, which this
// directory's threads.h hides: a thrd_t is a pthread_t.
enum { thrd_success = 0, thrd_busy = 1, thrd_error = 2, thrd_nomem = 3, thrd_timedout = 4 };
typedef pthread_t thrd_t;
typedef int (*thrd_start_t)(void*);

static int c11Status(int status) {
    switch (status) {
        case 0:
            return thrd_success;
        case ENOMEM:
            return thrd_nomem;
        case ETIMEDOUT:
            return thrd_timedout;
        case EBUSY:
            return thrd_busy;
        default:
            return thrd_error;
    }
}

VELDSPAR_EXPORT int thrd_create(thrd_t* thread, thrd_start_t routine, void* argument) {
    return c11Status(pthread_create(thread, nullptr,
                                    reinterpret_cast<void* (*)(void*)>(reinterpret_cast<void (*)()>(routine)),
                                    argument));
}

VELDSPAR_EXPORT int thrd_join(thrd_t thread, int* result) {
    void* value = nullptr;
    int status = pthread_join(thread, &value);
    if (status == 0 && result != nullptr) *result = static_cast<int>(reinterpret_cast<uintptr_t>(value));
    return c11Status(status);
}

// A SIGEV_THREAD timer's notifications run in threads glibc starts from a
// helper thread of its own; the notification's record lives as long as the
// process, since the timer may fire until it is deleted.
VELDSPAR_EXPORT int timer_create(clockid_t clock, struct sigevent* event, timer_t* timer) {
    REAL(timer_create);
    if (event == nullptr || event->sigev_notify != SIGEV_THREAD || event->sigev_notify_function == nullptr)
        return real_timer_create(clock, event, timer);
    auto* given = static_cast<Notify_s*>(malloc(sizeof(Notify_s)));
    if (given == nullptr) {
        errno = EAGAIN;
        return -1;
    }
    *given = {event->sigev_notify_function, event->sigev_value};
    struct sigevent counted = *event;
    counted.sigev_notify_function = notifyCounted;
    counted.sigev_value.sival_ptr = given;
    pthread_once(&g_timerHelperOnce, startsTimerThreads);
    int status = real_timer_create(clock, &counted, timer);
    if (status != 0) free(given);
    return status;
}

VELDSPAR_EXPORT int pthread_join(pthread_t thread, void** value) {
    REAL(pthread_join);
    return whileBlocked([&] { return real_pthread_join(thread, value); });
}

VELDSPAR_EXPORT int pthread_mutex_lock(pthread_mutex_t* mutex) {
    REAL(pthread_mutex_lock);
    REAL(pthread_mutex_trylock);
    // Counted before it is taken, to keep the count out of the critical
    // section. The runtime's own locks are counted too: all are released by
    // the time it decides on a signal (holdsProgramMutex).
    ++t_mutexesHeld;
    int status = real_pthread_mutex_trylock(mutex);
    if (status == EBUSY) status = whileBlocked([&] { return real_pthread_mutex_lock(mutex); });
    if (status != 0) --t_mutexesHeld;
    return status;
}

// Uncounted first, so that the common unlock ends in libc's: a signal that
// waits for the thread's last mutex runs once it is unlocked.
VELDSPAR_EXPORT int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    REAL(pthread_mutex_unlock);
    mayWake();
    if (t_mutexesHeld != 0) --t_mutexesHeld;
    if (__builtin_expect(t_mutexesHeld == 0 && signalArrivedInHold() && !g_threadState.inRuntime, 0)) {
        int status = real_pthread_mutex_unlock(mutex);
        deliverDeferredSignals();
        return status;
    }
    return real_pthread_mutex_unlock(mutex);
}

// A signal that a hold before the wait deferred runs now, with the mutex
// released as inside the wait, and the wait returns as if woken spuriously,
// which POSIX allows: the caller tests its condition again.
VELDSPAR_EXPORT int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    REAL(pthread_cond_wait);
    if (signalArrivedInHold() && t_mutexesHeld == 1) {
        int status = pthread_mutex_unlock(mutex);
        return status != 0 ? status : pthread_mutex_lock(mutex);
    }
    mayWake();
    return whileBlocked([&] { return real_pthread_cond_wait(condition, mutex); });
}

VELDSPAR_EXPORT int pthread_cond_signal(pthread_cond_t* condition) {
    REAL(pthread_cond_signal);
    mayWake();
    return real_pthread_cond_signal(condition);
}

VELDSPAR_EXPORT int pthread_cond_broadcast(pthread_cond_t* condition) {
    REAL(pthread_cond_broadcast);
    mayWake();
    return real_pthread_cond_broadcast(condition);
}
}
