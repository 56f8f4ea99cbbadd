#include "globals.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "locks.h"

namespace {

struct Range_s {
    uint64_t start;
    uint64_t end;
};

// Never changed once published. Entries overlap only when modules share a
// variable (an inline variable, a template's static member), and then they are
// the same range.
struct Snapshot_s {
    // The span of all the ranges, so that most misses cost two comparisons.
    uint64_t low;
    uint64_t high;
    std::vector<Range_s> ranges;  // sorted by start; ranges[i] is that of globals[i]
    std::vector<RegisteredGlobal_s> globals;
};

std::atomic<const Snapshot_s*> g_snapshot{nullptr};

// Replaced snapshots a reader may still be searching, until the runtime
// knows none is (freeReplacedGlobals). Never destroyed itself, so threads
// still running at exit keep their snapshot.
std::vector<const Snapshot_s*>& retiredSnapshots() {
    static auto* retired = new std::vector<const Snapshot_s*>();
    return *retired;
}

void publish(std::vector<RegisteredGlobal_s> globals) {
    std::sort(globals.begin(), globals.end(),
              [](const RegisteredGlobal_s& a, const RegisteredGlobal_s& b) { return a.start < b.start; });
    auto* next = new Snapshot_s{UINT64_MAX, 0, {}, std::move(globals)};
    for (const RegisteredGlobal_s& global : next->globals) {
        next->low = std::min(next->low, global.start);
        next->high = std::max(next->high, global.end);
        next->ranges.push_back({global.start, global.end});
    }
    // Sequentially consistent: a reader that the runtime does not see in the
    // callback gate afterwards sees this snapshot (see callback_gate.h).
    const Snapshot_s* previous = g_snapshot.exchange(next, std::memory_order_seq_cst);
    if (previous != nullptr) retiredSnapshots().push_back(previous);
}

std::vector<RegisteredGlobal_s> currentGlobals() {
    const Snapshot_s* current = g_snapshot.load(std::memory_order_acquire);
    return current != nullptr ? current->globals : std::vector<RegisteredGlobal_s>();
}

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void registerGlobals(const veldspar_global* table, size_t count) {
    LockGuard_s guard(RuntimeLock::registrations);
    std::vector<RegisteredGlobal_s> globals = currentGlobals();
    for (size_t i = 0; i < count; ++i) {
        uint64_t start = reinterpret_cast<uint64_t>(table[i].start);
        globals.push_back({start, start + table[i].size, orEmpty(table[i].name), orEmpty(table[i].type),
                           table, table[i].layout != nullptr ? copyLayout(*table[i].layout) : nullptr});
    }
    publish(std::move(globals));
}

void unregisterGlobals(const veldspar_global* table) {
    LockGuard_s guard(RuntimeLock::registrations);
    std::vector<RegisteredGlobal_s> globals = currentGlobals();
    auto removed = std::remove_if(globals.begin(), globals.end(), [table](const RegisteredGlobal_s& global) {
        return global.table == table;
    });
    if (removed == globals.end()) return;
    globals.erase(removed, globals.end());
    publish(std::move(globals));
}

void freeReplacedGlobals() {
    LockGuard_s guard(RuntimeLock::registrations);
    for (const Snapshot_s* snapshot : retiredSnapshots()) delete snapshot;
    retiredSnapshots().clear();
}

const RegisteredGlobal_s* globalAt(uint64_t address) {
    const Snapshot_s* snapshot = g_snapshot.load(std::memory_order_seq_cst);
    if (snapshot == nullptr || address < snapshot->low || address >= snapshot->high) return nullptr;
    const std::vector<Range_s>& ranges = snapshot->ranges;
    auto after = std::upper_bound(ranges.begin(), ranges.end(), address,
                                  [](uint64_t at, const Range_s& range) { return at < range.start; });
    size_t index = after - ranges.begin() - 1;
    return address < ranges[index].end ? &snapshot->globals[index] : nullptr;
}
