#include "atomics.h"

#include <limits>

#include "callback_gate.h"
#include "config.h"
#include "delivery.h"
#include "flights.h"
#include "lingering.h"
#include "own_flights.h"
#include "races.h"
#include "registration.h"
#include "site_record.h"
#include "symbolizer.h"
#include "variables.h"

namespace {

bool sawBefore(const SeenFlights_s& before, const SeenFlight_s& flight) {
    for (uint32_t i = 0; i < before.count; ++i)
        if (before.flights[i].block == flight.block && before.flights[i].index == flight.index &&
            before.flights[i].sequence == flight.sequence)
            return true;
    return false;
}

bool sawAllBefore(const SeenFlights_s& before, const SeenFlights_s& now) {
    for (uint32_t i = 0; i < now.count; ++i)
        if (!sawBefore(before, now.flights[i])) return false;
    return true;
}

// Both callbacks at once: the tool may keep the atomic's record between
// them, which no other delivery must meet.
void tellTool(ThreadState_s& thread, const AtomicWatch_s& watch, uintptr_t frame) {
    veldspar_site* site = watch.site;
    const Variable_s& variable = variableAt(thread, site, watch.addr, watch.base);
    callToolBefore(thread, site, watch.addr, site->size, variable, frame);
    MemoryAccessCallback after = afterCallback(isWrite(site));
    if (after != nullptr) after(thread.tid, watch.addr, site->size, variable, builtRecord(site).location);
}

// Under the address's meeting lock.
void meetAgain(ThreadState_s& thread, const AtomicWatch_s& watch, uint64_t epoch, uintptr_t frame) {
    MetSites_s met;
    met.count = 0;
    SeenFlights_s now;
    if (!conflicts(otherFlightsSeenAt(thread, watch.addr, watch.site->size, epoch, met, now), watch.site) ||
        !sawAllBefore(watch.flights, now))
        return;
    MetSites_s pending;
    pending.count = 0;
    if (pendingElsewhereAt(thread, watch.addr, pending)) return;
    RaceHolds_s holds;
    if (!meetingWanted(met, watch.site, holds)) return;
    tellTool(thread, watch, frame);
    meetingEnded(holds);
}

bool seenByThread(const veldspar_site* site, const ThreadState_s& thread) {
    return (__atomic_load_n(&site->seen_by, __ATOMIC_RELAXED) & thread.siteBit) != 0;
}

// Whether the look under the meeting lock finds no other thread's flight
// or pending access at the address, whose record the tool may hold.
bool aloneAt(const ThreadState_s& thread, uint64_t addr, uint64_t size) {
    MetSites_s met;
    met.count = 0;
    return otherFlightsAt(thread, addr, addr, size, met) == FlightKind::none &&
           !pendingElsewhereAt(thread, addr, met);
}

// The site's first access in the thread, where no one else has anything
// in flight: its flight, born lingering, stamped before the atomic.
bool openAtomicFlight(ThreadState_s& thread, veldspar_site* site, uint64_t addr, const void* base,
                      uintptr_t frame) {
    if (g_config.flights == 0 || thread.flightBlock == nullptr || thread.pendingSite != nullptr ||
        !siteStaysMapped(site) || ownFlightOverlapping(thread, addr, site->size) >= 0 ||
        (beforeCallback(isWrite(site)) == nullptr && afterCallback(isWrite(site)) == nullptr) ||
        leastOtherEpoch(thread) == std::numeric_limits<uint64_t>::max())
        return false;
    siteRecord(site, offsetIn(addr, base));
    makeRoomForFlight(thread, true);
    int index = openClaimedFlight(thread, site, addr, site->size, base, positionOf(frame));
    if (index < 0) return false;
    // The tool holds the records of lingering flights: those the atomic is
    // ordered after end here, or they would keep it from the tool.
    if (flightAt(addr)) endOrderedFlightsAt(thread, addr, tellFlightEnd);
    std::atomic<uint64_t>& stamp = thread.flightBlock->stamps[index];
    bool told = false;
    insideCallbackGate(thread, [&] {
        lockMeetingsAt(addr);
        told = aloneAt(thread, addr, site->size);
        if (told) {
            markFlightTold(*thread.flightBlock, static_cast<uint32_t>(index));
            callToolBefore(thread, site, addr, site->size, variableAt(thread, site, addr, base), frame);
        }
        unlockMeetingsAt(addr);
    });
    if (!told) {
        stamp.store(kEndedStamp, std::memory_order_release);
        dropFlight(thread, static_cast<uint32_t>(index));
        return false;
    }
    stamp.store(stampRelease(), std::memory_order_release);
    return true;
}

}  // namespace

bool atomicMayMeet(const ThreadState_s& thread, const veldspar_site* site, uint64_t addr) {
    if (thread.pendingSite != nullptr) return false;
    return !seenByThread(site, thread) || ownFlightAt(thread, addr) >= 0 || flightMayBeAt(addr);
}

void arriveAtomic(ThreadState_s& thread, veldspar_site* site, uint64_t addr, const void* base,
                  uintptr_t frame) {
    if (!seenByThread(site, thread)) {
        __atomic_fetch_or(&site->seen_by, thread.siteBit, __ATOMIC_RELAXED);
        if (openAtomicFlight(thread, site, addr, base, frame)) return;
    }
    // The thread's own flight there hides the access; an atomic's ends at
    // the thread's next atomic there, so that a loop of atomics stops
    // calling in after its first.
    int own = ownFlightAt(thread, addr);
    if (own >= 0) {
        if (ownFlightLingers(thread, own) && isAtomic(thread.flightBlock->flights[own].site))
            endFlight(thread, static_cast<uint32_t>(own));
        return;
    }
    if (flightMayBeAt(addr)) watchAtomic(thread, site, addr, base);
}

void watchAtomic(ThreadState_s& thread, veldspar_site* site, uint64_t addr, const void* base) {
    AtomicWatch_s& watch = thread.atomicWatch;
    MetSites_s met;
    met.count = 0;
    if (!conflicts(otherFlightsSeenAt(thread, addr, site->size, threadEpoch(thread), met, watch.flights),
                   site))
        return;
    // Loaded now, while the flight met is still open: the after-call may not
    // load it (inside the gate), and the flight's thread waits for it.
    loadSymbolizerBeforeReport(thread, true);
    siteRecord(site, offsetIn(addr, base));
    watch.site = site;
    watch.addr = addr;
    watch.base = base;
    __atomic_store_n(&thread.pendingSite, site, __ATOMIC_RELAXED);
}

void meetAtomic(ThreadState_s& thread, uintptr_t frame) {
    // An atomic that may acquire may have read a release that lingered a
    // flight: the epoch read after it is at least that flight's stamp. One
    // that cannot acquire orders nothing after it: the thread's record holds.
    uint64_t epoch = mayAcquire(thread.atomicWatch.site) ? __veldspar_epoch.load(std::memory_order_acquire)
                                                         : threadEpoch(thread);
    const AtomicWatch_s& watch = thread.atomicWatch;
    insideCallbackGate(thread, [&] {
        lockMeetingsAt(watch.addr);
        meetAgain(thread, watch, epoch, frame);
        unlockMeetingsAt(watch.addr);
    });
    endAtomicWatch(thread);
    endAwaitedDelivery(thread);
}

void endAtomicWatch(ThreadState_s& thread) {
    const veldspar_site* site = thread.pendingSite;
    if (site != nullptr && isAtomic(site)) __atomic_store_n(&thread.pendingSite, nullptr, __ATOMIC_RELAXED);
}
