// The heap blocks the guest library tells of (guest_calls.h): each live
// block's start, size and the return address of its allocation call.
#pragma once

#include <cstdint>

void noteAllocated(uint64_t start, uint64_t size, uint64_t caller);
void noteFreed(uint64_t start);

// The live block holding `address`; false for none.
bool heapBlockAt(uint64_t address, uint64_t& start, uint64_t& caller);
