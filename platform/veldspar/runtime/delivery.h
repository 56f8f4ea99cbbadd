// Delivering one access to the tool: the hooks' slow paths.
#pragma once

#include "flights.h"
#include "thread_state.h"

// Why an access reached the runtime: the site's first access in the thread,
// the thread's countdown ran out (both make it a candidate), or its flight
// slot may hold a conflicting flight.
enum class Arrival { first, countdown, slot };

// `frame` is the before-hook's.
void deliverBefore(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base, uintptr_t frame,
                   Arrival arrival);

void deliverAfter(ThreadState_s& thread, void* addr);

// Ends the thread's delivered accesses as their after-calls would: the tool
// hears of the end (unless exit has stopped the callbacks) and the flight
// table forgets them. For a thread that leaves otherwise: at its exit or
// cancellation, by a jump out of a signal handler, or left behind by fork.
// `thread` need not be the calling thread's.
void endFlights(ThreadState_s& thread);

// The same without telling the tool, for a thread that cannot run a callback.
void dropFlights(ThreadState_s& thread);

// Set by the runtime's constructor; until then, as while the dynamic linker
// runs IFUNC resolvers, the hooks deliver nothing and touch no libc state.
bool runtimeStarted();

// Called when the program starts its first thread: from then on, exit stops
// the callbacks before any library is destroyed.
void stopDeliveryBeforeLibrariesUnload();

// Whether exit has stopped the callbacks.
bool deliveryStopping();

// A copy of the variable an open flight's callbacks name.
Variable_s variableOf(const OpenFlight_s& flight);

// The after-callback of an open flight; called with inCallback set.
void deliverFlightEnd(ThreadState_s& thread, const OpenFlight_s& flight);
