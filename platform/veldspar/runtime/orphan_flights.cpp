#include "orphan_flights.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "config.h"
#include "flights.h"
#include "lingering.h"
#include "own_flights.h"
#include "races.h"

namespace {

const uint32_t kMaxOrphans = 64;

std::atomic<FlightBlock_s*> g_orphans[kMaxOrphans];
std::atomic<uint32_t> g_orphanCount{0};
std::atomic<bool> g_sweeping{false};

// The least epoch of the threads left, 0 ignored as by leastOtherEpoch: a
// flight stamped at or below it is met by no one.
uint64_t leastEpoch(const ThreadState_s& self) {
    uint64_t least = leastOtherEpoch(self);
    uint64_t own = threadEpoch(self);
    return own != 0 ? std::min(least, own) : least;
}

// Ends what it may of one orphan's flights; whether none is left.
bool sweepBlock(ThreadState_s& self, FlightBlock_s& block, uint64_t least) {
    bool empty = true;
    for (uint32_t i = 0; i < g_config.flights; ++i) {
        OpenFlight_s& flight = block.flights[i];
        if (flight.sequence == 0) continue;
        uint64_t stamp = block.stamps[i].load(std::memory_order_acquire);
        if (stamp != kEndedStamp) {
            if (stamp == kClaimedStamp || stamp > least || !claimStamp(block.stamps[i], stamp)) {
                empty = false;
                continue;
            }
            tellFlightEnd(self, block.ownerTid.load(std::memory_order_relaxed), flight);
            block.stamps[i].store(kEndedStamp, std::memory_order_release);
        }
        meetingEnded(flight.holds);
        unpublishFlight(block, i);
        flight.sequence = 0;
    }
    return empty;
}

}  // namespace

bool adoptOrphanFlights(ThreadState_s& thread) {
    if (thread.flightBlock == nullptr || thread.lingeringFlights == 0 || thread.openFlights != 0)
        return false;
    for (std::atomic<FlightBlock_s*>& orphan : g_orphans) {
        FlightBlock_s* none = nullptr;
        if (!orphan.compare_exchange_strong(none, thread.flightBlock, std::memory_order_acq_rel)) continue;
        g_orphanCount.fetch_add(1, std::memory_order_release);
        thread.flightBlock = nullptr;
        thread.lingeringFlights = 0;
        return true;
    }
    return false;
}

void sweepOrphanFlights(ThreadState_s& self, bool all) {
    if (g_orphanCount.load(std::memory_order_acquire) == 0) return;
    // A fork child's: a sweep the parent had under way went with its thread.
    if (all) g_sweeping.store(false, std::memory_order_relaxed);
    bool idle = false;
    if (!g_sweeping.compare_exchange_strong(idle, true, std::memory_order_acquire)) return;
    uint64_t least = all ? std::numeric_limits<uint64_t>::max() : leastEpoch(self);
    for (std::atomic<FlightBlock_s*>& orphan : g_orphans) {
        FlightBlock_s* block = orphan.load(std::memory_order_acquire);
        if (block == nullptr || !sweepBlock(self, *block, least)) continue;
        // The owner's own index of its flights goes with it.
        std::memset(block->slotHead, 0, sizeof block->slotHead);
        orphan.store(nullptr, std::memory_order_release);
        g_orphanCount.fetch_sub(1, std::memory_order_release);
        freeFlightBlock(block);
    }
    g_sweeping.store(false, std::memory_order_release);
}
