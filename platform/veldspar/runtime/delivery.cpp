#include "delivery.h"

#include "callback_gate.h"
#include "cancellation.h"
#include "config.h"
#include "flights.h"
#include "globals.h"
#include "registration.h"
#include "sampling.h"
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

// A site without a named variable may still reach a global through a pointer.
const Variable_s& variableAt(ThreadState_s& thread, const SiteRecord_s& record, uint64_t address,
                             const void* base, uint32_t offset) {
    if (base == nullptr) {
        const RegisteredGlobal_s* global = globalAt(address);
        if (global == nullptr) return record.variable;
        return scratchFor(thread, global->name, global->type,
                          static_cast<uint32_t>(address - global->start));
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

// deliverBefore past its first checks, with cancellation held back; kept out
// of line so that deliverBefore has no cleanups (see cancellation.h).
__attribute__((noinline)) void deliverChecked(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base,
                    uintptr_t frame, bool candidate);

}  // namespace

void deliverBefore(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base,
                   uintptr_t frame, bool candidate) {
    // A signal handler may have interrupted malloc or a lock the delivery
    // takes, so its accesses are not delivered; nor anything before the
    // runtime has started, such as an IFUNC resolver run before libc is ready.
    if (thread.inCallback || thread.flightSite != nullptr || thread.signalDepth != 0 ||
        !runtimeStarted())
        return;
    holdBackCancellation(thread);
    deliverChecked(thread, site, addr, base, frame, candidate);
    allowCancellation(thread);
}

namespace {

void deliverChecked(ThreadState_s& thread, veldspar_site* site, void* addr, const void* base,
                    uintptr_t frame, bool candidate) {
    thread.inCallback = true;
    setUpThread(thread);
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
    FlightKind met = sampled && flightAt(address) ? publishedFlightAt(address) : FlightKind::none;
    if (sampled && !chosen && met == FlightKind::none) {
        thread.inCallback = false;
        return;
    }
    // Symbols are loaded before the tool takes its lock, and only where a
    // report may follow: a conflict needs a write on one side.
    if (!sampled || met == FlightKind::write || (met == FlightKind::read && isWrite(site)) ||
        (chosen && !symbolizerLoadDone() && deliveredElsewhereAt(thread, address))) {
        thread.awaited = met != FlightKind::none && !symbolizerLoadDone();
        if (thread.awaited) beginAwaitedDelivery();
        loadSymbolizer();
    }
    if (!enterCallbackGate(thread)) {
        endAwaited(thread);
        thread.inCallback = false;
        return;
    }
    const Variable_s& variable = variableAt(thread, record, address, base, offset);
    __atomic_store_n(&thread.flightAddr, address, __ATOMIC_RELAXED);
    thread.flightVariable = &variable;
    __atomic_store_n(&thread.flightSite, site, __ATOMIC_RELEASE);
    // Only a chosen access opens a flight: one delivered for meeting a flight
    // would keep a contended address delivered for good.
    if (chosen) {
        __atomic_store_n(&thread.publishedSite, site, __ATOMIC_RELEASE);
        beginFlight(address);
    }
    __atomic_store_n(&thread.delivered, thread.delivered + 1, __ATOMIC_RELAXED);
    if (before != nullptr) {
        thread.accessFrame = frame;
        before(thread.tid, address, site->size, variable, record.location);
        thread.accessFrame = 0;
    }
    leaveCallbackGate(thread);
    endAwaited(thread);
    thread.inCallback = false;
    if (chosen) holdAccess(thread);
}

}  // namespace

void deliverAfter(ThreadState_s& thread, void* addr) {
    if (thread.inCallback || thread.flightAddr != reinterpret_cast<uint64_t>(addr)) return;
    holdBackCancellation(thread);
    thread.inCallback = true;
    endFlights(thread);
    thread.inCallback = false;
    allowCancellation(thread);
}

void endFlights(ThreadState_s& thread) {
    const veldspar_site* site = thread.flightSite;
    if (site == nullptr) return;
    MemoryAccessCallback after = afterCallback(isWrite(site));
    if (after != nullptr && enterCallbackGate(thread)) {
        const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(site->cache);
        after(thread.tid, thread.flightAddr, site->size, *thread.flightVariable, record.location);
        leaveCallbackGate(thread);
    }
    dropFlights(thread);
}

void dropFlights(ThreadState_s& thread) {
    if (thread.publishedSite != nullptr) {
        endFlight(thread.flightAddr);
        __atomic_store_n(&thread.publishedSite, nullptr, __ATOMIC_RELEASE);
    }
    thread.flightSite = nullptr;
}
