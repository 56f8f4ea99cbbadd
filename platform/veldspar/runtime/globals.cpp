#include "globals.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "export.h"

namespace {

// Sorted by start; never changed once published. Entries overlap only when
// modules share a variable (an inline variable, a template's static member),
// and then they are the same range.
struct Snapshot_s {
    std::vector<RegisteredGlobal_s> globals;
};

std::mutex g_registrationLock;
std::atomic<const Snapshot_s*> g_snapshot{nullptr};

// A reader may still be searching a replaced snapshot, so none is ever freed.
// There is one per registration and unregistration: a few per loaded module.
// The list itself is never destroyed, so threads still running at exit keep
// their snapshot.
std::vector<const Snapshot_s*>& retiredSnapshots() {
    static auto* retired = new std::vector<const Snapshot_s*>();
    return *retired;
}

void publish(std::vector<RegisteredGlobal_s> globals) {
    std::sort(globals.begin(), globals.end(),
              [](const RegisteredGlobal_s& a, const RegisteredGlobal_s& b) { return a.start < b.start; });
    auto* next = new Snapshot_s{std::move(globals)};
    const Snapshot_s* previous = g_snapshot.exchange(next, std::memory_order_acq_rel);
    if (previous != nullptr) retiredSnapshots().push_back(previous);
}

std::vector<RegisteredGlobal_s> currentGlobals() {
    const Snapshot_s* current = g_snapshot.load(std::memory_order_acquire);
    return current != nullptr ? current->globals : std::vector<RegisteredGlobal_s>();
}

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void registerGlobals(const veldspar_global* table, size_t count) {
    std::lock_guard<std::mutex> guard(g_registrationLock);
    std::vector<RegisteredGlobal_s> globals = currentGlobals();
    for (size_t i = 0; i < count; ++i) {
        uint64_t start = reinterpret_cast<uint64_t>(table[i].start);
        globals.push_back({start, start + table[i].size, orEmpty(table[i].name),
                           orEmpty(table[i].type), table});
    }
    publish(std::move(globals));
}

void unregisterGlobals(const veldspar_global* table) {
    std::lock_guard<std::mutex> guard(g_registrationLock);
    std::vector<RegisteredGlobal_s> globals = currentGlobals();
    auto removed = std::remove_if(globals.begin(), globals.end(),
                                  [table](const RegisteredGlobal_s& global) { return global.table == table; });
    if (removed == globals.end()) return;
    globals.erase(removed, globals.end());
    publish(std::move(globals));
}

const RegisteredGlobal_s* globalAt(uint64_t address) {
    const Snapshot_s* snapshot = g_snapshot.load(std::memory_order_acquire);
    if (snapshot == nullptr) return nullptr;
    const std::vector<RegisteredGlobal_s>& globals = snapshot->globals;
    auto after = std::upper_bound(globals.begin(), globals.end(), address,
                                  [](uint64_t at, const RegisteredGlobal_s& global) { return at < global.start; });
    if (after == globals.begin()) return nullptr;
    const RegisteredGlobal_s& candidate = *(after - 1);
    return address < candidate.end ? &candidate : nullptr;
}

extern "C" {

VELDSPAR_EXPORT void __veldspar_register_globals(const veldspar_global* table, size_t count) {
    registerGlobals(table, count);
}

VELDSPAR_EXPORT void __veldspar_unregister_globals(const veldspar_global* table) {
    unregisterGlobals(table);
}

}
