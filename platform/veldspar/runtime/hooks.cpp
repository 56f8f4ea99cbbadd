// The two entry points the instrumentation calls around every access.
#include "export.h"
#include "registration.h"
#include "site.h"
#include "site_record.h"
#include "thread_state.h"

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

namespace {

const Variable_s& variableAt(ThreadState_s& thread, const veldspar_site* site,
                             const SiteRecord_s& record, uint32_t offset) {
    if (likely(record.variable.offset == offset)) return record.variable;
    Variable_s& scratch = scratchVariable(thread);
    if (thread.scratchSite != site) {
        scratch.name = record.variable.name;
        scratch.type = record.variable.type;
        thread.scratchSite = site;
    }
    scratch.offset = offset;
    return scratch;
}

}  // namespace

extern "C" {

// Kept out of line with a frame of its own: the saved return address in that
// frame is the position of the access, where THREAD_GetBacktrace starts.
VELDSPAR_EXPORT __attribute__((noinline)) void __veldspar_before(veldspar_site* site, void* addr,
                                                                 const void* base) {
    ThreadState_s& thread = g_threadState;
    if (unlikely(thread.inCallback || thread.flightSite != nullptr)) return;
    thread.inCallback = true;
    if (unlikely(!thread.ready)) setUpThread(thread);
    bool write = (site->flags & VELDSPAR_SITE_WRITE) != 0;
    MemoryAccessCallback before = beforeCallback(write);
    if (before == nullptr && afterCallback(write) == nullptr) {
        thread.inCallback = false;
        return;
    }
    uint32_t offset = base != nullptr
                          ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(addr) -
                                                  reinterpret_cast<uintptr_t>(base))
                          : 0;
    const SiteRecord_s& record = siteRecord(site, offset);
    const Variable_s& variable = variableAt(thread, site, record, offset);
    thread.flightSite = site;
    thread.flightAddr = reinterpret_cast<uint64_t>(addr);
    thread.flightVariable = &variable;
    if (before != nullptr) {
        thread.accessFrame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        before(thread.tid, reinterpret_cast<uint64_t>(addr), site->size, variable, record.location);
        thread.accessFrame = 0;
    }
    thread.inCallback = false;
}

VELDSPAR_EXPORT void __veldspar_after(veldspar_site* site, void* addr) {
    ThreadState_s& thread = g_threadState;
    if (likely(thread.flightSite != site)) return;
    if (thread.inCallback || thread.flightAddr != reinterpret_cast<uint64_t>(addr)) return;
    thread.inCallback = true;
    MemoryAccessCallback after = afterCallback((site->flags & VELDSPAR_SITE_WRITE) != 0);
    if (after != nullptr) {
        const SiteRecord_s& record = *static_cast<const SiteRecord_s*>(site->cache);
        after(thread.tid, thread.flightAddr, site->size, *thread.flightVariable, record.location);
    }
    thread.flightSite = nullptr;
    thread.inCallback = false;
}

}
