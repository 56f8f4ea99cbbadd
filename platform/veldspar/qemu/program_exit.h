// The end of the run. QEMU stops every other vCPU, each outside its
// callbacks, before the exit callback runs, and leaves with _exit after it:
// there the summary is printed (--summary), and --error-exitcode replaces
// the status after a reported race when the program returned from main or
// called exit, not after _exit or a signal, as with the runtime. Both end
// in exit_group; the program called exit when the calling thread's shadow
// stack holds a frame in libc's exit.
#pragma once

#include "guest_threads.h"

// At the exit_group system call, on the exiting thread.
void noteExitGroup(const GuestThread_s& thread);

// QEMU's exit callback.
void endRun();
