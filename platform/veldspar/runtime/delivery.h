// Delivering one access to the tool: the hooks' slow paths.
#ifndef VELDSPAR_DELIVERY_H
#define VELDSPAR_DELIVERY_H

#include "flights.h"
#include "thread_state.h"

// Why an access reached the runtime: the site's first access in the thread,
// the thread's countdown ran out (both make it a candidate), or its flight
// slot may hold a conflicting flight.
enum class Arrival { first, countdown, slot };

// `frame` is the before-hook's.
void deliverBefore(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base,
                   uintptr_t frame, Arrival arrival);

void deliverAfter(ThreadState_s& thread, veldspar_site* site, void* addr);

// The after-callback of an open flight; called with inCallback set.
void deliverFlightEnd(ThreadState_s& thread, const OpenFlight_s& flight);

#endif
