/*
 * Records which accesses are in flight and answers other threads' questions about them in steps of
 * rising cost. publishFlight fills an entry of a thread's block and countFlight raises the hashed
 * slots, so a caller can test the slots first and scan the blocks after a hit. The scans share one
 * loop, forEachPublished, whose visitor returns true to stop it. Pending accesses live in the
 * thread's state, are found through the thread list and have a slot table of their own. Each
 * publish or begin needs its matching end, since the slots are running sums that nothing
 * recomputes.
 */
#include "flights.h"

#include <mutex>

#include "config.h"
#include "invariants.h"
#include "lingering.h"
#include "locks.h"
#include "overlap.h"
#include "site_record.h"
#include "threads.h"
#include "variables.h"

std::atomic<uint32_t> __veldspar_flights[1u << VELDSPAR_FLIGHT_SLOT_BITS];
std::atomic<uint32_t> g_filterSlots[1u << kFilterSlotBits];

namespace {

// Pending accesses by flight slot.
std::atomic<uint32_t> g_pendingSlots[1u << VELDSPAR_FLIGHT_SLOT_BITS];

// Meeting locks by flight slot, a few slots to a lock.
const uint32_t kMeetingLocks = 64;
// Addresses whose slots are equal modulo 64 share a mutex, so a thread that holds one address's
// lock must not take a second one: it could be the same mutex.
std::mutex g_meetingLocks[kMeetingLocks];

std::mutex& meetingLock(uint64_t addr) { return g_meetingLocks[VELDSPAR_FLIGHT_SLOT(addr) % kMeetingLocks]; }

// Per meeting lock, the meetings under way (beginMeetingAt).
std::atomic<uint32_t> g_meetingsUnderWay[kMeetingLocks];

// Indexed as the meeting locks are, so the lock of an address also covers its count. Addresses
// that share a lock share the count too.
std::atomic<uint32_t>& meetingsUnderWay(uint64_t addr) {
    return g_meetingsUnderWay[VELDSPAR_FLIGHT_SLOT(addr) % kMeetingLocks];
}

}  // namespace

namespace {

// More threads alive at once than this open no flights; untouched blocks
// cost no memory.
const uint32_t kMaxBlocks = 1024;

// Static storage starts zeroed, so a block not yet handed out has no open entries.
FlightBlock_s g_blocks[kMaxBlocks];
std::atomic<uint32_t> g_blocksUsed{0};  // blocks ever handed out, a prefix of g_blocks
// A stack of returned blocks; it and its count are guarded by RuntimeLock::flightBlocks.
FlightBlock_s* g_freeBlocks[kMaxBlocks];
uint32_t g_freeBlockCount = 0;

// Two read flights and one write flight in a slot sum to 0x10002.
uint32_t slotIncrement(bool write) { return write ? 1u << kFlightWriteShift : 1u; }

// Entry 0 also carries a published pending access (endPending), so one entry is scanned even with
// no flights configured.
uint32_t usedEntries() { return g_config.flights > 0 ? g_config.flights : 1; }

// Adds `change` to the table's slots of each granule the flight is counted
// in, and to the filter's of each granule it covers: the runtime knows the
// access's address and tests the filter granule by granule.
void countFlight(uint64_t addr, uint64_t size, uint32_t change, bool add) {
    // Adding and removing must be given the same address and size, or the sums drift. The first
    // counted granule goes to the table alone, the others to both: with first 9 and count 3, the
    // table counts 9, 10 and 11, the filter 10 and 11.
    Granules_s counted = countedGranules(addr, size);
    for (uint64_t g = counted.first; g < counted.first + counted.count; ++g) {
        uint64_t at = g << VELDSPAR_GRANULE_SHIFT;
        bool covered = g != counted.first;
        if (add) {
            // The filter goes up before the slot here and comes down after it below, so that it
            // covers the flight for as long as the slot counts it.
            if (covered) filterSlot(at).fetch_add(change, std::memory_order_relaxed);
            flightSlot(at).fetch_add(change, std::memory_order_acq_rel);
        } else {
            flightSlot(at).fetch_sub(change, std::memory_order_acq_rel);
            if (covered) filterSlot(at).fetch_sub(change, std::memory_order_relaxed);
        }
    }
}

}  // namespace

FlightBlock_s* takeFlightBlock() {
    LockGuard_s guard(RuntimeLock::flightBlocks);
    // Returned blocks are reused before a fresh one is taken, which keeps the prefix that every
    // scan walks short.
    if (g_freeBlockCount > 0) return g_freeBlocks[--g_freeBlockCount];
    uint32_t used = g_blocksUsed.load(std::memory_order_relaxed);
    if (used == kMaxBlocks) return nullptr;
    // Pairs with the acquire load in the scans. The count does not shrink when a block is freed;
    // an idle block is skipped by its open count.
    g_blocksUsed.store(used + 1, std::memory_order_release);
    return &g_blocks[used];
}

// The thread must have unpublished its entries before this: published and open are not reset here.
// The stale mark and the told numbers are cleared before the block joins the list, where another
// thread may take it at once. A told number of 3 left behind would make the next owner's third
// flight look told before it was.
void freeFlightBlock(FlightBlock_s* block) {
    block->stale.store(false, std::memory_order_relaxed);
    // The next owner numbers its flights from 1 again.
    for (std::atomic<uint64_t>& told : block->told) told.store(0, std::memory_order_relaxed);
    LockGuard_s guard(RuntimeLock::flightBlocks);
    g_freeBlocks[g_freeBlockCount++] = block;
}

void publishFlight(FlightBlock_s& block, uint32_t index, const OpenFlight_s& flight, uint64_t stamp) {
    bool write = isWrite(flight.site);
    // The flight and its stamp are written before the release store of the entry, so a scan that
    // acquires the entry also sees what it stands for.
    block.flights[index] = flight;
    block.stamps[index].store(stamp, std::memory_order_relaxed);
    // Raised before the entry and the slots, so that a thread whose acquire sees the slot's count
    // does not skip this block as idle.
    block.open.fetch_add(1, std::memory_order_relaxed);
    block.published[index].store(flightEntry(flight.addr, flight.size, write), std::memory_order_release);
    countFlight(flight.addr, flight.size, slotIncrement(write), true);
}

void unpublishFlight(FlightBlock_s& block, uint32_t index) {
    const OpenFlight_s& flight = block.flights[index];
    // A second unpublish would subtract from the slots again and leave them wrong for every
    // address that shares them.
    VELDSPAR_INVARIANT(block.published[index].load(std::memory_order_relaxed) != 0,
                       "an entry is unpublished once, after it was published");
    // The flight is read back from the entry, so the owner must leave it unchanged while it is
    // published. The slots drop first and the open count last.
    countFlight(flight.addr, flight.size, slotIncrement(isWrite(flight.site)), false);
    block.published[index].store(0, std::memory_order_release);
    block.open.fetch_sub(1, std::memory_order_relaxed);
}

namespace {

// Calls visit(block, index, entry) for each other block's published entry
// that `matches` until it returns true; whether it did.
template <typename Matches, typename Visit>
bool forEachPublished(const FlightBlock_s* own, Matches matches, Visit visit) {
    // A null `own` excludes no block, which suits a thread that has none.
    uint32_t blocks = g_blocksUsed.load(std::memory_order_acquire);
    uint32_t entries = usedEntries();
    for (uint32_t b = 0; b < blocks; ++b) {
        const FlightBlock_s& block = g_blocks[b];
        if (&block == own || block.open.load(std::memory_order_acquire) == 0) continue;
        for (uint32_t i = 0; i < entries; ++i) {
            // The visitor gets this one load of the entry. If it reads the flight's other fields,
            // the entry may have changed since, and it has to load it again to tell.
            uint64_t entry = block.published[i].load(std::memory_order_acquire);
            if (entry != 0 && matches(entry) && visit(block, i, entry)) return true;
        }
    }
    return false;
}

// Matches the start address alone: a flight of 8 bytes at 0x1000 is not found for 0x1004.
template <typename Visit>
bool forEachPublishedAt(const FlightBlock_s* own, uint64_t addr, Visit visit) {
    return forEachPublished(
        own, [addr](uint64_t entry) { return entryAddress(entry) == addr; }, visit);
}

// Matches by bytes: a flight of 8 bytes at 0x1000 is found for 4 bytes at 0x1004.
template <typename Visit>
bool forEachPublishedOverlapping(const FlightBlock_s* own, uint64_t addr, uint64_t size, Visit visit) {
    return forEachPublished(
        own,
        [addr, size](uint64_t entry) {
            return rangesOverlap(entryAddress(entry), entrySize(entry), addr, size);
        },
        visit);
}

// Whether some other thread's flight overlaps the bytes, in conflict when
// `write` (a write meets either kind) or any kind when `anyKind`.
bool scanForOverlap(const FlightBlock_s* own, uint64_t addr, uint64_t size, bool write, bool anyKind) {
    return forEachPublishedOverlapping(own, addr, size, [&](const FlightBlock_s&, uint32_t, uint64_t entry) {
        return anyKind || write || entryWrites(entry);
    });
}

// Whether one of the slots the range tests passes `counts`.
template <typename Counts>
bool anySlot(uint64_t addr, uint64_t size, Counts counts) {
    for (uint64_t probe = 0, probes = probeCount(addr, size); probe < probes; ++probe)
        if (counts(probedGranule(addr, probe) << VELDSPAR_GRANULE_SHIFT)) return true;
    return false;
}

// Once the list is full, further sites are dropped, so the count is not the number of flights met.
void addMetSite(MetSites_s& met, const veldspar_site* site) {
    for (uint32_t i = 0; i < met.count; ++i)
        if (met.sites[i] == site) return;
    if (met.count < MetSites_s::kMax) met.sites[met.count++] = site;
}

// Calls visit(thread, site) for each other thread whose pending access is at
// addr, under the thread list's lock, until it returns true.
template <typename Visit>
bool forEachPendingAt(const ThreadState_s& self, uint64_t addr, Visit visit) {
    // visitOtherThreads takes a plain function and a data pointer, so what the lambda would
    // capture travels in this struct.
    struct Search_s {
        uint64_t addr;
        Visit& visit;
    } search = {addr, visit};
    return visitOtherThreads(
        self,
        [](const ThreadState_s& thread, void* data) {
            Search_s& search = *static_cast<Search_s*>(data);
            // Pairs with the release store in beginPending: a site seen here brings its address
            // with it. Pending atomics are passed over.
            const veldspar_site* site = __atomic_load_n(&thread.pendingSite, __ATOMIC_ACQUIRE);
            return site != nullptr && !isAtomic(site) &&
                   __atomic_load_n(&thread.pendingAddr, __ATOMIC_RELAXED) == search.addr &&
                   search.visit(thread, site);
        },
        &search);
}

}  // namespace

// The table counts the caller's own flights too, so true may mean just those; the scan used for
// long ranges leaves them out.
bool slotsMayMeet(const FlightBlock_s* own, uint64_t addr, uint64_t size, bool write) {
    if (granuleCount(addr, size) > kMaxProbedGranules) return scanForOverlap(own, addr, size, write, false);
    return anySlot(addr, size, [write](uint64_t at) {
        uint32_t slot = flightSlot(at).load(std::memory_order_relaxed);
        // A slot of 0x00000003, three read flights, stops a write but not a read; 0x00010000, one
        // write flight, stops both.
        return (write ? slot : slot >> kFlightWriteShift) != 0;
    });
}

bool filterMayMeet(const FlightBlock_s* own, uint64_t addr, uint64_t size) {
    if (granuleCount(addr, size) > kMaxProbedGranules) return scanForOverlap(own, addr, size, true, true);
    // The last granule is that of the last byte, so an access ending on a granule border does not
    // test the next one. The size must be at least 1.
    for (uint64_t g = granuleOf(addr), last = granuleOf(addr + size - 1); g <= last; ++g)
        if (flightMayBeAt(g << VELDSPAR_GRANULE_SHIFT)) return true;
    return false;
}

// Unlike slotsMayMeet, a read flight counts here for a read as well.
bool flightsNear(const FlightBlock_s* own, uint64_t addr, uint64_t size) {
    if (granuleCount(addr, size) > kMaxProbedGranules) return scanForOverlap(own, addr, size, true, true);
    return anySlot(addr, size, flightAt);
}

uint64_t meetingAddress(const ThreadState_s& self, uint64_t addr, uint64_t size, bool write) {
    uint64_t epoch = threadEpoch(self);
    uint64_t at = addr;
    bool elsewhere = false;
    forEachPublishedOverlapping(
        self.flightBlock, addr, size, [&](const FlightBlock_s& block, uint32_t i, uint64_t entry) {
            // A flight that starts at addr settles it, whatever its kind or stamp, and replaces an
            // address chosen earlier. For 8 bytes at 0x1004, a write flight at 0x1000 is kept
            // first, but one at 0x1004 found later moves the answer back.
            if (entryAddress(entry) == addr) {
                at = addr;
                return true;
            }
            // Only the first conflicting flight is kept, yet the scan goes on, since a later block
            // may hold one that starts at addr.
            if (!elsewhere && (write || entryWrites(entry)) && !block.stale.load(std::memory_order_acquire) &&
                meetsStamp(epoch, block.stamps[i].load(std::memory_order_acquire))) {
                at = entryAddress(entry);
                elsewhere = true;
            }
            return false;
        });
    return at;
}

namespace {

// Scans the flights that start at `at`, keeping the strongest kind met, and stops at the first
// that makes the answer stale. The visitor returns false both to skip a flight and to go on after
// counting it.
FlightKind flightsAt(const ThreadState_s& self, uint64_t at, uint64_t addr, uint64_t size, uint64_t epoch,
                     MetSites_s& sites, SeenFlights_s* seen, bool toldOnly) {
    FlightKind met = FlightKind::none;
    bool stale = false;
    forEachPublishedAt(self.flightBlock, at, [&](const FlightBlock_s& block, uint32_t i, uint64_t entry) {
        uint64_t stamp = block.stamps[i].load(std::memory_order_acquire);
        // An ended flight stays published until its owner withdraws it. It is skipped before the
        // stale test, so that it does not turn the answer stale.
        if (stamp == kEndedStamp) return false;
        // The told number equals the flight's sequence once markFlightTold has run for it; a
        // number left by an earlier flight in the entry does not match.
        if (toldOnly && block.told[i].load(std::memory_order_acquire) !=
                            __atomic_load_n(&block.flights[i].sequence, __ATOMIC_ACQUIRE))
            return false;
        if (block.stale.load(std::memory_order_acquire) || !meetsStamp(epoch, stamp) ||
            !rangesOverlap(at, entrySize(entry), addr, size)) {
            stale = true;
            return true;
        }
        if (seen != nullptr) {
            if (isAtomic(__atomic_load_n(&block.flights[i].site, __ATOMIC_RELAXED))) {
                stale = true;
                return true;
            }
            // The sequence is read as metFlightAt reads an entry: it names
            // the flight only if the entry stayed published meanwhile.
            uint64_t sequence = __atomic_load_n(&block.flights[i].sequence, __ATOMIC_ACQUIRE);
            // With the list full, or the entry changed since it was loaded, the flights cannot be
            // listed exactly, so the answer is stale rather than incomplete.
            if (seen->count == SeenFlights_s::kMax ||
                block.published[i].load(std::memory_order_acquire) != entry) {
                stale = true;
                return true;
            }
            seen->flights[seen->count++] = {&block, i, sequence};
        }
        // A write outranks a read in either order: a read met after a write leaves the result at
        // write.
        if (entryWrites(entry))
            met = FlightKind::write;
        else if (met == FlightKind::none)
            met = FlightKind::read;
        addMetSite(sites, block.flights[i].site);
        return false;
    });
    // Sites and seen flights gathered before the scan stopped stay in the lists, so a stale answer
    // can come with partly filled ones.
    return stale ? FlightKind::stale : met;
}

}  // namespace

FlightKind otherFlightsAt(const ThreadState_s& self, uint64_t at, uint64_t addr, uint64_t size,
                          MetSites_s& sites, bool toldOnly) {
    return flightsAt(self, at, addr, size, threadEpoch(self), sites, nullptr, toldOnly);
}

FlightKind otherFlightsSeenAt(const ThreadState_s& self, uint64_t addr, uint64_t size, uint64_t epoch,
                              MetSites_s& sites, SeenFlights_s& seen) {
    // Only `seen` is emptied here. Sites are appended to what the caller passes, so the caller has
    // to set that count beforehand.
    seen.count = 0;
    return flightsAt(self, addr, addr, size, epoch, sites, &seen, false);
}

void endOrderedFlightsAt(ThreadState_s& self, uint64_t addr,
                         void (*tell)(ThreadState_s& self, uint32_t tid, const OpenFlight_s& flight)) {
    uint64_t epoch = threadEpoch(self);
    forEachPublishedAt(self.flightBlock, addr, [&](const FlightBlock_s& seen, uint32_t i, uint64_t) {
        // The scan hands out const blocks, but this caller changes another thread's stamps. The
        // entry itself stays published.
        FlightBlock_s& block = const_cast<FlightBlock_s&>(seen);
        uint64_t stamp = block.stamps[i].load(std::memory_order_acquire);
        // The claim comes last because it is the step that changes the entry: flights of a stale
        // block, or ones this thread can still meet, keep their stamp.
        if (block.stale.load(std::memory_order_acquire) || meetsStamp(epoch, stamp) ||
            !claimStamp(block.stamps[i], stamp))
            return false;
        // Claimed: the owner leaves the entry as it is until it reads the end.
        tell(self, block.ownerTid.load(std::memory_order_relaxed), block.flights[i]);
        // Stored after tell has returned and with release, so an owner that acquires the end also
        // sees what was done for it.
        block.stamps[i].store(kEndedStamp, std::memory_order_release);
        return false;
    });
}

// The claim has overwritten the old stamp, so 1 stands in for it, as 0 would mark the flight open.
// Relaxed order is enough because a fork child starts with a single thread.
void unclaimFlights() {
    uint32_t blocks = g_blocksUsed.load(std::memory_order_acquire);
    for (uint32_t b = 0; b < blocks; ++b)
        for (std::atomic<uint64_t>& stamp : g_blocks[b].stamps)
            if (stamp.load(std::memory_order_relaxed) == kClaimedStamp)
                stamp.store(1, std::memory_order_relaxed);
}

void lockMeetingsAt(uint64_t addr) { meetingLock(addr).lock(); }

void unlockMeetingsAt(uint64_t addr) { meetingLock(addr).unlock(); }

// fetch_add returns the count before it: the first of two gets 0 and true, the second 1 and false.
// If the first then ends, a third still gets false. A false result needs its endMeetingAt as well.
bool beginMeetingAt(uint64_t addr) {
    return meetingsUnderWay(addr).fetch_add(1, std::memory_order_acq_rel) == 0;
}

void endMeetingAt(uint64_t addr) { meetingsUnderWay(addr).fetch_sub(1, std::memory_order_acq_rel); }

void beginPending(ThreadState_s& thread, const veldspar_site* site, uint64_t at, uint64_t addr, uint64_t size,
                  const Variable_s* variable, uint64_t position) {
    // A second begin would overwrite the pending address, and endPending would then lower the
    // wrong slot.
    VELDSPAR_INVARIANT(thread.pendingSite == nullptr, "one access pending at a time");
    // With every access delivered nothing looks for them.
    if (!g_config.everyAccess)
        g_pendingSlots[VELDSPAR_FLIGHT_SLOT(at)].fetch_add(1, std::memory_order_seq_cst);
    // What describes the access is written before its site, whose release store at the end makes
    // it visible. The slot is raised earlier still, so a look that finds it at zero can skip the
    // thread list.
    __atomic_store_n(&thread.pendingAddr, at, __ATOMIC_RELAXED);
    __atomic_store_n(&thread.pendingAccess, addr, __ATOMIC_RELAXED);
    __atomic_store_n(&thread.pendingSize, size, __ATOMIC_RELAXED);
    thread.pendingVariable = variable;
    thread.pendingPosition = position;
    thread.pendingHolds.count = 0;
    thread.pendingPublished = false;
    __atomic_store_n(&thread.pendingSite, site, __ATOMIC_RELEASE);
}

// May be called with nothing pending: each part checks for itself whether there is something to
// undo.
void endPending(ThreadState_s& thread) {
    thread.pendingHolds.count = 0;
    if (thread.pendingPublished) {
        unpublishFlight(*thread.flightBlock, 0);
        thread.pendingPublished = false;
    }
    // Without a pending site no slot was raised, and lowering one would wrap it or hide another
    // thread's access.
    if (thread.pendingSite == nullptr) return;
    // The site is cleared before the slot is lowered, the reverse of beginPending. pendingAddr
    // keeps its value and names the slot; everyAccess must read the same in both calls for the
    // counts to balance.
    __atomic_store_n(&thread.pendingSite, nullptr, __ATOMIC_RELEASE);
    if (!g_config.everyAccess)
        g_pendingSlots[VELDSPAR_FLIGHT_SLOT(thread.pendingAddr)].fetch_sub(1, std::memory_order_seq_cst);
}

bool pendingElsewhereAt(const ThreadState_s& self, uint64_t addr, MetSites_s& sites) {
    // With every access delivered the slots are not counted.
    if (!g_config.everyAccess &&
        g_pendingSlots[VELDSPAR_FLIGHT_SLOT(addr)].load(std::memory_order_seq_cst) == 0)
        return false;
    bool found = false;
    // The visitor returns false throughout, so the sites of all matching threads are gathered. A
    // slot raised for another address finds none, and the result is false.
    forEachPendingAt(self, addr, [&](const ThreadState_s&, const veldspar_site* site) {
        addMetSite(sites, site);
        found = true;
        return false;
    });
    return found;
}

bool pendingApartAt(const ThreadState_s& self, uint64_t at, uint64_t addr, uint64_t size) {
    if (g_pendingSlots[VELDSPAR_FLIGHT_SLOT(at)].load(std::memory_order_seq_cst) == 0) return false;
    // The search matches where the access is delivered, the test uses its real bytes: a pending 4
    // bytes at 0x1000 leave 4 bytes at 0x1004 alone, so the answer is true.
    return forEachPendingAt(self, at, [&](const ThreadState_s& thread, const veldspar_site*) {
        return !rangesOverlap(__atomic_load_n(&thread.pendingAccess, __ATOMIC_RELAXED),
                              __atomic_load_n(&thread.pendingSize, __ATOMIC_RELAXED), addr, size);
    });
}

bool metFlightAt(const ThreadState_s& self, uint64_t addr, uint64_t position, const veldspar_site*& site,
                 Variable_s& variable) {
    // Pending accesses are tried before open flights. The outputs are written on a match alone,
    // and the variable is copied while the thread list's lock is held.
    bool pending = forEachPendingAt(self, addr, [&](const ThreadState_s& thread, const veldspar_site* met) {
        if (thread.pendingPosition != position) return false;
        site = met;
        variable = *thread.pendingVariable;
        return true;
    });
    if (pending) return true;
    return forEachPublishedAt(
        self.flightBlock, addr, [&](const FlightBlock_s& block, uint32_t i, uint64_t entry) {
            // The flight is copied first and the entry checked after: if it changed meanwhile, the
            // copy may mix two flights and is dropped.
            OpenFlight_s found = block.flights[i];
            if (found.position != position || block.published[i].load(std::memory_order_acquire) != entry)
                return false;
            site = found.site;
            variable = variableCopy(found.site, found.addr, found.base);
            return true;
        });
}
