// Addresses with a chosen access in flight, so that another thread's access
// there is delivered too. A slot counts the flights of the addresses hashed to
// it: a collision only sends an access to the exact check of
// publishedFlightAt.
#ifndef VELDSPAR_FLIGHTS_H
#define VELDSPAR_FLIGHTS_H

#include <atomic>
#include <cstdint>

#include "export.h"
#include "site.h"

// Exported: instrumented code looks at the slot itself before calling in.
extern "C" VELDSPAR_EXPORT std::atomic<uint32_t> __veldspar_flights[1u << VELDSPAR_FLIGHT_SLOT_BITS];

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the flight table is uint32_t[]");

inline std::atomic<uint32_t>& flightSlot(uint64_t addr) { return __veldspar_flights[VELDSPAR_FLIGHT_SLOT(addr)]; }

inline bool flightAt(uint64_t addr) { return flightSlot(addr).load(std::memory_order_relaxed) != 0; }

// The flights counted in the slot before, the caller's published first: of
// two threads beginning at once, the later sees the earlier's flight.
inline uint32_t beginFlight(uint64_t addr) { return flightSlot(addr).fetch_add(1, std::memory_order_acq_rel); }

inline void endFlight(uint64_t addr) { flightSlot(addr).fetch_sub(1, std::memory_order_relaxed); }

// What the other threads have in the flight table at exactly this address,
// since a slot also counts the addresses hashed to it; `metSite` is the site
// of the flight met, a write's when there is one.
enum class FlightKind { none, read, write };
struct ThreadState_s;
FlightKind publishedFlightAt(uint64_t addr, const ThreadState_s* self, const veldspar_site*& metSite);

#endif
