// The plug-in's callbacks as the framework drives them, next to the floor:
// what one lock round trip per callback and one table insert and erase cost
// with no detector around them.
#include <cstdint>
#include <map>
#include <tuple>

#include <benchmark/benchmark.h>

#include "access_map.h"
#include "floor_table_reporter.h"
#include "framework_double.h"
#include "message.h"
#include "pin_mutex.h"

extern "C" bool init();

namespace {

constexpr char kFloorName[] = "floorTwoLockTripsMapInsertErase";

const Variable_s kVariable{"counter", "int", 0};
const Location_s kLocation{"counter.cpp", 42};
// Past the small-string capacity, as a file name joined with its directory is.
const Location_s kLongLocation{"/work/main/bench/workloads/mutex_counter.cpp", 42};

// One cache line per thread, so threads share the table but no data line.
uint64_t slotAddress(int index) { return 0x7f0000001000 + 64 * static_cast<uint64_t>(index); }

void pairAt(benchmark::State& state, uint32_t tid, uint64_t addr, const Location_s& location) {
    const RegisteredCallbacks& callbacks = registeredCallbacks();
    for (auto _ : state) {
        callbacks.beforeWrite(tid, addr, 4, kVariable, location);
        callbacks.afterWrite(tid, addr, 4, kVariable, location);
    }
}

void pairAtFreeAddress(benchmark::State& state) {
    setDoubleStackDepth(static_cast<size_t>(state.range(0)));
    pairAt(state, 1, slotAddress(0), kLocation);
}

void pairAtFreeAddressLongFileName(benchmark::State& state) {
    setDoubleStackDepth(8);
    pairAt(state, 1, slotAddress(0), kLongLocation);
}

void pairOnThreads(benchmark::State& state) {
    setDoubleStackDepth(8);
    pairAt(state, static_cast<uint32_t>(state.thread_index()) + 1, slotAddress(state.thread_index()),
           kLocation);
}

// A second reader's before- and after-call while the first read is pending.
void readMeetsPendingRead(benchmark::State& state) {
    setDoubleStackDepth(8);
    const RegisteredCallbacks& callbacks = registeredCallbacks();
    uint64_t addr = slotAddress(0);
    callbacks.beforeRead(1, addr, 4, kVariable, kLocation);
    for (auto _ : state) {
        callbacks.beforeRead(2, addr, 4, kVariable, kLocation);
        callbacks.afterRead(2, addr, 4, kVariable, kLocation);
    }
    callbacks.afterRead(1, addr, 4, kVariable, kLocation);
}

// A read meeting a pending write: the whole report except the printing.
void raceReportChannelDisabled(benchmark::State& state) {
    setDoubleStackDepth(8);
    const RegisteredCallbacks& callbacks = registeredCallbacks();
    uint64_t addr = slotAddress(0);
    MessageTypeConsoleNoPrefix.disable();
    callbacks.beforeWrite(1, addr, 4, kVariable, kLocation);
    for (auto _ : state) {
        callbacks.beforeRead(2, addr, 4, kVariable, kLocation);
        callbacks.afterRead(2, addr, 4, kVariable, kLocation);
    }
    callbacks.afterWrite(1, addr, 4, kVariable, kLocation);
    MessageTypeConsoleNoPrefix.enable();
}

struct AccessSizedRecord {
    AccessSizedRecord() {}
    alignas(Access_s) unsigned char bytes[sizeof(Access_s)];
};

void floorTwoLockTripsMapInsertErase(benchmark::State& state) {
    PIN_MUTEX lock{};
    std::map<uint64_t, AccessSizedRecord> table;
    uint64_t addr = slotAddress(0);
    for (auto _ : state) {
        PIN_MutexLock(&lock);
        table.emplace(std::piecewise_construct, std::forward_as_tuple(addr), std::forward_as_tuple());
        PIN_MutexUnlock(&lock);
        PIN_MutexLock(&lock);
        table.erase(addr);
        PIN_MutexUnlock(&lock);
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(floorTwoLockTripsMapInsertErase);
BENCHMARK(pairAtFreeAddress)->ArgName("depth")->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(pairAtFreeAddressLongFileName);
BENCHMARK(readMeetsPendingRead);
BENCHMARK(raceReportChannelDisabled);
BENCHMARK(pairOnThreads)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

int main(int argc, char** argv) {
    init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    FloorTableReporter reporter(kFloorName);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
