// The addresses atomic instructions have touched (a lock prefix, xchg, a
// store a fence follows), by 8-byte granule in a bitmap indexed by a hash:
// any access there counts as atomic, so that a plain load of a std::atomic
// that is stored with xchg never makes a report. A collision only makes a
// plain address look atomic, which loses races, never reports one.
#pragma once

#include <cstdint>

void markAtomic(uint64_t address, uint64_t size);
bool touchedByAtomics(uint64_t address, uint64_t size);
