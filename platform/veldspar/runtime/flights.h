// Addresses with a chosen access in flight, so that another thread's access
// there is delivered too. A slot counts the flights of the addresses hashed to
// it: a collision only delivers an access more.
#ifndef VELDSPAR_FLIGHTS_H
#define VELDSPAR_FLIGHTS_H

#include <atomic>
#include <cstdint>

const unsigned kFlightSlotBits = 12;

extern std::atomic<uint32_t> g_flights[1u << kFlightSlotBits];

inline std::atomic<uint32_t>& flightSlot(uint64_t addr) {
    return g_flights[(addr * 0x9e3779b97f4a7c15ull) >> (64 - kFlightSlotBits)];
}

inline bool flightAt(uint64_t addr) { return flightSlot(addr).load(std::memory_order_relaxed) != 0; }

inline void beginFlight(uint64_t addr) { flightSlot(addr).fetch_add(1, std::memory_order_relaxed); }

inline void endFlight(uint64_t addr) { flightSlot(addr).fetch_sub(1, std::memory_order_relaxed); }

#endif
