#include <pthread.h>

#include <atomic>
#include <new>

#include "thread_state.h"

__thread ThreadState_s g_threadState __attribute__((tls_model("initial-exec")));

namespace {

std::atomic<uint32_t> g_nextTid{0};
pthread_key_t g_exitKey;
pthread_once_t g_exitKeyOnce = PTHREAD_ONCE_INIT;

void threadExited(void* value) {
    ThreadState_s& thread = *static_cast<ThreadState_s*>(value);
    thread.inCallback = true;
    thread.scratchSite = nullptr;
    scratchVariable(thread).~Variable_s();
}

void createExitKey() { pthread_key_create(&g_exitKey, threadExited); }

void readStackBounds(ThreadState_s& thread) {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
        thread.stackLow = reinterpret_cast<uintptr_t>(low);
        thread.stackHigh = thread.stackLow + size;
    }
    pthread_attr_destroy(&attributes);
}

}  // namespace

void setUpThread(ThreadState_s& thread) {
    pthread_once(&g_exitKeyOnce, createExitKey);
    new (thread.scratchStorage) Variable_s();
    readStackBounds(thread);
    thread.tid = g_nextTid.fetch_add(1, std::memory_order_relaxed);
    pthread_setspecific(g_exitKey, &thread);
    thread.ready = true;
}
