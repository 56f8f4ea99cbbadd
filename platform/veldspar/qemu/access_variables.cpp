/*
 * Names the variable behind an accessed address by asking three sources in turn: debug information
 * for globals, the heap's block records, then the thread stacks. Each later source is asked only
 * when the earlier ones found nothing.
 */
#include "access_variables.h"

#include "dwarf_globals.h"
#include "frame_text.h"
#include "frames.h"
#include "heap_notices.h"
#include "thread_stacks.h"

Variable_s variableAt(uint64_t address, uint64_t size, bool& atomic) {
    // Only the global branch can set this to true; heap and stack bytes have no type here.
    atomic = false;
    GlobalAt_s global;
    if (globalAt(address, size, global)) {
        atomic = global.atomic;
        return global.variable;
    }
    uint64_t start = 0;
    uint64_t caller = 0;
    if (!heapBlockAt(address, start, caller)) {
        Variable_s stack{"", "", 0};
        threadStackText(address, stack.name);
        return stack;
    }
    std::vector<std::string> descriptions;
    describeFrames({caller}, descriptions);
    FrameParts_s parts = frameParts(descriptions.empty() ? "" : descriptions[0]);
    std::string file = parts.file.empty() ? "??" : parts.file;
    return Variable_s{"(heap from " + parts.function + " at " + file + ":" + std::to_string(parts.line) + ")",
                      "", static_cast<uint32_t>(address - start)};
}
