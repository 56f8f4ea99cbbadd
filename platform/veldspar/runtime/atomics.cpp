#include "atomics.h"

#include "callback_gate.h"
#include "flights.h"
#include "lingering.h"
#include "own_flights.h"
#include "races.h"
#include "registration.h"
#include "site_record.h"
#include "symbolizer.h"
#include "variables.h"

namespace {

bool conflicts(FlightKind met, const veldspar_site* site) {
    return met == FlightKind::write || (met == FlightKind::read && isWrite(site));
}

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
    const SiteRecord_s& record = builtRecord(site);
    const Variable_s& variable = variableAt(thread, site, watch.addr, watch.base);
    thread.deliveringSite = site;
    thread.deliveringAddr = watch.addr;
    thread.deliveringVariable = &variable;
    __atomic_store_n(&thread.delivered, thread.delivered + 1, __ATOMIC_RELAXED);
    MemoryAccessCallback before = beforeCallback(isWrite(site));
    if (before != nullptr) {
        thread.accessFrame = frame;
        before(thread.tid, watch.addr, site->size, variable, record.location);
        thread.accessFrame = 0;
    }
    MemoryAccessCallback after = afterCallback(isWrite(site));
    if (after != nullptr) after(thread.tid, watch.addr, site->size, variable, record.location);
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

}  // namespace

bool atomicMayMeet(const ThreadState_s& thread, uint64_t addr) {
    return thread.pendingSite == nullptr && ownFlightAt(thread, addr) < 0 && flightMayBeAt(addr);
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
