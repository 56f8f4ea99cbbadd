#include "variables.h"

#include "globals.h"
#include "heap_blocks.h"
#include "object_layout.h"
#include "site_record.h"
#include "thread_stacks.h"

uint32_t offsetIn(uint64_t address, const void* base) {
    return base != nullptr ? static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(base)) : 0;
}

namespace {

// The registered record or array starting at `start`.
const RegisteredGlobal_s* laidOutGlobalAt(uint64_t start) {
    const RegisteredGlobal_s* global = globalAt(start);
    return global != nullptr && global->start == start && global->layout != nullptr ? global : nullptr;
}

// The part of a laid-out global that a thread's scratch variable names, as
// describeGlobal last filled it in; layout null when something else did.
struct DescribedPart_s {
    const OwnedLayout_s* layout;
    uint64_t start;
    uint64_t offset;
};

__thread DescribedPart_s t_scratchPart;

// With `part`, `into` is the scratch variable: the same part again (a loop
// on one member, every access delivered) copies no text.
const Variable_s& describeGlobal(Variable_s& into, DescribedPart_s* part, const RegisteredGlobal_s& global,
                                 uint64_t address) {
    uint64_t offset = address - global.start;
    if (part != nullptr && part->layout == global.layout.get() && part->start == global.start &&
        part->offset == offset)
        return into;
    describePart(global.layout->layout, global.name, true, global.end - global.start, offset, into);
    if (part != nullptr) *part = {global.layout.get(), global.start, offset};
    return into;
}

// Fills `into` unless the site's record already names the variable as it is.
// The scratch variable keeps the strings it last held, so repeated accesses
// to one variable copy no text. Compared by content, not by where they came
// from: a registered global's entry may be freed and its memory reused.
const Variable_s& resolve(Variable_s& into, DescribedPart_s* part, const veldspar_site* site,
                          uint64_t address, const void* base) {
    const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(site->cache);
    const std::string* name = &record.variable.name;
    const std::string* type = &record.variable.type;
    uint32_t offset = offsetIn(address, base);
    if (base == nullptr) {
        // A site without a named variable may still reach a global or a
        // heap block through a pointer.
        const RegisteredGlobal_s* global = globalAt(address);
        const Variable_s* heap = global == nullptr ? keptVariableAt(address) : nullptr;
        if (global != nullptr && global->layout != nullptr) {
            return describeGlobal(into, part, *global, address);
        } else if (global != nullptr) {
            name = &global->name;
            type = &global->type;
            offset = static_cast<uint32_t>(address - global->start);
        } else if (heap != nullptr) {
            name = &heap->name;
            type = &heap->type;
            offset = heap->offset;
        } else if (threadStackText(address, into.name)) {
            if (part != nullptr) part->layout = nullptr;
            into.type.clear();
            into.offset = 0;
            return into;
        } else {
            return record.variable;
        }
    } else if (stackObjectStartsAt(reinterpret_cast<uintptr_t>(base))) {
        // Read as it reads through a pointer from another function.
        const Variable_s* local = keptVariableAt(address);
        if (local == nullptr) return record.variable;
        name = &local->name;
        type = &local->type;
        offset = local->offset;
    } else if (const RegisteredGlobal_s* global = laidOutGlobalAt(reinterpret_cast<uintptr_t>(base))) {
        return describeGlobal(into, part, *global, address);
    } else if (record.variable.offset == offset) {
        return record.variable;
    }
    if (part != nullptr) part->layout = nullptr;
    if (into.name != *name) into.name = *name;
    if (into.type != *type) into.type = *type;
    into.offset = offset;
    return into;
}

}  // namespace

const Variable_s& variableAt(ThreadState_s& thread, const veldspar_site* site, uint64_t addr,
                             const void* base) {
    return resolve(scratchVariable(thread), &t_scratchPart, site, addr, base);
}

Variable_s variableCopy(const veldspar_site* site, uint64_t addr, const void* base) {
    Variable_s copy;
    return resolve(copy, nullptr, site, addr, base);
}
