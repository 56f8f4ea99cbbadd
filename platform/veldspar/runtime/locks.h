// Every lock the runtime takes, in one list. The list is also their order:
// a thread holding one may take only locks after it, and fork takes all of
// them in this order (fork.cpp), so a child never inherits one held by a
// thread it does not have. A new lock goes here, in its place, or fork
// leaves it behind; only a lock taken inside the callback gate alone (the
// meeting locks of flights.h) needs no place, as fork drains the gate
// before it takes these.
#pragma once

#include <mutex>

enum class RuntimeLock {
    fork,              // one fork at a time
    registrations,     // the registered globals (globals.cpp)
    threads,           // the thread list (threads.cpp)
    flightBlocks,      // the free flight blocks (flights.cpp)
    races,             // the race ledger (races.cpp)
    siteRecords,       // the list of built site records (site_record.cpp)
    heapSites,         // the numbered allocation sites (heap_blocks.cpp)
    heapLargeBlocks,   // the list of large heap blocks (block_shadow.h)
    stackLargeBlocks,  // the list of large stack objects (block_shadow.h)
    count
};

std::mutex& runtimeLock(RuntimeLock lock);

// The checked runtime's record of the list's order (invariants.h): a thread
// takes a lock only while it holds none at or after it.
void noteLockTaken(RuntimeLock lock);
void noteLockReleased(RuntimeLock lock);

// As std::lock_guard, named by the lock's place in the list.
struct LockGuard_s {
    explicit LockGuard_s(RuntimeLock taken) : lock(taken), mutex(runtimeLock(taken)) {
        noteLockTaken(lock);
        mutex.lock();
    }
    ~LockGuard_s() {
        mutex.unlock();
        noteLockReleased(lock);
    }
    LockGuard_s(const LockGuard_s&) = delete;
    LockGuard_s& operator=(const LockGuard_s&) = delete;
    RuntimeLock lock;
    std::mutex& mutex;
};

// The locks after `held` in the list, in its order; and back, in reverse.
void lockRuntimeLocksAfter(RuntimeLock held);
void unlockRuntimeLocksAfter(RuntimeLock held);

// In a fork child, alone: every lock free again, whoever held it at the fork.
void resetRuntimeLocks();
