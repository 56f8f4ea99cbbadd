// The process-wide count of threads that may run instrumented code: while it
// is 1, instrumented code runs plain clones of its loops and no pause is
// made. The protocol is stated in running_threads.cpp.
#pragma once

// Whether some thread besides the caller may be running: a hold can only be
// met while one is.
bool otherThreadMayRun();

// From now on the count never says 1: with --every-access every access is
// delivered, and the plain clones would deliver none.
void neverCountAlone();

// A thread set up by the runtime that no wrapper counted as it started (one
// glibc started itself, or a raw clone): it counts from now on.
void countThreadAtFirstContact();

// The thread is gone for good (after its flights ended, from its exit
// handler); later calls on the thread do nothing.
void threadStopsRunning();

// Whether the calling thread holds a mutex it took through
// pthread_mutex_lock (signals.h: a signal deferred during a hold waits);
// outside the runtime, the program's.
bool holdsProgramMutex();

// In a fork child, which has only the calling thread.
void countForkChildAlone();
