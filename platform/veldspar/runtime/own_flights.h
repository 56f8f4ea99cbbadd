// A thread's open flights: delivered accesses whose after-callback waits for
// the thread's next release point, since until then no other thread's access
// can be ordered after them. Only the thread itself opens and ends them
// (or, for a thread that is gone, the one that forgets it), always with
// inRuntime set; they are published in its flight block (flights.h).
#pragma once

#include <cstdint>

#include "flights.h"
#include "thread_state.h"

// The entry of the thread's open flight at exactly this address, or -1: its
// own later access there must not meet it in the tool. No scan: the block
// indexes its flights by slot.
int ownFlightAt(const ThreadState_s& thread, uint64_t addr);

// The same, else the entry of one the access's bytes overlap (by a scan of
// the thread's flights): an access inside its own transfer in flight (a
// vector it cleared) is its own hit on that flight.
int ownFlightOverlapping(const ThreadState_s& thread, uint64_t addr, uint64_t size);

// Whether the thread's own open flight `own` at the access's address keeps this access
// from being delivered: any but a write after a read flight, which takes
// the read's place, and but one past the flight's last own hit
// (kMaxOwnHits), which ends it: a flight the thread itself keeps hitting is
// on its own hot data, and each hit is a call into the runtime. A lingering
// flight hides nothing: the thread's access there ends it and goes on as
// if it were not there, since it may meet another thread's flight that the
// lingering one's release ordered before it.
bool ownFlightHides(ThreadState_s& thread, const veldspar_site* site, int own);

// Whether every flight the table counts in the slots of the access's
// granules that it would meet is the thread's own: a slot hit beside its own
// flight in one granule (the next element of its own array) meets nothing.
bool onlyOwnFlightsNear(const ThreadState_s& thread, uint64_t addr, uint64_t size, bool write);
bool ownFlightLingers(const ThreadState_s& thread, int own);

// The after-callback of a flight of thread `tid`, which may be another
// thread's lingering flight that `thread` ends (lingering.h).
void tellFlightEnd(ThreadState_s& thread, uint32_t tid, const OpenFlight_s& flight);

// Ends one open flight (for a write of the thread's own after a read flight
// at its address, which then takes the read's place, or one worn out by
// own hits).
void endFlight(ThreadState_s& thread, uint32_t index);

// Ends one flight if all --flights are open, so that the next openFlight
// finds a free entry: the oldest sampled one; for a site's first access in
// the thread, else the oldest lingering one, else the oldest. A sampled
// access with no sampled flight to end finds none (and is delivered without
// a flight). Outside the callback gate.
void makeRoomForFlight(ThreadState_s& thread, bool firstInThread);

// Publishes a chosen access as an open flight, in a free entry: its index,
// or -1 when the thread has no flight block.
int openFlight(ThreadState_s& thread, veldspar_site* site, uint64_t addr, uint64_t size, const void* base,
               uint64_t position, bool firstInThread, bool pausable);

// Publishes an atomic's flight born lingering (atomics.h), claimed by the
// thread until it stores the flight's stamp: its index, or -1.
int openClaimedFlight(ThreadState_s& thread, veldspar_site* site, uint64_t addr, uint64_t size,
                      const void* base, uint64_t position);

// Whether one of the open flights is worth a pause at the release that ends
// them (pauses.h).
bool anyPausableFlight(const ThreadState_s& thread);

// At a release point: ends the open flights that do not linger (oldest
// first) and stamps the others lingering (lingering.h); first ends the
// lingering flights that every other thread has acquired past.
void releaseOpenFlights(ThreadState_s& thread);

// At thread exit, a release too: lingers the flights as releaseOpenFlights
// does and hands the block over as an orphan (orphan_flights.h); false when
// it did not, and the flights left are to be ended.
bool lingerPastExit(ThreadState_s& thread);

// Delivers the after-callbacks of all flights, lingering ones included,
// oldest first, and unpublishes them.
void endOpenFlights(ThreadState_s& thread);

// The same without the after-callbacks: one flight, or all of them for a
// thread that cannot run a callback (whose held races keep their places:
// it may have been stopped inside races.cpp).
void dropFlight(ThreadState_s& thread, uint32_t index);
void dropOpenFlights(ThreadState_s& thread);

// Whether a signal handler's release made the open flights stale (flights.h).
bool flightsStale(const ThreadState_s& thread);
void markFlightsStale(ThreadState_s& thread);
