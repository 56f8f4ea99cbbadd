// One access's delivery to the tool, from the before-hook's call to the end
// of its pending access at the after-hook, and the end of everything a
// thread has in flight. Called by the entries (hooks.cpp) inside the
// runtime's guard.
#pragma once

#include <cstdint>

#include "thread_state.h"

// Why an access reached the runtime: the site's first access in the thread,
// the thread's countdown ran out (both make it a candidate), or its flight
// slot may hold a conflicting flight.
enum class Arrival { first, countdown, slot };

// The access is of `size` bytes at `addr`; `frame` is the before-hook's.
void deliverAccess(ThreadState_s& thread, veldspar_site* site, void* addr, uint64_t size, const void* base,
                   uintptr_t frame, Arrival arrival);

// Frame 0 of THREAD_GetBacktrace: the before-hook's return address.
inline uint64_t positionOf(uintptr_t frame) { return reinterpret_cast<const uintptr_t*>(frame)[1]; }

// Inside the callback gate: the tool's before-callback of the access of
// `size` bytes at `addr`, after the marks that a report it makes reads
// (symbolizer.h) and the count of deliveries; `frame` is the before-hook's.
void callToolBefore(ThreadState_s& thread, const veldspar_site* site, uint64_t addr, uint64_t size,
                    const Variable_s& variable, uintptr_t frame);

// The after-callback of the thread's pending access, which then ends.
void endPendingAccess(ThreadState_s& thread);

// Ends the thread's open flights and its pending access as their release
// and after-call would: the tool hears of the end (unless exit has stopped
// the callbacks) and the flight table forgets them. For a thread that leaves
// otherwise: at its exit or cancellation, by a jump out of a signal handler,
// or left behind by fork. `thread` need not be the calling thread's.
void endFlights(ThreadState_s& thread);

// The same at the calling thread's own exit, a release: its first accesses
// linger past it (orphan_flights.h).
void endFlightsAtExit(ThreadState_s& thread);

// The same without telling the tool, for a thread that cannot run a callback.
void dropFlights(ThreadState_s& thread);
