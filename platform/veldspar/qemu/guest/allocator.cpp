// The allocator's entries, each telling the plug-in of the blocks it hands out
// and takes back, with the return address of the call that allocated. Each
// passes on to glibc's own entry; operator new to the C++ runtime's, whose
// allocation it names after the program's call rather than the runtime's.
#include <dlfcn.h>
#include <malloc.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "guest_call.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

// Set by operator new for the allocation the C++ runtime makes for it, which
// takes it: the block is named after the program's call. Taken, not reset
// afterwards, since a bad_alloc leaves operator new before it could reset it.
__thread void* t_newCaller __attribute__((tls_model("initial-exec")));

void* callerOr(void* returnAddress) {
    void* caller = t_newCaller;
    t_newCaller = nullptr;
    return caller != nullptr ? caller : returnAddress;
}

void* allocated(void* block, size_t size, void* caller) {
    if (block != nullptr)
        guestCall(VELDSPAR_GUEST_ALLOCATED, reinterpret_cast<uintptr_t>(block), size,
                  reinterpret_cast<uintptr_t>(caller));
    return block;
}

// Before the block goes back: another thread may get its address next.
void freeing(void* block) {
    if (block != nullptr) guestCall(VELDSPAR_GUEST_FREED, reinterpret_cast<uintptr_t>(block));
}

void* reallocated(void* block, size_t size, void* caller) {
    if (block == nullptr) return allocated(__libc_malloc(size), size, caller);
    size_t oldSize = malloc_usable_size(block);
    freeing(block);
    void* moved = __libc_realloc(block, size);
    // On failure the old block stays; it is named again after this call.
    if (moved == nullptr && size != 0)
        allocated(block, oldSize, caller);
    else
        allocated(moved, size, caller);
    return moved;
}

template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Calls `next`, the C++ runtime's operator new, which allocates through the
// entries here. In a program without a C++ runtime only this library's own
// code calls operator new, and then the plain one.
template <typename Function, typename... Arguments>
void* newThroughRuntime(Function next, void* caller, size_t size, const Arguments&... arguments) {
    if (next == nullptr) {
        void* block = allocated(__libc_malloc(size != 0 ? size : 1), size, callerOr(caller));
        if (block == nullptr) abort();
        return block;
    }
    // The outermost call names the block: nothrow new calls plain new.
    if (t_newCaller == nullptr) t_newCaller = caller;
    void* block = next(size, arguments...);
    t_newCaller = nullptr;
    return block;
}

}  // namespace

#define VELDSPAR_CALLER __builtin_return_address(0)

extern "C" {

void* malloc(size_t size) { return allocated(__libc_malloc(size), size, callerOr(VELDSPAR_CALLER)); }

void* calloc(size_t count, size_t size) {
    return allocated(__libc_calloc(count, size), count * size, callerOr(VELDSPAR_CALLER));
}

void* realloc(void* block, size_t size) { return reallocated(block, size, callerOr(VELDSPAR_CALLER)); }

void* reallocarray(void* block, size_t count, size_t size) {
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return reallocated(block, total, callerOr(VELDSPAR_CALLER));
}

void free(void* block) {
    freeing(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    return allocated(__libc_memalign(alignment, size), size, callerOr(VELDSPAR_CALLER));
}

void* aligned_alloc(size_t alignment, size_t size) {
    return allocated(__libc_memalign(alignment, size), size, callerOr(VELDSPAR_CALLER));
}

void* valloc(size_t size) { return allocated(__libc_valloc(size), size, callerOr(VELDSPAR_CALLER)); }

void* pvalloc(size_t size) { return allocated(__libc_pvalloc(size), size, callerOr(VELDSPAR_CALLER)); }

int posix_memalign(void** block, size_t alignment, size_t size) {
    static const auto next = nextDefinition<int (*)(void**, size_t, size_t)>("posix_memalign");
    int error = next(block, alignment, size);
    if (error == 0) allocated(*block, size, callerOr(VELDSPAR_CALLER));
    return error;
}

}  // extern "C"

// Every form of operator new; every operator delete ends in free.
void* operator new(size_t size) {
    static const auto next = nextDefinition<void* (*)(size_t)>("_Znwm");
    return newThroughRuntime(next, VELDSPAR_CALLER, size);
}
void* operator new[](size_t size) {
    static const auto next = nextDefinition<void* (*)(size_t)>("_Znam");
    return newThroughRuntime(next, VELDSPAR_CALLER, size);
}
void* operator new(size_t size, const std::nothrow_t& tag) noexcept {
    static const auto next = nextDefinition<void* (*)(size_t, const std::nothrow_t&)>("_ZnwmRKSt9nothrow_t");
    return newThroughRuntime(next, VELDSPAR_CALLER, size, tag);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
    static const auto next = nextDefinition<void* (*)(size_t, const std::nothrow_t&)>("_ZnamRKSt9nothrow_t");
    return newThroughRuntime(next, VELDSPAR_CALLER, size, tag);
}
void* operator new(size_t size, std::align_val_t alignment) {
    static const auto next = nextDefinition<void* (*)(size_t, std::align_val_t)>("_ZnwmSt11align_val_t");
    return newThroughRuntime(next, VELDSPAR_CALLER, size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    static const auto next = nextDefinition<void* (*)(size_t, std::align_val_t)>("_ZnamSt11align_val_t");
    return newThroughRuntime(next, VELDSPAR_CALLER, size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    static const auto next = nextDefinition<void* (*)(size_t, std::align_val_t, const std::nothrow_t&)>(
        "_ZnwmSt11align_val_tRKSt9nothrow_t");
    return newThroughRuntime(next, VELDSPAR_CALLER, size, alignment, tag);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    static const auto next = nextDefinition<void* (*)(size_t, std::align_val_t, const std::nothrow_t&)>(
        "_ZnamSt11align_val_tRKSt9nothrow_t");
    return newThroughRuntime(next, VELDSPAR_CALLER, size, alignment, tag);
}
