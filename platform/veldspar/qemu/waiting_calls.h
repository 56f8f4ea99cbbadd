// The system calls in which a guest thread waits for another (a futex wait,
// a sleep, a wait for a child or a descriptor): a thread inside one runs
// nothing that could meet a held write, so a write is held only while
// another thread is not waiting, as the runtime holds only while another
// thread runs.
#pragma once

#include <cstdint>

bool waitsInCall(int64_t number, uint64_t futexOperation);
