#include "own_flights.h"

#include <algorithm>

#include "callback_gate.h"
#include "config.h"
#include "flights.h"
#include "races.h"
#include "registration.h"
#include "site_record.h"
#include "symbolizer.h"
#include "variables.h"

namespace {

const uint32_t kMaxOwnHits = 1000;

// The entry to reuse when every one is open.
uint32_t entryToEnd(const FlightBlock_s& block, uint32_t entries) {
    uint32_t oldest = 0;
    uint32_t oldestSampled = entries;
    for (uint32_t i = 0; i < entries; ++i) {
        const OpenFlight_s& flight = block.flights[i];
        if (flight.sequence < block.flights[oldest].sequence) oldest = i;
        if (!flight.firstInThread &&
            (oldestSampled == entries || flight.sequence < block.flights[oldestSampled].sequence))
            oldestSampled = i;
    }
    return oldestSampled != entries ? oldestSampled : oldest;
}

void indexFlight(FlightBlock_s& block, uint32_t index) {
    uint8_t& head = block.slotHead[VELDSPAR_FLIGHT_SLOT(block.flights[index].addr)];
    block.slotNext[index] = head;
    head = static_cast<uint8_t>(index + 1);
}

// A jump out of a signal handler may end a flight published but not yet
// indexed.
void unindexFlight(FlightBlock_s& block, uint32_t index) {
    uint8_t* link = &block.slotHead[VELDSPAR_FLIGHT_SLOT(block.flights[index].addr)];
    while (*link != 0 && *link != index + 1) link = &block.slotNext[*link - 1];
    if (*link != 0) *link = block.slotNext[index];
}

void tellFlightEnd(ThreadState_s& thread, const OpenFlight_s& flight) {
    MemoryAccessCallback after = afterCallback(isWrite(flight.site));
    if (after == nullptr) return;
    insideCallbackGate(thread, [&] {
        after(thread.tid, flight.addr, flight.site->size,
              variableAt(thread, flight.site, flight.addr, flight.base), builtRecord(flight.site).location);
    });
}

}  // namespace

bool anyPausableFlight(const ThreadState_s& thread) {
    const FlightBlock_s& block = *thread.flightBlock;
    for (uint32_t i = 0; i < g_config.flights; ++i)
        if (block.flights[i].sequence != 0 && block.flights[i].pausable) return true;
    return false;
}

void endFlight(ThreadState_s& thread, uint32_t index) {
    OpenFlight_s& flight = thread.flightBlock->flights[index];
    tellFlightEnd(thread, flight);
    meetingEnded(flight.holds);
    dropFlight(thread, index);
}

void dropFlight(ThreadState_s& thread, uint32_t index) {
    FlightBlock_s& block = *thread.flightBlock;
    OpenFlight_s& flight = block.flights[index];
    unindexFlight(block, index);
    unpublishFlight(block, index, flight.addr, isWrite(flight.site));
    flight.sequence = 0;
    --thread.openFlights;
}

int ownFlightAt(const ThreadState_s& thread, uint64_t addr) {
    if (thread.openFlights == 0) return -1;
    const FlightBlock_s& block = *thread.flightBlock;
    for (uint32_t entry = block.slotHead[VELDSPAR_FLIGHT_SLOT(addr)]; entry != 0;
         entry = block.slotNext[entry - 1])
        if (block.flights[entry - 1].addr == addr) return static_cast<int>(entry - 1);
    return -1;
}

bool ownFlightHides(ThreadState_s& thread, const veldspar_site* site, int own) {
    if (own < 0) return false;
    OpenFlight_s& flight = thread.flightBlock->flights[own];
    return !(isWrite(site) && !isWrite(flight.site)) && ++flight.ownHits <= kMaxOwnHits;
}

void makeRoomForFlight(ThreadState_s& thread) {
    if (thread.flightBlock == nullptr || thread.openFlights < g_config.flights) return;
    endFlight(thread, entryToEnd(*thread.flightBlock, g_config.flights));
}

int openFlight(ThreadState_s& thread, veldspar_site* site, uint64_t addr, const void* base, uint64_t position,
               bool firstInThread, bool pausable) {
    if (thread.flightBlock == nullptr) return -1;
    FlightBlock_s& block = *thread.flightBlock;
    uint32_t index = 0;
    while (index < g_config.flights && block.flights[index].sequence != 0) ++index;
    if (index == g_config.flights) return -1;
    publishFlight(block, index,
                  {site, addr, base, ++thread.flightSequence, firstInThread, pausable, 0, position, {{}, 0}});
    indexFlight(block, index);
    ++thread.openFlights;
    return static_cast<int>(index);
}

void endOpenFlights(ThreadState_s& thread) {
    if (thread.openFlights != 0) {
        // A thread that met one of them may still be loading the symbolizer.
        waitForAwaitedDeliveries();
        FlightBlock_s& block = *thread.flightBlock;
        uint32_t order[kMaxFlights];
        uint32_t count = 0;
        for (uint32_t i = 0; i < g_config.flights; ++i)
            if (block.flights[i].sequence != 0) order[count++] = i;
        std::sort(order, order + count, [&block](uint32_t a, uint32_t b) {
            return block.flights[a].sequence < block.flights[b].sequence;
        });
        for (uint32_t i = 0; i < count; ++i) endFlight(thread, order[i]);
    }
    if (thread.flightBlock != nullptr) thread.flightBlock->stale.store(false, std::memory_order_release);
}

void dropOpenFlights(ThreadState_s& thread) {
    if (thread.flightBlock == nullptr) return;
    for (uint32_t i = 0; i < g_config.flights; ++i)
        if (thread.flightBlock->flights[i].sequence != 0) dropFlight(thread, i);
    thread.flightBlock->stale.store(false, std::memory_order_release);
}

bool flightsStale(const ThreadState_s& thread) {
    return thread.flightBlock != nullptr && thread.flightBlock->stale.load(std::memory_order_relaxed);
}

void markFlightsStale(ThreadState_s& thread) {
    thread.flightBlock->stale.store(true, std::memory_order_seq_cst);
}
