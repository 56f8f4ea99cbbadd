#include "delivery.h"

#include "config.h"
#include "flights.h"
#include "globals.h"
#include "races.h"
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

// Publishes the thread's flight; true when the address's slot held others.
bool openFlight(ThreadState_s& thread, const veldspar_site* site, uint64_t address) {
    __atomic_store_n(&thread.flightAddr, address, __ATOMIC_RELAXED);
    __atomic_store_n(&thread.publishedSite, site, __ATOMIC_RELEASE);
    return beginFlight(address) != 0;
}

void closeFlight(ThreadState_s& thread) {
    endFlight(thread.flightAddr);
    __atomic_store_n(&thread.publishedSite, nullptr, __ATOMIC_RELEASE);
}

}  // namespace

void deliverBefore(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base,
                   uintptr_t frame, bool candidate) {
    if (thread.inCallback || thread.flightSite != nullptr) return;
    thread.inCallback = true;
    if (__builtin_expect(!thread.ready, 0)) setUpThread(thread);
    bool sampled = !g_config.everyAccess;
    if (sampled && candidate) {
        if (!thread.sampling) startSampling(thread);
        if (thread.countdown <= 1) thread.countdown = drawSkip(thread) + 1;
    }
    uint64_t address = reinterpret_cast<uint64_t>(addr);
    uint32_t offset = base != nullptr
                          ? static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(base))
                          : 0;
    // Built even when no callback wants the access, so that the site leaves
    // the hooks' slow path.
    SiteRecord_s& record = siteRecord(site, offset);
    MemoryAccessCallback before = beforeCallback(isWrite(site));
    if (before == nullptr && afterCallback(isWrite(site)) == nullptr) {
        thread.inCallback = false;
        return;
    }
    // Only writes are held: every race has a write on one side, and reads,
    // far more common, would spend the budget. Nor is a thread's own stack,
    // which other threads rarely touch, nor inline library code, such as
    // std::thread filling in the state of a thread it starts: holding those
    // delays the program's own racing accesses past each other. All of them
    // are still delivered when they meet another thread's flight.
    bool choosable = sampled && candidate && isWrite(site) && !onOwnStack(thread, address) &&
                     !record.inSystemCode;
    bool chosen = choosable && siteTakesChoice(thread, record);
    if (choosable && !chosen) passOver(thread, record);
    // Only a chosen access opens a flight: one delivered for meeting a flight
    // would keep a contended address delivered for good. It opens before the
    // look for others, so that of two chosen at once at one address, the
    // later sees the earlier.
    bool othersInSlot = chosen ? openFlight(thread, site, address) : flightAt(address);
    const veldspar_site* metSite = nullptr;
    FlightKind met = othersInSlot ? publishedFlightAt(address, &thread, metSite) : FlightKind::none;
    // A conflict needs a write on one side.
    bool conflict = met == FlightKind::write || (met == FlightKind::read && isWrite(site));
    if ((sampled && !chosen && met == FlightKind::none) ||
        (conflict && !meetingWanted(metSite, site, thread.reservedRace))) {
        if (chosen) closeFlight(thread);
        thread.inCallback = false;
        return;
    }
    // Symbols are loaded before the tool takes its lock, and only where a
    // report may follow.
    bool awaited = false;
    if (!sampled || conflict) {
        awaited = met != FlightKind::none && !symbolizerLoadDone();
        if (awaited) beginAwaitedDelivery();
        loadSymbolizer();
    }
    const Variable_s& variable = variableAt(thread, site, record, address, base, offset);
    thread.flightSite = site;
    __atomic_store_n(&thread.flightAddr, address, __ATOMIC_RELAXED);
    thread.flightVariable = &variable;
    __atomic_store_n(&thread.delivered, thread.delivered + 1, __ATOMIC_RELAXED);
    if (before != nullptr) {
        thread.accessFrame = frame;
        before(thread.tid, address, site->size, variable, record.location);
        thread.accessFrame = 0;
    }
    if (awaited) endAwaitedDelivery();
    thread.inCallback = false;
    if (chosen) holdAccess(thread);
}

void deliverAfter(ThreadState_s& thread, veldspar_site* site, void* addr) {
    if (thread.inCallback || thread.flightAddr != reinterpret_cast<uint64_t>(addr)) return;
    thread.inCallback = true;
    if (MemoryAccessCallback after = afterCallback(isWrite(site))) {
        const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(site->cache);
        after(thread.tid, thread.flightAddr, site->size, *thread.flightVariable, record.location);
    }
    if (thread.publishedSite != nullptr) closeFlight(thread);
    meetingEnded(thread.reservedRace);
    thread.flightSite = nullptr;
    thread.inCallback = false;
}
