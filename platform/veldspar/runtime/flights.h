// Who is in flight at an address. Two kinds of delivered access stay visible
// to the other threads: open flights, kept until their thread's next release
// (own_flights.h), and a thread's pending access, between its before- and
// after-call (delivery.h). This file owns the table that counts them and
// answers every question of another thread about them.
//
// Flight publication and ending: a thread stores the flight in an entry of
// its flight block, publishes the entry's address, and only then counts the
// flight in its slots of the filter and of __veldspar_flights (read flights in the low half,
// write flights in the high half), ordered by the slot's read-modify-write;
// ending undoes the three in reverse. Of two threads that publish at one
// address at once, the later one's count sees the earlier, and its scan the
// earlier's entry. A slot collision only sends an access to the filter
// (g_filterSlots, counted alongside) and then the exact check.
//
// Each thread that opens flights owns one block of a fixed array; other
// threads scan the blocks without a lock. A block outlives its thread's use
// of it (it goes back to a free list and to the next new thread), so a scan
// never touches freed memory, and an entry read while it changes names a
// flight that was or is open, which costs recall at worst.
#pragma once

#include <atomic>
#include <cstdint>

#include "export.h"
#include "options.h"
#include "site.h"
#include "site_record.h"
#include "thread_state.h"
#include "veldspar.h"

// Exported: instrumented code looks at the slot itself before calling in.
extern "C" VELDSPAR_EXPORT std::atomic<uint32_t> __veldspar_flights[1u << VELDSPAR_FLIGHT_SLOT_BITS];

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the flight table is uint32_t[]");

// A slot's write flights are counted from this bit up.
const uint32_t kFlightWriteShift = 16;

inline std::atomic<uint32_t>& flightSlot(uint64_t addr) {
    return __veldspar_flights[VELDSPAR_FLIGHT_SLOT(addr)];
}

inline bool flightAt(uint64_t addr) { return flightSlot(addr).load(std::memory_order_relaxed) != 0; }

// The runtime's second look before the exact check: a table counted as the
// flight table is, by the next bits of the same hash, so that a slot hit on
// an address where no flight is also hits here only with the chance that
// one of the flights shares these bits (about flights / 16384). It is read
// only after a slot hit, so it costs the inline checks no cache.
const uint32_t kFilterSlotBits = 14;
extern std::atomic<uint32_t> g_filterSlots[1u << kFilterSlotBits];

inline uint32_t filterSlotIndex(uint64_t addr) {
    uint64_t hash = (addr & VELDSPAR_GRANULE_MASK) * VELDSPAR_FLIGHT_HASH;
    return static_cast<uint32_t>(hash >> (64 - VELDSPAR_FLIGHT_SLOT_BITS - kFilterSlotBits)) &
           ((1u << kFilterSlotBits) - 1);
}

inline std::atomic<uint32_t>& filterSlot(uint64_t addr) { return g_filterSlots[filterSlotIndex(addr)]; }

// Whether a flight of any kind may be at the address: false is exact (a
// flight published at this very moment aside), true may be a collision. Any
// kind, as the exact check behind it: a read that meets a read flight still
// looks for a pending write there.
inline bool flightMayBeAt(uint64_t addr) { return filterSlot(addr).load(std::memory_order_relaxed) != 0; }

struct FlightBlock_s;

// The same questions for the bytes [addr, addr + size), slot by slot of its
// granules (the filter's of each granule, the table's of those it tests): whether the flight table counts a
// flight there that the access would meet (a write meets either kind, a read write flights), whether the
// filter counts any, and whether the table counts any. Past
// kMaxProbedGranules (overlap.h) a scan of the other threads' blocks
// answers all three, at a cost bounded by the threads and --flights, not
// by the length.
bool slotsMayMeet(const FlightBlock_s* own, uint64_t addr, uint64_t size, bool write);
bool filterMayMeet(const FlightBlock_s* own, uint64_t addr, uint64_t size);
bool flightsNear(const FlightBlock_s* own, uint64_t addr, uint64_t size);

// One open flight, as its thread keeps it until it ends.
struct OpenFlight_s {
    veldspar_site* site;
    uint64_t addr;
    uint64_t size;  // bytes from addr
    const void* base;
    uint64_t sequence;   // order of opening, 0 for a free entry
    bool firstInThread;  // the site's first access in the thread
    bool pausable;       // worth a pause at the release that ends it (pauses.h)
    uint32_t ownHits;    // the thread's own later accesses hidden by it
    uint64_t position;   // frame 0 of its stack, as THREAD_GetBacktrace gives it
    RaceHolds_s holds;   // the races whose places it holds (races.h)
};

struct FlightBlock_s {
    // flightEntry (overlap.h) per open flight, 0 where none; the first
    // g_config.flights entries (one with --flights=0) are used.
    std::atomic<uint64_t> published[kMaxFlights];
    std::atomic<uint32_t> open;  // published entries, so that a scan skips an idle block
    // Per entry the stamp of a lingering flight, 0 while it is open
    // (lingering.h); stored before the release that lingers it.
    std::atomic<uint64_t> stamps[kMaxFlights];
    std::atomic<uint32_t> ownerTid;  // for the after-callback of a flight another thread ends
    // Per entry the sequence of the last flight there that the tool heard of
    // (markFlightTold).
    std::atomic<uint64_t> told[kMaxFlights];
    // Set when the thread released from a signal handler, where it cannot
    // end its flights: the others no longer meet them, nor touch their
    // addresses, until the thread ends them.
    std::atomic<bool> stale;
    // Written by the owner alone while the entry is unpublished; others
    // read a published entry and check that it stayed published.
    OpenFlight_s flights[kMaxFlights];
    // The owner's own index of its open flights by flight slot: entry + 1 of
    // one of them per slot (0: none), and per entry the next of its slot, so
    // that its look for its own flight at an address costs no scan.
    uint8_t slotHead[1u << VELDSPAR_FLIGHT_SLOT_BITS];
    uint8_t slotNext[kMaxFlights];
};

// A free block, or null when every block is taken (the thread then opens no
// flight); the block is returned by freeFlightBlock when the thread exits.
FlightBlock_s* takeFlightBlock();
void freeFlightBlock(FlightBlock_s* block);

// Stores the flight in the entry, with its stamp (lingering.h), then
// publishes it.
void publishFlight(FlightBlock_s& block, uint32_t index, const OpenFlight_s& flight, uint64_t stamp = 0);
void unpublishFlight(FlightBlock_s& block, uint32_t index);

// Where the access of `size` bytes at `addr` is delivered: at `addr` when a
// flight of another thread starts there, else at the start of the first
// flight it overlaps in conflict (one of the two a write) that it may meet,
// else at `addr`. The plug-in keeps one record per address, so a meeting is
// seen only at the flight's own.
uint64_t meetingAddress(const ThreadState_s& self, uint64_t addr, uint64_t size, bool write);

// What the other threads have in flight at exactly the address `at`, for
// the access of `size` bytes at `addr`; `stale` wins over the rest, since
// the plug-in may hold that flight's record there: a flight of a block
// marked stale, a lingering one that `self` has acquired past
// (lingering.h), or one whose bytes the access does not overlap.
// `met` gathers the distinct sites of the flights met, the first few.
enum class FlightKind { none, read, write, stale };
struct MetSites_s {
    static const uint32_t kMax = RaceHolds_s::kMax;
    const veldspar_site* sites[kMax];
    uint32_t count;
};
// With `toldOnly`, for an access that was not chosen, a flight the tool has
// not heard of yet is not met: its owner's delivery is still to come, and a
// meeting with it would take the place of their race (races.h) without a
// report and keep the owner's delivery, the only one that can report it,
// from the tool; the access comes again. A chosen one still meets it (of two
// chosen at once the later must see the earlier, above), also when it is
// delivered at the flight's address instead: that may be its only access.
FlightKind otherFlightsAt(const ThreadState_s& self, uint64_t at, uint64_t addr, uint64_t size,
                          MetSites_s& met, bool toldOnly = false);

// The flight in the entry is one the tool heard of: its before-callback is
// delivered or about to be, under the address's meeting lock.
inline void markFlightTold(FlightBlock_s& block, uint32_t index) {
    block.told[index].store(block.flights[index].sequence, std::memory_order_release);
}

// Whether an access of `site` and the flights met conflict: one is a write.
inline bool conflicts(FlightKind met, const veldspar_site* site) {
    return met == FlightKind::write || (met == FlightKind::read && isWrite(site));
}

// The same at the access's own address, for an atomic access of a thread
// whose epoch is `epoch`, listing in `seen` each flight met (stale when
// there are more than it holds, or when one is an atomic's, which the
// plug-in may hold the record of).
FlightKind otherFlightsSeenAt(const ThreadState_s& self, uint64_t addr, uint64_t size, uint64_t epoch,
                              MetSites_s& met, SeenFlights_s& seen);

// Ends each other thread's flight lingering at `addr` that `self` has
// acquired past (lingering.h): calls tell(self, owner's tid, flight) for it,
// then marks it ended for its owner to unpublish.
void endOrderedFlightsAt(ThreadState_s& self, uint64_t addr,
                         void (*tell)(ThreadState_s& self, uint32_t tid, const OpenFlight_s& flight));

// In a fork child: a flight another thread claimed and never ended goes
// back to lingering, for the child to end as its owner's.
void unclaimFlights();

// The thread's pending access, from its before-callback to its end: the
// others find it by pendingElsewhereAt, counted by slot so that most of
// their looks take no lock.
// `at` is where it is delivered, the access is of `size` bytes at `addr`.
void beginPending(ThreadState_s& thread, const veldspar_site* site, uint64_t at, uint64_t addr, uint64_t size,
                  const Variable_s* variable, uint64_t position);
void endPending(ThreadState_s& thread);

// Meeting at an address: a delivery that counts toward --reports-per-race
// looks at who is in flight at its address, takes its places in their races
// and makes its pending access visible (its open flight is already) while it
// holds the address's meeting lock, and calls the tool after: of two at one
// address the later sees the earlier and holds the place of their race,
// whichever the tool hears of first and whichever of the two then reports.
// Every other sampled delivery makes its pending access visible under it too,
// and an atomic's meeting calls the tool under it (atomics.h). Taken only
// inside the callback gate, which fork and exit drain first, so neither
// needs them (locks.h).
void lockMeetingsAt(uint64_t addr);
void unlockMeetingsAt(uint64_t addr);

// The deliveries that have taken their places under the meeting lock of
// `addr` and not yet had their before-callback return. One that begins
// (under the lock) while none else is under way is seen by every later
// look and sees every record the tool holds there, so its report, if any, is
// made and counted by the time its callback returns; with another under
// way, that one may still report against it without having seen it.
// Whether none else was under way.
bool beginMeetingAt(uint64_t addr);
void endMeetingAt(uint64_t addr);

// Whether another thread has its pending access at this address, published
// or not: the tool may hold a record of it. Their sites join `sites`.
bool pendingElsewhereAt(const ThreadState_s& self, uint64_t addr, MetSites_s& sites);

// Whether another thread's pending access delivered at `at` leaves the
// bytes of the access of `size` at `addr` alone: the plug-in may hold its
// record there, and the two would not race.
bool pendingApartAt(const ThreadState_s& self, uint64_t at, uint64_t addr, uint64_t size);

// Another thread's open flight or pending access at `addr` whose frame 0 is
// `position`: its site and a copy of its variable. Called by a report, inside
// a callback: such an access ends through a callback, which waits for the
// tool's lock that the reporter holds, so what it names stays put meanwhile.
bool metFlightAt(const ThreadState_s& self, uint64_t addr, uint64_t position, const veldspar_site*& site,
                 Variable_s& variable);
