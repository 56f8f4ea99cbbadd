// A delivery runs its phases in this order, one function each:
//   choose   the thread's own flight at the address, the sampling draw, the
//            site's record and its backoff: whether the access is chosen;
//   open     a chosen access's open flight, or its published pending access
//            (with --flights=0); the other threads' lingering flights it is
//            ordered after end;
//   aim      the address the meeting is delivered at: the access's own, or
//            the start of another thread's flight its bytes overlap;
//   meet     the other threads' flights and pending accesses at the address,
//            and the places the meeting holds in their races;
//   deliver  the symbolizer ahead of a report, then, inside the callback
//            gate, meet's look again under the address's meeting lock
//            (meetsAgain), the variable, the pending access and the tool's
//            before-callback;
//   hold     the pause of a chosen access.
// choose, meet and deliver may end the delivery, and return false; open and
// aim never do. At the one exit, whatever the earlier phases took is given
// back unless the tool heard of the access.
#include "delivery.h"

#include <atomic>

#include "atomics.h"
#include "callback_gate.h"
#include "config.h"
#include "flights.h"
#include "invariants.h"
#include "own_flights.h"
#include "pauses.h"
#include "races.h"
#include "registration.h"
#include "sampling.h"
#include "site_record.h"
#include "symbolizer.h"
#include "threads.h"
#include "variables.h"

namespace {

struct Delivery_s {
    veldspar_site* site;
    uint64_t address;
    uint64_t size;    // bytes from address
    uint64_t meetAt;  // where the tool hears of it (aim)
    const void* base;
    uintptr_t frame;  // the before-hook's
    Arrival arrival;
    bool first;        // a site's first access in the thread, chosen when a candidate
    bool upgrade;      // a write that takes its own read flight's place
    bool sampled;      // not every access is delivered
    bool programData;  // outside inline library code (and, with --flights=0, off the thread's own stack)
    bool holdable;     // a write to program data
    bool chosen;
    bool aimed;  // chosen, then delivered at another thread's flight (aim)
    SiteRecord_s* record;
    int opened;      // its open flight's entry, or -1
    bool published;  // its pending access is published in entry 0
    FlightKind met;
    MetSites_s metSites;
    bool conflict;  // with a flight met, one of them a write
    RaceHolds_s holds;
    bool alone;  // no other meeting under way at its look (flights.h)
};

bool onOwnStack(const ThreadState_s& thread, uint64_t address) {
    return address >= thread.stackLow && address < thread.stackHigh;
}

// With --flights=0 a candidate is the site's first access at all, as the
// thread counts its accesses whatever the site.
bool firstChoice(const veldspar_site* site, Arrival arrival) {
    return arrival == Arrival::first && (g_config.flights > 0 || site->cache == nullptr);
}

void markSeen(veldspar_site* site, uint64_t siteBit) {
    if ((__atomic_load_n(&site->seen_by, __ATOMIC_RELAXED) & siteBit) == 0)
        __atomic_fetch_or(&site->seen_by, siteBit, __ATOMIC_RELAXED);
}

// The thread's own access at its flight's address would meet the flight in
// the tool, but for a write after a read flight: a thread that reads and
// then writes a counter would otherwise never show its write to another
// thread that read it, so the read flight ends and the write opens in its
// place.
bool passesOwnFlight(ThreadState_s& thread, Delivery_s& d) {
    int own = ownFlightOverlapping(thread, d.address, d.size);
    if (own < 0) return true;
    if (ownFlightHides(thread, d.site, own)) return false;
    if (ownFlightLingers(thread, own)) {
        endFlight(thread, static_cast<uint32_t>(own));
        return true;
    }
    const OpenFlight_s& flight = thread.flightBlock->flights[own];
    d.upgrade = isWrite(d.site) && !isWrite(flight.site);
    d.first = flight.firstInThread;
    endFlight(thread, static_cast<uint32_t>(own));
    return d.upgrade;
}

bool choose(ThreadState_s& thread, Delivery_s& d) {
    d.first = firstChoice(d.site, d.arrival);
    markSeen(d.site, thread.siteBit);
    if (!passesOwnFlight(thread, d)) return false;
    d.sampled = !g_config.everyAccess;
    bool candidate = d.arrival != Arrival::slot;
    if (d.sampled && candidate) {
        if (!thread.sampling) {
            startSampling(thread);
            startHoldCredit(thread);
        }
        if (thread.countdown <= 1) thread.countdown = drawSkip(thread) + 1;
    }
    // Built even when no callback wants the access, so that the site leaves
    // the hooks' slow path.
    d.record = &siteRecord(d.site, offsetIn(d.address, d.base));
    if (beforeCallback(isWrite(d.site)) == nullptr && afterCallback(isWrite(d.site)) == nullptr) return false;
    // Without open flights only writes are chosen: every race has a write on
    // one side, and reads, far more common, would spend the budget. Nor is a
    // thread's own stack, which other threads rarely touch, nor inline
    // library code, such as std::thread filling in the state of a thread it
    // starts: holding those delays the program's own racing accesses past
    // each other. An open flight costs no pause, so it takes them all; and
    // on the thread's own stack it is program data: the pass instruments
    // only locals whose address escapes, such as a variable the thread that
    // enters an OpenMP region shares with its team.
    d.programData = !d.record->inSystemCode && (g_config.flights > 0 || !onOwnStack(thread, d.address));
    d.holdable = isWrite(d.site) && d.programData;
    bool choosable = d.sampled && candidate && (g_config.flights > 0 || d.holdable);
    d.chosen = d.upgrade;
    if (!d.chosen && choosable && d.first) {
        takeFirstChoice(*d.record);
        d.chosen = true;
    } else if (!d.chosen && choosable) {
        d.chosen = siteTakesChoice(thread, *d.record);
        if (!d.chosen) passOver(thread, *d.record);
    }
    return true;
}

// Only a chosen access publishes its flight: one delivered for meeting a
// flight would keep a contended address delivered for good. It publishes
// before looking for others, so that of two chosen at once at one address
// the later sees the earlier (flights.h) and loads the symbolizer before the
// tool can report the pair. Room is made first: that may end the oldest
// flight, a callback that uses the scratch variable too.
void open(ThreadState_s& thread, Delivery_s& d) {
    if (!d.chosen) return;
    uint64_t position = positionOf(d.frame);
    if (g_config.flights > 0) {
        makeRoomForFlight(thread, d.first);
        d.opened = openFlight(thread, d.site, d.address, d.size, d.base, position, d.first, d.programData);
        // The tool holds the records of lingering flights: those the access
        // is ordered after end here, or it would meet them.
        if (flightAt(d.address)) endOrderedFlightsAt(thread, d.address, tellFlightEnd);
    } else if (thread.flightBlock != nullptr) {
        publishFlight(*thread.flightBlock, 0,
                      {d.site, d.address, d.size, d.base, 0, false, false, 0, position, {{}, 0}});
        d.published = true;
    }
}

void takeBackFlight(ThreadState_s& thread, Delivery_s& d) {
    if (d.opened >= 0) dropFlight(thread, static_cast<uint32_t>(d.opened));
    if (d.published) unpublishFlight(*thread.flightBlock, 0);
    d.opened = -1;
    d.published = false;
}

// The tool keeps one record per address: an access whose bytes overlap
// another thread's flight that starts elsewhere is delivered at the
// flight's address, as a meeting only (a flight of its own there would be
// one the tool never heard of). Not where the thread has a flight of its
// own, which the tool would report it against.
void aim(ThreadState_s& thread, Delivery_s& d) {
    d.meetAt = d.address;
    if (!d.sampled || !flightsNear(thread.flightBlock, d.address, d.size)) return;
    uint64_t at = meetingAddress(thread, d.address, d.size, isWrite(d.site));
    if (at == d.address || ownFlightAt(thread, at) >= 0) return;
    takeBackFlight(thread, d);
    d.chosen = false;
    d.aimed = true;
    d.meetAt = at;
}

bool counted(const Delivery_s& d) { return d.sampled && g_config.reportsPerRace != 0; }

// Places in the races met are taken only on the look under the meeting lock
// (meetsAgain), which alone decides; the first only spares the symbolizer's
// load and the gate to a meeting that cannot report.
bool meet(ThreadState_s& thread, Delivery_s& d, bool takePlaces) {
    d.metSites.count = 0;
    d.met = d.sampled && flightAt(d.meetAt)
                ? otherFlightsAt(thread, d.meetAt, d.address, d.size, d.metSites, !d.chosen && !d.aimed)
                : FlightKind::none;
    // The tool reports against the first access it heard of at the address,
    // which may also be one pending for meeting a flight and not published,
    // met by a flight here or by a chosen access where no flight is left:
    // each race they make must have room.
    bool reportable =
        d.met == FlightKind::read || d.met == FlightKind::write || (d.chosen && d.met == FlightKind::none);
    if (g_config.reportsPerRace != 0 && reportable && pendingElsewhereAt(thread, d.meetAt, d.metSites)) {
        for (uint32_t i = 0; i < d.metSites.count; ++i) {
            if (isWrite(d.metSites.sites[i]))
                d.met = FlightKind::write;
            else if (d.met == FlightKind::none)
                d.met = FlightKind::read;
        }
    }
    // A conflict needs a write on one side; the met flight's race may have
    // had its reports. The tool may still hold a stale flight's record here:
    // no access here may meet it.
    d.conflict = conflicts(d.met, d.site);
    if (d.met == FlightKind::stale || (d.sampled && !d.chosen && d.met == FlightKind::none) ||
        pendingApartAt(thread, d.meetAt, d.address, d.size))
        return false;
    if (!d.conflict) return true;
    return takePlaces ? meetingWanted(d.metSites, d.site, d.holds) : meetingHasRoom(d.metSites, d.site);
}

// With --reports-per-race the meeting is looked at again under the
// address's meeting lock (flights.h): the first look may have missed an
// access that the tool hears of before this one. The access's pending
// record becomes visible before the lock is left, its open flight was
// already. A conflict found only then is still delivered, with the
// symbolizer as the first look left it (loading it may not happen in the
// gate): leaving it out would lose the first report of short programs.
bool meetsAgain(ThreadState_s& thread, Delivery_s& d, const Variable_s& variable) {
    bool counts = counted(d);
    // Uncounted too: an atomic's meeting must see the access (atomics.h).
    if (d.sampled) lockMeetingsAt(d.meetAt);
    bool wanted = !counts || meet(thread, d, true);
    if (wanted && counts) d.alone = beginMeetingAt(d.meetAt);
    if (wanted && d.opened >= 0) markFlightTold(*thread.flightBlock, static_cast<uint32_t>(d.opened));
    if (wanted && d.opened < 0)
        beginPending(thread, d.site, d.meetAt, d.address, d.size, &variable, positionOf(d.frame));
    if (d.sampled) unlockMeetingsAt(d.meetAt);
    return wanted;
}

// A meeting that was alone under way gives its places back once the tool
// has heard of it: its report is counted by then, and the tool reports only
// from a before-callback. Any other keeps them until its access ends, when
// the tool forgets it: a meeting under way beside it may report against it.
// Kept for a lingering flight that reported nothing, they would keep its
// race's other meetings from the tool as long as it lingers.
void endMeeting(ThreadState_s& thread, Delivery_s& d) {
    if (!counted(d)) return;
    endMeetingAt(d.meetAt);
    if (d.alone)
        meetingEnded(d.holds);
    else if (d.opened < 0)
        thread.pendingHolds = d.holds;
    else
        thread.flightBlock->flights[d.opened].holds = d.holds;
}

// With --every-access every access is delivered but one that would meet
// only races that have had their reports, looked for once one has. Its
// pending access is visible before it looks, so that of two at one address
// at once each sees the other. No place is taken: each other thread that
// meets one access before the first report counts may report it too. Neither
// the meeting lock nor the count of pending accesses, which would spare most
// looks, is taken: both keep threads that spin on a flag from being in
// flight together (racy_stop_flag.c reported in 2 of 10 runs instead of 10).
bool everyAccessHasRoom(ThreadState_s& thread, Delivery_s& d) {
    if (d.sampled || g_config.reportsPerRace == 0 || !someRaceHadItsReports()) return true;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    d.metSites.count = 0;
    return !pendingElsewhereAt(thread, d.meetAt, d.metSites) || everyAccessMeetingHasRoom(d.metSites, d.site);
}

// Runs inside the callback gate, where the tables of globals stay put.
bool callBefore(ThreadState_s& thread, Delivery_s& d) {
    // Delivered at a flight's address ahead of its own variable's start, the
    // access names what lies there.
    const void* base = d.meetAt >= reinterpret_cast<uintptr_t>(d.base) ? d.base : nullptr;
    const Variable_s& variable = variableAt(thread, d.site, d.meetAt, base);
    if (!meetsAgain(thread, d, variable)) return false;
    if (!everyAccessHasRoom(thread, d)) {
        endPending(thread);
        return false;
    }
    if (d.opened < 0) thread.pendingPublished = d.published;
    callToolBefore(thread, d.site, d.meetAt, d.size, variable, d.frame);
    endMeeting(thread, d);
    return true;
}

// Symbols are loaded before the tool takes its lock, and only where a report
// may follow: a conflict, every access with --every-access, or a chosen one
// that meets another thread's pending access (which the tool may hold a
// record of).
bool deliver(ThreadState_s& thread, Delivery_s& d) {
    if (!d.sampled || d.conflict ||
        (d.chosen && !symbolizerLoadDone() && pendingElsewhereAt(thread, d.meetAt, d.metSites)))
        loadSymbolizerBeforeReport(thread, d.met != FlightKind::none);
    bool delivered = false;
    insideCallbackGate(thread, [&] { delivered = callBefore(thread, d); });
    return delivered;
}

// With open flights a sampled write to program data is held as well: a
// flight that ends at the next unlock of a contended lock is out of reach of
// the threads waiting for that lock, and the pause at the release holds them
// off too (racy_struct_field.c: 6 of 6 runs reported with the hold, 2 of 6
// without). First accesses are not held: every site has one in every
// thread, and holding them all spends the budget.
void hold(ThreadState_s& thread, const Delivery_s& d) {
    if (d.chosen && (g_config.flights == 0 || (d.holdable && !d.first))) holdAccess(thread);
}

// A chosen access that is not delivered after all takes its flight back; the
// tool never heard of it.
void giveBack(ThreadState_s& thread, Delivery_s& d) {
    takeBackFlight(thread, d);
    meetingEnded(d.holds);
}

}  // namespace

void deliverAccess(ThreadState_s& thread, veldspar_site* site, void* addr, uint64_t size, const void* base,
                   uintptr_t frame, Arrival arrival) {
    Delivery_s d = {};
    d.site = site;
    d.address = reinterpret_cast<uint64_t>(addr);
    d.size = size;
    d.base = base;
    d.frame = frame;
    d.arrival = arrival;
    d.opened = -1;
    bool delivered = choose(thread, d);
    if (delivered) {
        open(thread, d);
        aim(thread, d);
        delivered = meet(thread, d, false) && deliver(thread, d);
    }
    if (!delivered) giveBack(thread, d);
    endAwaitedDelivery(thread);
    if (delivered) hold(thread, d);
}

void callToolBefore(ThreadState_s& thread, const veldspar_site* site, uint64_t addr, uint64_t size,
                    const Variable_s& variable, uintptr_t frame) {
    VELDSPAR_INVARIANT(thread.inGate && thread.inRuntime,
                       "the tool is called inside the runtime and the gate");
    thread.deliveringSite = site;
    thread.deliveringAddr = addr;
    thread.deliveringVariable = &variable;
    __atomic_store_n(&thread.delivered, thread.delivered + 1, __ATOMIC_RELAXED);
    MemoryAccessCallback before = beforeCallback(isWrite(site));
    if (before == nullptr) return;
    thread.accessFrame = frame;
    before(thread.tid, addr, static_cast<uint32_t>(size), variable, builtRecord(site).location);
    thread.accessFrame = 0;
}

void endPendingAccess(ThreadState_s& thread) {
    const veldspar_site* site = thread.pendingSite;
    if (site == nullptr) return;
    MemoryAccessCallback after = afterCallback(isWrite(site));
    if (after != nullptr)
        insideCallbackGate(thread, [&] {
            after(thread.tid, thread.pendingAddr, static_cast<uint32_t>(thread.pendingSize),
                  *thread.pendingVariable, builtRecord(site).location);
        });
    meetingEnded(thread.pendingHolds);
    endPending(thread);
}

void endFlights(ThreadState_s& thread) {
    endAtomicWatch(thread);
    endOpenFlights(thread);
    endPendingAccess(thread);
}

void endFlightsAtExit(ThreadState_s& thread) {
    endAtomicWatch(thread);
    if (!lingerPastExit(thread)) endOpenFlights(thread);
    endPendingAccess(thread);
}

void dropFlights(ThreadState_s& thread) {
    endAtomicWatch(thread);
    dropOpenFlights(thread);
    endPending(thread);
}
