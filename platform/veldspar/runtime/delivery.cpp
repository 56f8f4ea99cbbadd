#include "delivery.h"

#include "callback_gate.h"
#include "cancellation.h"
#include "config.h"
#include "flights.h"
#include "globals.h"
#include "heap_blocks.h"
#include "open_flights.h"
#include "races.h"
#include "registration.h"
#include "sampling.h"
#include "signals.h"
#include "site_record.h"
#include "symbolizer.h"

namespace {

// The scratch variable keeps the strings it last held, so repeated accesses
// to one variable copy no text. Compared by content, not by where they came
// from: a registered global's entry may be freed and its memory reused.
Variable_s& scratchFor(ThreadState_s& thread, const std::string& name, const std::string& type,
                       uint32_t offset) {
    Variable_s& scratch = scratchVariable(thread);
    if (scratch.name != name) scratch.name = name;
    if (scratch.type != type) scratch.type = type;
    scratch.offset = offset;
    return scratch;
}

// Where in its named variable an access falls; 0 without one.
uint32_t offsetIn(uint64_t address, const void* base) {
    return base != nullptr ? static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(base)) : 0;
}

// A site without a named variable may still reach a global through a pointer.
const Variable_s& variableAt(ThreadState_s& thread, const SiteRecord_s& record, uint64_t address,
                             const void* base, uint32_t offset) {
    if (base == nullptr) {
        const RegisteredGlobal_s* global = globalAt(address);
        const Variable_s* heap = global == nullptr ? heapVariableAt(address) : nullptr;
        if (heap != nullptr) return scratchFor(thread, heap->name, heap->type, heap->offset);
        if (global == nullptr) return record.variable;
        return scratchFor(thread, global->name, global->type, static_cast<uint32_t>(address - global->start));
    }
    if (record.variable.offset == offset) return record.variable;
    return scratchFor(thread, record.variable.name, record.variable.type, offset);
}

void endAwaited(ThreadState_s& thread) {
    if (!thread.awaited) return;
    thread.awaited = false;
    endAwaitedDelivery();
}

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

// Frame 0 of THREAD_GetBacktrace: the before-hook's return address.
uint64_t positionOf(uintptr_t frame) { return reinterpret_cast<const uintptr_t*>(frame)[1]; }

// A chosen access that is not delivered after all takes its flight back; the
// tool never heard of it.
void withdrawFlight(ThreadState_s& thread, int opened, bool published, const veldspar_site* site,
                    uint64_t address) {
    if (opened >= 0) dropFlight(thread, static_cast<uint32_t>(opened));
    if (published) unpublishFlight(*thread.flights, 0, address, isWrite(site));
}

// deliverBefore past its first checks, with cancellation held back; kept out
// of line so that deliverBefore has no cleanups (see cancellation.h).
__attribute__((noinline)) void deliverChecked(ThreadState_s& thread, veldspar_site* site, void* addr,
                                              const void* base, uintptr_t frame, Arrival arrival);

}  // namespace

void deliverBefore(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base, uintptr_t frame,
                   Arrival arrival) {
    // A signal handler may have interrupted malloc or a lock the delivery
    // takes, so its accesses are not delivered; nor anything before the
    // runtime has started, such as an IFUNC resolver run before libc is ready.
    if (thread.inCallback || thread.flightSite != nullptr || thread.signalDepth != 0 || !runtimeStarted())
        return;
    holdBackCancellation(thread);
    deliverChecked(thread, site, addr, base, frame, arrival);
    allowCancellation(thread);
    deliverDeferredSignals();
}

namespace {

void deliverChecked(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base, uintptr_t frame,
                    Arrival arrival) {
    thread.inCallback = true;
    setUpThread(thread);
    uint64_t address = reinterpret_cast<uint64_t>(addr);
    bool first = firstChoice(site, arrival);
    markSeen(site, thread.siteBit);
    // The thread's own access at its flight's address would meet the flight
    // in the tool, but for a write after a read flight: a thread that reads
    // and then writes a counter would otherwise never show its write to
    // another thread that read it, so the read flight ends and the write
    // opens in its place.
    if (ownFlightHides(thread, site, address)) {
        leaveRuntime(thread);
        return;
    }
    int own = ownFlightAt(thread, address);
    bool upgrade = own >= 0 && isWrite(site) && !isWrite(thread.flights->flights[own].site);
    if (own >= 0) {
        first = thread.flights->flights[own].firstInThread;
        endFlight(thread, static_cast<uint32_t>(own));
    }
    if (own >= 0 && !upgrade) {
        leaveRuntime(thread);
        return;
    }
    bool sampled = !g_config.everyAccess;
    bool candidate = arrival != Arrival::slot;
    if (sampled && candidate) {
        if (!thread.sampling) startSampling(thread);
        if (thread.countdown <= 1) thread.countdown = drawSkip(thread) + 1;
    }
    uint32_t offset = offsetIn(address, base);
    // Built even when no callback wants the access, so that the site leaves
    // the hooks' slow path.
    SiteRecord_s& record = siteRecord(site, offset);
    MemoryAccessCallback before = beforeCallback(isWrite(site));
    if (before == nullptr && afterCallback(isWrite(site)) == nullptr) {
        leaveRuntime(thread);
        return;
    }
    // Without open flights only writes are chosen: every race has a write on
    // one side, and reads, far more common, would spend the budget. Nor is a
    // thread's own stack, which other threads rarely touch, nor inline
    // library code, such as std::thread filling in the state of a thread it
    // starts: holding those delays the program's own racing accesses past
    // each other. An open flight costs no pause, so it takes them all.
    bool programData = !onOwnStack(thread, address) && !record.inSystemCode;
    bool holdable = isWrite(site) && programData;
    bool flights = g_config.flights > 0;
    bool choosable = sampled && candidate && (flights || holdable);
    bool chosen = upgrade;
    if (!chosen && choosable && first) {
        takeFirstChoice(record);
        chosen = true;
    } else if (!chosen && choosable) {
        chosen = siteTakesChoice(thread, record);
        if (!chosen) passOver(thread, record);
    }
    // Only a chosen access publishes its flight: one delivered for meeting a
    // flight would keep a contended address delivered for good. It publishes
    // before looking for others, so that of two chosen at once at one
    // address the later sees the earlier (their slot's updates are ordered)
    // and loads the symbolizer before the tool can report the pair. Room is
    // made first: that may end the oldest flight, a callback that uses the
    // scratch variable too.
    uint64_t position = positionOf(frame);
    int opened = -1;
    bool published = false;
    if (chosen && flights) {
        makeRoomForFlight(thread);
        opened = openFlight(thread, site, address, base, position, first, programData);
    } else if (chosen && thread.flights != nullptr) {
        publishFlight(*thread.flights, 0, {site, address, base, 0, false, false, 0, position, nullptr});
        published = true;
    }
    MetSites_s metSites = {{}, 0};
    FlightKind met =
        sampled && flightAt(address) ? otherFlightAt(thread.flights, address, metSites) : FlightKind::none;
    // The tool reports against the first access it heard of at the address,
    // which may also be one delivered for meeting a flight and not published:
    // each race they make must have room.
    if (g_config.reportsPerRace != 0 && (met == FlightKind::read || met == FlightKind::write) &&
        deliveredElsewhereAt(thread, address, metSites))
        for (uint32_t i = 0; i < metSites.count; ++i)
            if (isWrite(metSites.sites[i])) met = FlightKind::write;
    // A conflict needs a write on one side; the met flight's race may have
    // had its reports.
    bool conflict = met == FlightKind::write || (met == FlightKind::read && isWrite(site));
    Race_s* reserved = nullptr;
    // The tool may still hold a stale flight's record here: no access here
    // may meet it.
    if (met == FlightKind::stale || (sampled && !chosen && met == FlightKind::none) ||
        (conflict && !meetingWanted(metSites, site, reserved))) {
        withdrawFlight(thread, opened, published, site, address);
        leaveRuntime(thread);
        return;
    }
    // Symbols are loaded before the tool takes its lock, and only where a
    // report may follow.
    if (!sampled || conflict ||
        (chosen && !symbolizerLoadDone() && deliveredElsewhereAt(thread, address, metSites))) {
        thread.awaited = met != FlightKind::none && !symbolizerLoadDone();
        if (thread.awaited) beginAwaitedDelivery();
        loadSymbolizer();
    }
    if (!enterCallbackGate(thread)) {
        withdrawFlight(thread, opened, published, site, address);
        meetingEnded(reserved);
        endAwaited(thread);
        leaveRuntime(thread);
        return;
    }
    const Variable_s& variable = variableAt(thread, record, address, base, offset);
    if (opened >= 0) {
        thread.flights->flights[opened].reservedRace = reserved;
    } else {
        __atomic_store_n(&thread.flightAddr, address, __ATOMIC_RELAXED);
        thread.flightVariable = &variable;
        thread.flightPosition = position;
        thread.reservedRace = reserved;
        thread.flightPublished = published;
        __atomic_store_n(&thread.flightSite, site, __ATOMIC_RELEASE);
    }
    thread.deliveringSite = site;
    thread.deliveringAddr = address;
    thread.deliveringVariable = &variable;
    __atomic_store_n(&thread.delivered, thread.delivered + 1, __ATOMIC_RELAXED);
    if (before != nullptr) {
        thread.accessFrame = frame;
        before(thread.tid, address, site->size, variable, record.location);
        thread.accessFrame = 0;
    }
    leaveCallbackGate(thread);
    endAwaited(thread);
    leaveRuntime(thread);
    // With open flights a sampled write to program data is held as well: a
    // flight that ends at the next unlock of a contended lock is out of
    // reach of the threads waiting for that lock, and the pause at the
    // release holds them off too (racy_struct_field.c: 6 of 6 runs reported
    // with the hold, 2 of 6 without). First accesses are not held: every
    // site has one in every thread, and holding them all spends the budget.
    if (chosen && (!flights || (holdable && !first))) holdAccess(thread);
}

// The delivered access between its before- and after-call.
void dropDeliveredAccess(ThreadState_s& thread) {
    thread.reservedRace = nullptr;
    if (thread.flightPublished) {
        unpublishFlight(*thread.flights, 0, thread.flightAddr, isWrite(thread.flightSite));
        thread.flightPublished = false;
    }
    __atomic_store_n(&thread.flightSite, nullptr, __ATOMIC_RELEASE);
}

void endDeliveredAccess(ThreadState_s& thread) {
    const veldspar_site* site = thread.flightSite;
    if (site == nullptr) return;
    MemoryAccessCallback after = afterCallback(isWrite(site));
    if (after != nullptr && enterCallbackGate(thread)) {
        const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(site->cache);
        after(thread.tid, thread.flightAddr, site->size, *thread.flightVariable, record.location);
        leaveCallbackGate(thread);
    }
    meetingEnded(thread.reservedRace);
    dropDeliveredAccess(thread);
}

}  // namespace

void deliverAfter(ThreadState_s& thread, void* addr) {
    if (thread.inCallback || thread.signalDepth != 0 || thread.flightAddr != reinterpret_cast<uint64_t>(addr))
        return;
    holdBackCancellation(thread);
    thread.inCallback = true;
    endDeliveredAccess(thread);
    leaveRuntime(thread);
    allowCancellation(thread);
    deliverDeferredSignals();
}

void endFlights(ThreadState_s& thread) {
    endOpenFlights(thread);
    endDeliveredAccess(thread);
}

void dropFlights(ThreadState_s& thread) {
    dropOpenFlights(thread);
    dropDeliveredAccess(thread);
}

void deliverFlightEnd(ThreadState_s& thread, const OpenFlight_s& flight) {
    MemoryAccessCallback after = afterCallback(isWrite(flight.site));
    if (after == nullptr || !enterCallbackGate(thread)) return;
    const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(flight.site->cache);
    const Variable_s& variable =
        variableAt(thread, record, flight.addr, flight.base, offsetIn(flight.addr, flight.base));
    after(thread.tid, flight.addr, flight.site->size, variable, record.location);
    leaveCallbackGate(thread);
}

Variable_s variableOf(const OpenFlight_s& flight) {
    const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(flight.site->cache);
    if (flight.base == nullptr) {
        const RegisteredGlobal_s* global = globalAt(flight.addr);
        const Variable_s* heap = global == nullptr ? heapVariableAt(flight.addr) : nullptr;
        if (global == nullptr) return heap != nullptr ? *heap : record.variable;
        return {global->name, global->type, static_cast<uint32_t>(flight.addr - global->start)};
    }
    return {record.variable.name, record.variable.type, offsetIn(flight.addr, flight.base)};
}
