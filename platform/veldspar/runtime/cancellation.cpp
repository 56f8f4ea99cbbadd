#include "cancellation.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#include "export.h"

namespace {

typedef int (*Cancel)(pthread_t);

Cancel g_libcCancel;
bool g_cancelsReachRuntime;

// Found before another thread exists, as the other libc functions the
// runtime defines (running_threads.cpp); a cancel sent earlier finds it then.
Cancel libcCancel() {
    Cancel found = __atomic_load_n(&g_libcCancel, __ATOMIC_RELAXED);
    if (found != nullptr) return found;
    // Behind libc in the lookup order (cancelsReachRuntime false), libc's
    // comes first.
    void* symbol = nullptr;
    for (void* from : {RTLD_NEXT, RTLD_DEFAULT})
        if (symbol == nullptr) symbol = dlvsym(from, "pthread_cancel", "GLIBC_2.34");
    if (symbol == nullptr) abort();
    found = reinterpret_cast<Cancel>(symbol);
    __atomic_store_n(&g_libcCancel, found, __ATOMIC_RELAXED);
    return found;
}

__attribute__((constructor)) void findLibcCancel() {
    libcCancel();
    Dl_info found, here;
    void* reached = dlsym(RTLD_DEFAULT, "pthread_cancel");
    g_cancelsReachRuntime = reached != nullptr && dladdr(reached, &found) != 0 &&
                            dladdr(reinterpret_cast<void*>(&findLibcCancel), &here) != 0 &&
                            found.dli_fbase == here.dli_fbase;
}

// Another thread's record: this libc's pthread_t is the thread's control
// block, and initial-exec TLS lies at one offset from it in every thread.
ThreadState_s& stateOf(pthread_t thread) {
    intptr_t offset = reinterpret_cast<intptr_t>(&g_threadState) - static_cast<intptr_t>(pthread_self());
    return *reinterpret_cast<ThreadState_s*>(static_cast<intptr_t>(thread) + offset);
}

}  // namespace

bool cancelsReachRuntime() { return g_cancelsReachRuntime; }

void sendAskedCancel() {
    __atomic_fetch_or(&g_threadState.cancelWord, kCancelSent, __ATOMIC_SEQ_CST);
    libcCancel()(pthread_self());
}

VELDSPAR_EXPORT int pthread_cancel(pthread_t thread) {
    uint32_t* word = &stateOf(thread).cancelWord;
    uint32_t seen = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    for (;;) {
        bool ask = (seen & kInsideBlock) != 0 && (seen & kCancelSent) == 0;
        uint32_t wanted = seen | (ask ? kCancelAsked : kCancelSent);
        if (__atomic_compare_exchange_n(word, &seen, wanted, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            if (ask) return 0;
            break;
        }
    }
    return libcCancel()(thread);
}
