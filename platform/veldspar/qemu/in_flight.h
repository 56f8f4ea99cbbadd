// The accesses in flight: each delivered access from before its before-call
// until after its after-call, a chosen write through its hold, one slot per
// delivering thread; and the look every other access takes at them: the
// count in flight, then a filter of counts by 8-byte granule, then a scan
// of the slots. An access meets one in flight when their bytes overlap and
// one of them writes. The tool's pending access is always one of them, so
// the race ledger finds the access a report names by its frame 0 here.
//
// A meeting thread joins the access in flight (its `meetings`) before it
// reads the slot's fields again; the access's own thread withdraws its
// address first, then waits for the meetings under way to end before its
// after-call, so a meeting's before-call always comes while the tool has
// the access pending. The slot is released after the after-call, so that
// a report made before it finds the access.
#pragma once

#include <atomic>
#include <cstdint>

#include "veldspar.h"

struct GuestInstruction_s;

struct InFlight_s {
    std::atomic<uint64_t> address{0};  // 0: not in flight
    uint64_t size = 0;
    bool isWrite = false;
    uint32_t tid = 0;
    const GuestInstruction_s* instruction = nullptr;
    Variable_s variable;  // as the tool was given it
    // Its address from its before-call until its after-call; both are made
    // under the delivery lock (memory_callback.cpp), which alone reads it.
    uint64_t toolAddress = 0;
    std::atomic<uint32_t> meetings{0};
    std::atomic<bool> claimed{false};
};

extern std::atomic<uint32_t> g_inFlightCount;

inline bool anyInFlight() { return g_inFlightCount.load(std::memory_order_relaxed) != 0; }

// Whether an access may overlap one in flight: the filter's answer, which a
// scan (joinMeeting) confirms.
bool mayMeetInFlight(uint64_t address, uint64_t size);

// Null when every slot is taken: the access is then not delivered.
InFlight_s* publishInFlight(uint64_t address, uint64_t size, bool isWrite, uint32_t tid,
                            const GuestInstruction_s* instruction, const Variable_s& variable);
// After it, no meeting starts and none is under way; after the after-call,
// the slot is released.
void withdrawInFlight(InFlight_s* flight);
void releaseInFlight(InFlight_s* flight);

// Another thread's access in flight that the access conflicts with, joined,
// and its address; null for none.
InFlight_s* joinMeeting(uint64_t address, uint64_t size, bool isWrite, uint32_t tid, uint64_t& metAddress);
void leaveMeeting(InFlight_s* flight);

// Another thread's access the tool may have pending over these bytes, its
// address withdrawn or not; under the delivery lock.
const InFlight_s* pendingInToolAt(uint64_t address, uint64_t size, uint32_t otherThan);

// A delivered access, until its slot is released, whose frame 0 is `frame`
// and whose thread is not `otherThan`; null for none.
const InFlight_s* inFlightWithFrame(uint64_t frame, uint32_t otherThan);

// In a fork child: the other threads did not come along.
void forgetInFlight();
