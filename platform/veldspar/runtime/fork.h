// Keeps the runtime and the tool usable in the child of a fork, however the
// fork was made (protocol at the top of fork.cpp).
#pragma once

#include <cstdint>

// Called once from the runtime's constructor.
void watchForks();

// A word that reads 0 in the child of any fork that did not run the fork
// handlers (_Fork, a raw fork or clone system call), until its clean-up.
extern uint64_t* g_forkMark;
void startUnseenChild();

// At an entry from the program, outside the runtime and any handler of it:
// a child that no fork handler cleaned up is cleaned up now.
inline void noticeUnseenFork() {
    if (__builtin_expect(__atomic_load_n(g_forkMark, __ATOMIC_RELAXED) == 0, 0)) startUnseenChild();
}
