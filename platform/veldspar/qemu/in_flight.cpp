/*
 * Publishes accesses in a fixed table of slots and lets other threads find one that conflicts with
 * theirs. A slot is claimed by compare-exchange, becomes visible when its address is stored, is
 * hidden when the address goes back to 0, and is free again once `claimed` is cleared. The filter
 * and the total count follow the address, so that lookups can mostly avoid the table.
 */
#include "in_flight.h"

#include <sched.h>

#include "hold_choice.h"
#include "instructions.h"

std::atomic<uint32_t> g_inFlightCount{0};

namespace {

const uint32_t kSlots = 512;
const uint32_t kFilterBits = 12;
const uint64_t kMaxFilterGranules = 16;
// A meeting that takes longer than this is stuck (a before-call that never
// returns); the holder ends its write anyway.
const uint64_t kMaxMeetingWaitNs = 1000000000;

InFlight_s g_slots[kSlots];
std::atomic<uint16_t> g_filter[1u << kFilterBits];

// The top 12 bits of the product pick one of 4096 counters. Granules that share a counter cost a
// needless scan, not a missed meeting.
uint32_t filterIndex(uint64_t granule) {
    return static_cast<uint32_t>((granule * 0x9e3779b97f4a7c15ull) >> (64 - kFilterBits));
}

uint64_t firstGranule(uint64_t address) { return address >> 3; }
// The size must be at least 1: with 0 at a granule boundary, the last granule would come before
// the first.
uint64_t lastGranule(uint64_t address, uint64_t size) { return (address + size - 1) >> 3; }

// Address 0x1006 with size 4 covers bytes up to 0x1009, so granules 0x200 and 0x201 are counted. A
// delta of -1 becomes 65535, which subtracts one by wrapping. Withdrawal must pass the address and
// size that were published, or counts stay behind.
void countInFilter(uint64_t address, uint64_t size, int delta) {
    uint64_t last = std::min(lastGranule(address, size), firstGranule(address) + kMaxFilterGranules - 1);
    for (uint64_t g = firstGranule(address); g <= last; ++g)
        g_filter[filterIndex(g)].fetch_add(static_cast<uint16_t>(delta), std::memory_order_seq_cst);
}

// The ranges are half-open: 8 bytes at 0x10 and 8 bytes at 0x18 touch but do not overlap.
bool overlaps(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) {
    return a < b + bSize && b < a + aSize;
}

}  // namespace

bool mayMeetInFlight(uint64_t address, uint64_t size) {
    if (lastGranule(address, size) - firstGranule(address) >= kMaxFilterGranules) return true;
    for (uint64_t g = firstGranule(address); g <= lastGranule(address, size); ++g)
        if (g_filter[filterIndex(g)].load(std::memory_order_relaxed) != 0) return true;
    // A longer flight is counted by its first granules only.
    return false;
}

InFlight_s* publishInFlight(uint64_t address, uint64_t size, bool isWrite, uint32_t tid,
                            const GuestInstruction_s* instruction, const Variable_s& variable) {
    for (InFlight_s& flight : g_slots) {
        bool expected = false;
        // The plain load skips taken slots without the costlier compare-exchange.
        if (flight.claimed.load(std::memory_order_relaxed) ||
            !flight.claimed.compare_exchange_strong(expected, true, std::memory_order_acquire))
            continue;
        flight.size = size;
        flight.isWrite = isWrite;
        flight.tid = tid;
        flight.instruction = instruction;
        flight.variable = variable;
        // Stored after the other fields, with release, so that a thread which acquires this
        // address also sees the size, thread and variable that belong to it.
        flight.address.store(address, std::memory_order_release);
        countInFilter(address, size, 1);
        g_inFlightCount.fetch_add(1, std::memory_order_seq_cst);
        return &flight;
    }
    return nullptr;
}

void withdrawInFlight(InFlight_s* flight) {
    // Cleared before the wait, or new meetings could keep joining and prolong it. The old value is
    // kept because the filter must be uncounted with it.
    uint64_t address = flight->address.exchange(0, std::memory_order_seq_cst);
    countInFilter(address, flight->size, -1);
    g_inFlightCount.fetch_sub(1, std::memory_order_seq_cst);
    uint64_t start = monotonicNs();
    while (flight->meetings.load(std::memory_order_acquire) != 0 && monotonicNs() - start < kMaxMeetingWaitNs)
        sched_yield();
}

// Pairs with the acquire in publishInFlight, so the next owner's writes to the slot come after
// this owner's last use.
void releaseInFlight(InFlight_s* flight) { flight->claimed.store(false, std::memory_order_release); }

InFlight_s* joinMeeting(uint64_t address, uint64_t size, bool isWrite, uint32_t tid,
                        uint64_t& flightAddress) {
    for (InFlight_s& flight : g_slots) {
        flightAddress = flight.address.load(std::memory_order_acquire);
        if (flightAddress == 0 || flight.tid == tid || !(isWrite || flight.isWrite) ||
            !overlaps(address, size, flightAddress, flight.size))
            continue;
        flight.meetings.fetch_add(1, std::memory_order_seq_cst);
        // Joining first and looking again closes the gap after the first look: an unchanged
        // address means the owner's withdrawal will wait for this meeting; a changed one undoes
        // the join and the scan goes on.
        if (flight.address.load(std::memory_order_seq_cst) == flightAddress) return &flight;
        flight.meetings.fetch_sub(1, std::memory_order_release);
    }
    return nullptr;
}

void leaveMeeting(InFlight_s* flight) { flight->meetings.fetch_sub(1, std::memory_order_release); }

const InFlight_s* pendingInToolAt(uint64_t address, uint64_t size, uint32_t otherThan) {
    for (const InFlight_s& flight : g_slots)
        if (flight.toolAddress != 0 && flight.tid != otherThan &&
            overlaps(address, size, flight.toolAddress, flight.size))
            return &flight;
    return nullptr;
}

const InFlight_s* inFlightWithFrame(uint64_t frame, uint32_t otherThan) {
    for (const InFlight_s& flight : g_slots)
        if (flight.claimed.load(std::memory_order_acquire) && flight.tid != otherThan &&
            flight.instruction->next == frame)
            return &flight;
    return nullptr;
}

// The filter and the count are cleared along with the slots, since the vanished threads would
// never subtract what they added. Relaxed stores do, as only the forking thread runs in the child.
void forgetInFlight() {
    for (InFlight_s& flight : g_slots) {
        flight.address.store(0, std::memory_order_relaxed);
        flight.toolAddress = 0;
        flight.meetings.store(0, std::memory_order_relaxed);
        flight.claimed.store(false, std::memory_order_relaxed);
    }
    for (auto& count : g_filter) count.store(0, std::memory_order_relaxed);
    g_inFlightCount.store(0, std::memory_order_relaxed);
}
