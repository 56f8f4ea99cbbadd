#include "delivery.h"

#include "config.h"
#include "flights.h"
#include "globals.h"
#include "open_flights.h"
#include "registration.h"
#include "sampling.h"
#include "site_record.h"
#include "symbolizer.h"

namespace {

// The scratch variable keeps the strings of the site or registered global it
// last described, so repeated accesses there copy no text.
Variable_s& scratchFor(ThreadState_s& thread, const void* source, const std::string& name,
                       const std::string& type, uint32_t offset) {
    Variable_s& scratch = scratchVariable(thread);
    if (thread.scratchSource != source) {
        scratch.name = name;
        scratch.type = type;
        thread.scratchSource = source;
    }
    scratch.offset = offset;
    return scratch;
}

// A site without a named variable may still reach a global through a pointer.
const Variable_s& variableAt(ThreadState_s& thread, const veldspar_site* site,
                             const SiteRecord_s& record, uint64_t address, const void* base,
                             uint32_t offset) {
    if (base == nullptr) {
        const RegisteredGlobal_s* global = globalAt(address);
        if (global == nullptr) return record.variable;
        return scratchFor(thread, global, global->name, global->type,
                          static_cast<uint32_t>(address - global->start));
    }
    if (record.variable.offset == offset) return record.variable;
    return scratchFor(thread, site, record.variable.name, record.variable.type, offset);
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

}  // namespace

void deliverBefore(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base,
                   uintptr_t frame, Arrival arrival) {
    if (thread.inCallback || thread.flightSite != nullptr) return;
    thread.inCallback = true;
    if (__builtin_expect(!thread.ready, 0)) setUpThread(thread);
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
    uint32_t offset = base != nullptr
                          ? static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(base))
                          : 0;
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
    FlightKind met = sampled && flightAt(address) ? otherFlightAt(thread.flights, address) : FlightKind::none;
    // The tool may still hold a stale flight's record here: no access here
    // may meet it.
    if (met == FlightKind::stale || (sampled && !chosen && met == FlightKind::none)) {
        leaveRuntime(thread);
        return;
    }
    // Symbols are loaded before the tool takes its lock, and only where a
    // report may follow: a conflict needs a write on one side.
    bool awaited = false;
    if (!sampled || met == FlightKind::write || (met == FlightKind::read && isWrite(site))) {
        awaited = met != FlightKind::none && !symbolizerLoadDone();
        if (awaited) beginAwaitedDelivery();
        loadSymbolizer();
    }
    const Variable_s& variable = variableAt(thread, site, record, address, base, offset);
    bool opened = chosen && flights && openFlight(thread, site, address, base, first, programData);
    if (!opened) {
        thread.flightSite = site;
        thread.flightAddr = address;
        thread.flightVariable = &variable;
        // Only a chosen access publishes its flight: one delivered for
        // meeting a flight would keep a contended address delivered for good.
        if (chosen && !flights && thread.flights != nullptr) {
            publishFlight(*thread.flights, 0, address, isWrite(site));
            thread.flightPublished = true;
        }
    }
    __atomic_store_n(&thread.delivered, thread.delivered + 1, __ATOMIC_RELAXED);
    if (before != nullptr) {
        thread.accessFrame = frame;
        before(thread.tid, address, site->size, variable, record.location);
        thread.accessFrame = 0;
    }
    if (awaited) endAwaitedDelivery();
    leaveRuntime(thread);
    if (chosen && !flights) holdAccess(thread);
}

void deliverAfter(ThreadState_s& thread, veldspar_site* site, void* addr) {
    if (thread.inCallback || thread.flightAddr != reinterpret_cast<uint64_t>(addr)) return;
    thread.inCallback = true;
    if (MemoryAccessCallback after = afterCallback(isWrite(site))) {
        const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(site->cache);
        after(thread.tid, thread.flightAddr, site->size, *thread.flightVariable, record.location);
    }
    if (thread.flightPublished) {
        unpublishFlight(*thread.flights, 0, thread.flightAddr, isWrite(site));
        thread.flightPublished = false;
    }
    thread.flightSite = nullptr;
    leaveRuntime(thread);
}

void deliverFlightEnd(ThreadState_s& thread, const OpenFlight_s& flight) {
    MemoryAccessCallback after = afterCallback(isWrite(flight.site));
    if (after == nullptr) return;
    const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(flight.site->cache);
    uint32_t offset = flight.base != nullptr
                          ? static_cast<uint32_t>(flight.addr - reinterpret_cast<uintptr_t>(flight.base))
                          : 0;
    const Variable_s& variable = variableAt(thread, flight.site, record, flight.addr, flight.base, offset);
    after(thread.tid, flight.addr, flight.site->size, variable, record.location);
}
