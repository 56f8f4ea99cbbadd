// The allocator's entries that end or move a block, defined here so that the
// runtime sees every block instrumented code allocated go, whoever frees it:
// operator delete and libc itself call free. Each passes on to glibc's own
// entry after the block is forgotten, and none allocates.
#include <cerrno>
#include <cstdlib>

#include "export.h"
#include "heap_blocks.h"

extern "C" {
void __libc_free(void* block);
void* __libc_realloc(void* block, size_t size);
}

namespace {

uint64_t addressOf(void* block) { return reinterpret_cast<uint64_t>(block); }

}  // namespace

extern "C" VELDSPAR_EXPORT void free(void* block) {
    veldspar_heap_site* site = nullptr;
    if (block != nullptr) forgetHeapBlock(addressOf(block), site);
    __libc_free(block);
}

// A moved block keeps its site; the caller's own site, if instrumented,
// follows.
extern "C" VELDSPAR_EXPORT void* realloc(void* block, size_t size) {
    veldspar_heap_site* site = nullptr;
    bool kept = block != nullptr && forgetHeapBlock(addressOf(block), site);
    void* moved = __libc_realloc(block, size);
    if (kept && moved != nullptr)
        keepHeapBlock(addressOf(moved), size, site);
    else if (kept && size != 0)
        keepHeapBlock(addressOf(block), size, site);
    return moved;
}

extern "C" VELDSPAR_EXPORT void* reallocarray(void* block, size_t count, size_t size) {
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}
