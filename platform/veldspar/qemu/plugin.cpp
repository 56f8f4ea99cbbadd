// The QEMU plug-in's entry: reads the options, starts the tool, and hooks
// translation (a memory callback on every instruction), the guest's system
// calls (the guest library's heap notices, fork, exit_group) and exit.
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "code_scope.h"
#include "export.h"
#include "frames.h"
#include "framework.h"
#include "guest_calls.h"
#include "log_file.h"
#include "guest_threads.h"
#include "heap_notices.h"
#include "in_flight.h"
#include "instructions.h"
#include "memory_callback.h"
#include "program_exit.h"
#include "qemu_api.h"
#include "race_ledger.h"
#include "runtime_directory.h"
#include "settings.h"
#include "waiting_calls.h"

extern "C" VELDSPAR_EXPORT const int qemu_plugin_version = 1;

namespace {

const int64_t kClone = 56;
const int64_t kFork = 57;
const int64_t kVfork = 58;
const int64_t kExitGroup = 231;
const int64_t kClone3 = 435;

std::mutex g_instructionsLock;
// Each instruction translated, by address; retranslation (after a flush)
// finds its record, with its site number and sampling state.
std::unordered_map<uint64_t, GuestInstruction_s*>& g_instructions =
    *new std::unordered_map<uint64_t, GuestInstruction_s*>();
uint32_t g_nextSite = 0;

void say(const std::string& message) {
    std::string line = "veldspar: " + message + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

const uint8_t* bytesOf(const qemu_plugin_insn* insn) {
    return static_cast<const uint8_t*>(qemu_plugin_insn_data(insn));
}

GuestInstruction_s* instructionRecord(const qemu_plugin_insn* insn, bool beforeFence) {
    uint64_t address = qemu_plugin_insn_vaddr(insn);
    size_t size = qemu_plugin_insn_size(insn);
    const uint8_t* bytes = bytesOf(insn);
    std::lock_guard<std::mutex> guard(g_instructionsLock);
    GuestInstruction_s*& record = g_instructions[address];
    if (record == nullptr || record->next != address + size) {
        record = new GuestInstruction_s();
        record->address = address;
        record->next = address + size;
        record->site = g_nextSite++;
        classifyInstruction(bytes, size, *record);
        record->inScope = codeInScope(address);
    }
    if (beforeFence) record->atomic = true;
    record->role = roleOf(*record);
    return record;
}

// Every instruction gets a callback, memory or not: 7.2 runs a helper's
// memory callbacks (an atomic's, xsave's, fldt's) with the userdata of an
// earlier instruction that has one when the helper's own instruction has
// none. What each is registered for, as 7.2 reads it (measured: it calls a
// callback registered for reads at stores only, one for writes at loads and
// stores): an instruction that wants no access gets neither, which 7.2 calls
// at no access of its own nor passes on to a helper, so out of scope only
// calls, returns and atomics cost a callback; a call and an instruction
// whose stores alone tell its effect get their stores only.
const qemu_plugin_mem_rw kNoAccesses = static_cast<qemu_plugin_mem_rw>(0);
const qemu_plugin_mem_rw kStoresOnly = QEMU_PLUGIN_MEM_R;

qemu_plugin_mem_rw accessesWanted(const GuestInstruction_s& instruction) {
    if (instruction.role == Role::ignored) return kNoAccesses;
    if (instruction.call || (instruction.accesses == Accesses::stores && !instruction.atomic))
        return kStoresOnly;
    return QEMU_PLUGIN_MEM_RW;
}

// A loop that only loads, a block's last instruction branching back to an
// earlier one of the block, is a spin on those loads: a compiler keeps a
// plain load out of such a loop, so they are atomic (or volatile) loads,
// whatever their instructions look like, such as C11's acquire loads. The
// loop's first pass may be part of the block before it, hence any earlier
// instruction of the block. Returns where the loop starts, or the count.
size_t spinLoopStart(qemu_plugin_tb* tb, const std::vector<GuestInstruction_s*>& records) {
    size_t count = records.size();
    uint64_t target = 0;
    const qemu_plugin_insn* last = qemu_plugin_tb_get_insn(tb, count - 1);
    if (!relativeBranch(bytesOf(last), qemu_plugin_insn_size(last), records[count - 1]->address, target))
        return count;
    size_t start = 0;
    while (start < count && records[start]->address != target) ++start;
    bool loads = false;
    for (size_t i = start; i < count; ++i) {
        if (!records[i]->touchesMemory) continue;
        if (records[i]->accesses != Accesses::loads) return count;
        loads = true;
    }
    return loads ? start : count;
}

void onTranslation(qemu_plugin_id_t, qemu_plugin_tb* tb) {
    size_t count = qemu_plugin_tb_n_insns(tb);
    std::vector<GuestInstruction_s*> records;
    for (size_t i = 0; i < count; ++i) {
        const qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        const qemu_plugin_insn* following = i + 1 < count ? qemu_plugin_tb_get_insn(tb, i + 1) : nullptr;
        bool beforeFence =
            following != nullptr && isFence(bytesOf(following), qemu_plugin_insn_size(following));
        records.push_back(instructionRecord(insn, beforeFence));
    }
    for (size_t i = count > 0 ? spinLoopStart(tb, records) : 0; i < count; ++i) {
        if (!records[i]->touchesMemory) continue;
        records[i]->atomic = true;
        records[i]->role = roleOf(*records[i]);
    }
    for (size_t i = 0; i < count; ++i)
        qemu_plugin_register_vcpu_mem_cb(qemu_plugin_tb_get_insn(tb, i), onMemoryAccess,
                                         QEMU_PLUGIN_CB_NO_REGS, accessesWanted(*records[i]), records[i]);
}

void onSyscall(qemu_plugin_id_t, unsigned int, int64_t number, uint64_t a1, uint64_t a2, uint64_t a3,
               uint64_t a4, uint64_t, uint64_t, uint64_t, uint64_t) {
    if (waitsInCall(number, a2)) {
        beginWaiting(currentThread());
    } else if (number == VELDSPAR_GUEST_SYSCALL) {
        if (a1 == VELDSPAR_GUEST_ALLOCATED)
            noteAllocated(a2, a3, a4);
        else if (a1 == VELDSPAR_GUEST_FREED)
            noteFreed(a2);
    } else if (number == kClone) {
        currentThread().cloneFlags = a1;
        if ((a1 & CLONE_THREAD) != 0) noteThreadStarting();
    } else if (number == kClone3) {
        // Guest addresses are host addresses; flags are the first field.
        currentThread().cloneFlags = a1 != 0 ? *reinterpret_cast<const uint64_t*>(a1) : 0;
        if ((currentThread().cloneFlags & CLONE_THREAD) != 0) noteThreadStarting();
    } else if (number == kFork || number == kVfork) {
        currentThread().cloneFlags = 0;
    } else if (number == kExitGroup) {
        noteExitGroup(currentThread());
    }
}

// QEMU runs a vfork, or a clone sharing memory with CLONE_VFORK, as a fork.
void onSyscallReturn(qemu_plugin_id_t, unsigned int, int64_t number, int64_t result) {
    GuestThread_s& thread = currentThread();
    endWaiting(thread);
    if (result < 0 && (number == kClone || number == kClone3) && (thread.cloneFlags & CLONE_THREAD) != 0)
        noteThreadNotStarted();
    if (result != 0 || (number != kClone && number != kClone3 && number != kFork && number != kVfork)) return;
    uint64_t flags = thread.cloneFlags;
    if ((flags & CLONE_VM) != 0 && (flags & CLONE_VFORK) == 0) return;
    forgetInFlight();
    forgetToolCalls();
    keepOnlyCurrentThread();
    forgetRaces();
    reopenLogInChild();
}

void onVcpuExit(qemu_plugin_id_t, unsigned int) { endCurrentThread(); }

void onExit(qemu_plugin_id_t, void*) { endRun(); }

}  // namespace

extern "C" VELDSPAR_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t*, int, char**) {
    const char* text = std::getenv("VELDSPAR_OPTIONS");
    Options_s options = defaultOptions();
    std::string error;
    if (!parseOptionsVariable(text, options, error)) {
        say(error);
        _exit(125);
    }
    std::string unsupported = unsupportedOption(options);
    if (!unsupported.empty()) {
        say(unsupported);
        _exit(125);
    }
    std::string directory = runtimeDirectory();
    setCodeScope(options.libraries, directory);
    loadSymbolizer(directory);
    startTool(options, splitOptionText(text != nullptr ? text : ""), directory);
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslation);
    qemu_plugin_register_vcpu_exit_cb(id, onVcpuExit);
    qemu_plugin_register_vcpu_syscall_cb(id, onSyscall);
    qemu_plugin_register_vcpu_syscall_ret_cb(id, onSyscallReturn);
    qemu_plugin_register_atexit_cb(id, onExit, nullptr);
    return 0;
}
