// The heap blocks that instrumented code allocated, and the escaping locals
// it declared (its stack objects), by address, so that an access to one
// names it: a block by its allocation site, a local by its name, and where
// the program shows it, the type and member or element at the access.
//
// Every allocation and free passes here, so neither takes a lock or touches
// memory another thread is likely to use: a block is one word in a shadow
// of the heap, at its start's 32-byte granule (glibc's chunks are at least
// 32 bytes, so no two live blocks share one), written by the thread that
// allocates or frees it. The shadow is mapped from the kernel, never through
// malloc, so that free never comes back into it. A block is forgotten before
// its memory goes back to the allocator: a block found at an address is live
// until its free returns.
#pragma once

#include <cstdint>

#include "site.h"
#include "veldspar.h"

// Whether the runtime sees every free and realloc: its own definitions are
// the ones the program's calls reach. Otherwise no block is kept.
bool heapBlocksTracked();

void keepHeapBlock(uint64_t start, uint64_t size, veldspar_heap_site* site);

// Forgets the block starting at `start`, if it was kept; true if it was, with
// its record in `site`.
bool forgetHeapBlock(uint64_t start, veldspar_heap_site*& site);

// The block or local holding `address` as the tool's variable: type "struct
// stats", name "(heap from main at /src/stats.c:11)->misses" for a block,
// "totals.misses" for a local (an array's element "a[17]", of type "int"),
// and the offset within the member named (within the block without a known
// type); null when none holds it. The thread's own, valid until its next
// call.
const Variable_s* keptVariableAt(uint64_t address);

// Forgets the stack objects of a stack, at its thread's exit: those of
// frames that never returned would name what a later thread puts there.
void forgetStackObjects(uint64_t low, uint64_t high);

// In a fork child, once its locks are free: the stacks of the threads that
// did not come along, and their stack objects, since the child's threads may
// be given those stacks.
void forgetOtherThreadsStacks();

// Whether a stack object was kept starting at `start`.
bool stackObjectStartsAt(uint64_t start);

// Frees the calling thread's names of heap blocks, at its exit.
void forgetHeapNames();
