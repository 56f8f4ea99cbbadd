// The program's own, instrumented malloc, which the runtime's start-up calls
// (pthread_getattr_np allocates) before the runtime has set the main thread up.
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "support.h"

static _Alignas(64) unsigned char arena[64 << 20];
static size_t used;

// Lock-free, so that the runtime may allocate while it delivers an access
// made in here. Each block is preceded by its size, for realloc.
static void* take(size_t size, size_t alignment) {
    if (alignment < 16) alignment = 16;
    size_t reserved = size + alignment + sizeof(size_t);
    size_t from = __atomic_fetch_add(&used, reserved, __ATOMIC_RELAXED);
    if (from + reserved > sizeof arena) return NULL;
    size_t start = (from + sizeof(size_t) + alignment - 1) / alignment * alignment;
    unsigned char* block = arena + start;
    ((size_t*)block)[-1] = size;
    return block;
}

void* malloc(size_t size) { return take(size, 16); }
void free(void* block) { (void)block; }
void* calloc(size_t count, size_t size) { return take(count * size, 16); }
void* memalign(size_t alignment, size_t size) { return take(size, alignment); }
void* aligned_alloc(size_t alignment, size_t size) { return take(size, alignment); }

int posix_memalign(void** block, size_t alignment, size_t size) {
    *block = take(size, alignment);
    return *block != NULL ? 0 : 12;
}

void* realloc(void* old, size_t size) {
    void* block = take(size, 16);
    if (old != NULL && block != NULL) {
        size_t oldSize = ((size_t*)old)[-1];
        memcpy(block, old, oldSize < size ? oldSize : size);
    }
    return block;
}


int main(void) {
    printf("%ld\n", count_in_two_threads());
    return 0;
}
