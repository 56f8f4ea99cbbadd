#include "own_flights.h"

#include <sched.h>

#include <algorithm>
#include <limits>

#include "callback_gate.h"
#include "config.h"
#include "flights.h"
#include "invariants.h"
#include "lingering.h"
#include "orphan_flights.h"
#include "overlap.h"
#include "races.h"
#include "registration.h"
#include "site_record.h"
#include "symbolizer.h"
#include "variables.h"

namespace {

const uint32_t kMaxOwnHits = 1000;

bool isLingering(const FlightBlock_s& block, uint32_t index) {
    return block.stamps[index].load(std::memory_order_relaxed) != 0;
}

// The entry to reuse when every one is taken, or `entries` for none: the
// oldest open flight that is not a site's first access in the thread; for a
// first access, else the oldest lingering flight, else the oldest. A sampled
// access never takes the place of a first access, which is what a thread
// that touches a site once leaves (a chunk's ends, a write to a shared
// local): the sampled one is delivered without a flight instead.
uint32_t entryToEnd(const FlightBlock_s& block, uint32_t entries, bool forFirstAccess) {
    uint32_t oldest = entries;
    uint32_t oldestSampled = entries;
    uint32_t oldestLingering = entries;
    auto older = [&block, entries](uint32_t i, uint32_t than) {
        return than == entries || block.flights[i].sequence < block.flights[than].sequence;
    };
    for (uint32_t i = 0; i < entries; ++i) {
        if (older(i, oldest)) oldest = i;
        if (isLingering(block, i)) {
            if (older(i, oldestLingering)) oldestLingering = i;
        } else if (!block.flights[i].firstInThread && older(i, oldestSampled)) {
            oldestSampled = i;
        }
    }
    if (oldestSampled != entries || !forFirstAccess) return oldestSampled;
    return oldestLingering != entries ? oldestLingering : oldest;
}

// The thread's flights in order of opening.
uint32_t flightsInOrder(const FlightBlock_s& block, uint32_t order[kMaxFlights]) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < g_config.flights; ++i)
        if (block.flights[i].sequence != 0) order[count++] = i;
    std::sort(order, order + count, [&block](uint32_t a, uint32_t b) {
        return block.flights[a].sequence < block.flights[b].sequence;
    });
    return count;
}

// Which flights stay published past the release: a site's first access in
// the thread, the one access of each site that a thread touching it once
// makes (a chunk's ends, a single write to a shared local), of the main
// program's code.
bool lingers(const OpenFlight_s& flight) { return flight.firstInThread && siteStaysMapped(flight.site); }

// Ends the lingering flights that no other thread can meet any more: those
// stamped at or below `least`, every other thread's epoch.
void endPassedFlights(ThreadState_s& thread, uint64_t least) {
    FlightBlock_s& block = *thread.flightBlock;
    for (uint32_t i = 0; i < g_config.flights; ++i) {
        uint64_t stamp = block.stamps[i].load(std::memory_order_relaxed);
        if (block.flights[i].sequence != 0 && stamp != 0 && (stamp <= least || stamp >= kClaimedStamp))
            endFlight(thread, i);
    }
}

void indexFlight(FlightBlock_s& block, uint32_t index) {
    uint8_t& head = block.slotHead[VELDSPAR_FLIGHT_SLOT(block.flights[index].addr)];
    block.slotNext[index] = head;
    head = static_cast<uint8_t>(index + 1);
}

// A jump out of a signal handler may end a flight published but not yet
// indexed.
void unindexFlight(FlightBlock_s& block, uint32_t index) {
    uint8_t* link = &block.slotHead[VELDSPAR_FLIGHT_SLOT(block.flights[index].addr)];
    while (*link != 0 && *link != index + 1) link = &block.slotNext[*link - 1];
    if (*link != 0) *link = block.slotNext[index];
}

// Ends the lingering flight `index` for its owner: claims it and tells the
// tool, unless another thread claimed it first (lingering.h).
void tellLingeringEnd(ThreadState_s& thread, uint32_t index) {
    std::atomic<uint64_t>& stamp = thread.flightBlock->stamps[index];
    if (!claimStamp(stamp, stamp.load(std::memory_order_acquire))) return;
    tellFlightEnd(thread, thread.tid, thread.flightBlock->flights[index]);
    stamp.store(kEndedStamp, std::memory_order_release);
}

}  // namespace

bool anyPausableFlight(const ThreadState_s& thread) {
    const FlightBlock_s& block = *thread.flightBlock;
    for (uint32_t i = 0; i < g_config.flights; ++i)
        if (block.flights[i].sequence != 0 && block.flights[i].pausable && !isLingering(block, i))
            return true;
    return false;
}

void tellFlightEnd(ThreadState_s& thread, uint32_t tid, const OpenFlight_s& flight) {
    MemoryAccessCallback after = afterCallback(isWrite(flight.site));
    if (after == nullptr) return;
    insideCallbackGate(thread, [&] {
        after(tid, flight.addr, static_cast<uint32_t>(flight.size),
              variableAt(thread, flight.site, flight.addr, flight.base), builtRecord(flight.site).location);
    });
}

void endFlight(ThreadState_s& thread, uint32_t index) {
    OpenFlight_s& flight = thread.flightBlock->flights[index];
    if (isLingering(*thread.flightBlock, index))
        tellLingeringEnd(thread, index);
    else
        tellFlightEnd(thread, thread.tid, flight);
    meetingEnded(flight.holds);
    dropFlight(thread, index);
}

void dropFlight(ThreadState_s& thread, uint32_t index) {
    FlightBlock_s& block = *thread.flightBlock;
    OpenFlight_s& flight = block.flights[index];
    unindexFlight(block, index);
    if (isLingering(block, index)) {
        // A thread that claimed it may still be telling the tool.
        while (block.stamps[index].load(std::memory_order_acquire) == kClaimedStamp) sched_yield();
        VELDSPAR_INVARIANT(block.stamps[index].load(std::memory_order_acquire) != kClaimedStamp,
                           "the owner unpublishes a claimed flight only after the ended stamp");
        VELDSPAR_INVARIANT(thread.lingeringFlights != 0, "a lingering flight is counted as one");
        --thread.lingeringFlights;
    } else {
        VELDSPAR_INVARIANT(thread.openFlights != 0, "an open flight is counted as one");
        --thread.openFlights;
    }
    unpublishFlight(block, index);
    flight.sequence = 0;
}

int ownFlightAt(const ThreadState_s& thread, uint64_t addr) {
    if (thread.openFlights == 0 && thread.lingeringFlights == 0) return -1;
    const FlightBlock_s& block = *thread.flightBlock;
    for (uint32_t entry = block.slotHead[VELDSPAR_FLIGHT_SLOT(addr)]; entry != 0;
         entry = block.slotNext[entry - 1])
        if (block.flights[entry - 1].addr == addr) return static_cast<int>(entry - 1);
    return -1;
}

int ownFlightOverlapping(const ThreadState_s& thread, uint64_t addr, uint64_t size) {
    int exact = ownFlightAt(thread, addr);
    if (exact >= 0 || (thread.openFlights == 0 && thread.lingeringFlights == 0)) return exact;
    const FlightBlock_s& block = *thread.flightBlock;
    for (uint32_t i = 0; i < g_config.flights; ++i)
        if (block.flights[i].sequence != 0 &&
            rangesOverlap(block.flights[i].addr, block.flights[i].size, addr, size))
            return static_cast<int>(i);
    return -1;
}

bool onlyOwnFlightsNear(const ThreadState_s& thread, uint64_t addr, uint64_t size, bool write) {
    if (thread.openFlights == 0 && thread.lingeringFlights == 0) return false;
    if (granuleCount(addr, size) > kMaxProbedGranules) return false;
    const FlightBlock_s& block = *thread.flightBlock;
    // A read meets only write flights, the slots' high half.
    uint32_t mask = write ? ~0u : ~0u << kFlightWriteShift;
    for (uint64_t probe = 0, probes = probeCount(addr, size); probe < probes; ++probe) {
        uint64_t g = probedGranule(addr, probe);
        // The thread's flights that start in this granule or the next are
        // counted here, and found in those granules' chains; others it may
        // have counted here are left out, which only makes the answer no.
        uint32_t own = 0;
        for (uint64_t start = g; start <= g + 1; ++start)
            for (uint32_t entry = block.slotHead[VELDSPAR_FLIGHT_SLOT(start << VELDSPAR_GRANULE_SHIFT)];
                 entry != 0; entry = block.slotNext[entry - 1])
                if (granuleOf(block.flights[entry - 1].addr) == start)
                    own += isWrite(block.flights[entry - 1].site) ? 1u << kFlightWriteShift : 1u;
        uint32_t slot = VELDSPAR_FLIGHT_SLOT(g << VELDSPAR_GRANULE_SHIFT);
        if (((__veldspar_flights[slot].load(std::memory_order_relaxed) - own) & mask) != 0) return false;
    }
    return true;
}

bool ownFlightLingers(const ThreadState_s& thread, int own) { return isLingering(*thread.flightBlock, own); }

bool ownFlightHides(ThreadState_s& thread, const veldspar_site* site, int own) {
    if (own < 0 || ownFlightLingers(thread, own)) return false;
    OpenFlight_s& flight = thread.flightBlock->flights[own];
    return !(isWrite(site) && !isWrite(flight.site)) && ++flight.ownHits <= kMaxOwnHits;
}

void makeRoomForFlight(ThreadState_s& thread, bool firstInThread) {
    if (thread.flightBlock == nullptr || thread.openFlights + thread.lingeringFlights < g_config.flights)
        return;
    uint32_t index = entryToEnd(*thread.flightBlock, g_config.flights, firstInThread);
    if (index != g_config.flights) endFlight(thread, index);
}

namespace {

int publishInFreeEntry(ThreadState_s& thread, const OpenFlight_s& flight, uint64_t stamp) {
    if (thread.flightBlock == nullptr) return -1;
    FlightBlock_s& block = *thread.flightBlock;
    uint32_t index = 0;
    while (index < g_config.flights && block.flights[index].sequence != 0) ++index;
    if (index == g_config.flights) return -1;
    publishFlight(block, index, flight, stamp);
    indexFlight(block, index);
    return static_cast<int>(index);
}

}  // namespace

int openFlight(ThreadState_s& thread, veldspar_site* site, uint64_t addr, uint64_t size, const void* base,
               uint64_t position, bool firstInThread, bool pausable) {
    int index = publishInFreeEntry(
        thread,
        {site, addr, size, base, thread.flightSequence + 1, firstInThread, pausable, 0, position, {{}, 0}},
        0);
    if (index >= 0) {
        ++thread.flightSequence;
        ++thread.openFlights;
    }
    return index;
}

int openClaimedFlight(ThreadState_s& thread, veldspar_site* site, uint64_t addr, uint64_t size,
                      const void* base, uint64_t position) {
    int index = publishInFreeEntry(
        thread, {site, addr, size, base, thread.flightSequence + 1, true, false, 0, position, {{}, 0}},
        kClaimedStamp);
    if (index >= 0) {
        ++thread.flightSequence;
        ++thread.lingeringFlights;
    }
    return index;
}

void releaseOpenFlights(ThreadState_s& thread) {
    FlightBlock_s& block = *thread.flightBlock;
    // A thread that met one of them may still be loading the symbolizer.
    waitForAwaitedDeliveries();
    sweepOrphanFlights(thread, false);
    uint32_t order[kMaxFlights];
    uint32_t count = flightsInOrder(block, order);
    bool anyLingers = thread.lingeringFlights != 0;
    for (uint32_t i = 0; i < count && !anyLingers; ++i) anyLingers = lingers(block.flights[order[i]]);
    // A thread alone has no one to linger for: the stamp would be past every
    // other thread's epoch.
    uint64_t least = anyLingers ? leastOtherEpoch(thread) : 0;
    bool someoneMayMeet = least != std::numeric_limits<uint64_t>::max();
    if (thread.lingeringFlights != 0) endPassedFlights(thread, least);
    uint64_t stamp = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = order[i];
        if (block.flights[index].sequence == 0 || isLingering(block, index)) continue;
        if (!someoneMayMeet || !lingers(block.flights[index])) {
            endFlight(thread, index);
            continue;
        }
        if (stamp == 0) stamp = stampRelease();
        block.stamps[index].store(stamp, std::memory_order_release);
        --thread.openFlights;
        ++thread.lingeringFlights;
    }
}

bool lingerPastExit(ThreadState_s& thread) {
    if (thread.flightBlock == nullptr || flightsStale(thread) ||
        thread.openFlights + thread.lingeringFlights == 0)
        return false;
    releaseOpenFlights(thread);
    return adoptOrphanFlights(thread);
}

void endOpenFlights(ThreadState_s& thread) {
    if (thread.openFlights != 0 || thread.lingeringFlights != 0) {
        waitForAwaitedDeliveries();
        FlightBlock_s& block = *thread.flightBlock;
        uint32_t order[kMaxFlights];
        uint32_t count = flightsInOrder(block, order);
        for (uint32_t i = 0; i < count; ++i) endFlight(thread, order[i]);
    }
    if (thread.flightBlock != nullptr) thread.flightBlock->stale.store(false, std::memory_order_release);
}

void dropOpenFlights(ThreadState_s& thread) {
    if (thread.flightBlock == nullptr) return;
    for (uint32_t i = 0; i < g_config.flights; ++i)
        if (thread.flightBlock->flights[i].sequence != 0) dropFlight(thread, i);
    thread.flightBlock->stale.store(false, std::memory_order_release);
}

bool flightsStale(const ThreadState_s& thread) {
    return thread.flightBlock != nullptr && thread.flightBlock->stale.load(std::memory_order_relaxed);
}

void markFlightsStale(ThreadState_s& thread) {
    thread.flightBlock->stale.store(true, std::memory_order_seq_cst);
}
