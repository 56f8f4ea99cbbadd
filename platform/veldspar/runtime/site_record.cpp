/*
 * Builds a site's record on demand and publishes it through the site's cache with one atomic
 * exchange, then lists it. Unloading a module walks the list to free the records in its address
 * range. The siteRecords lock guards the list alone; the cache is read without it.
 */
#include "site_record.h"

#include <cstring>
#include <vector>

#include "locks.h"

namespace {

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

struct BuiltRecord_s {
    veldspar_site* site;
    SiteRecord_s* record;
};

// Every record built, so that those of an unloaded module can be freed. Never
// destroyed: threads still running at exit keep using records.
std::vector<BuiltRecord_s>& builtRecords() {
    static auto* built = new std::vector<BuiltRecord_s>();
    return *built;
}

}  // namespace

SiteRecord_s& buildSiteRecord(veldspar_site* site, uint32_t offset) {
    SiteRecord_s* built = new SiteRecord_s{{orEmpty(site->name), orEmpty(site->type), offset},
                                           {orEmpty(site->file), site->line},
                                           (site->flags & VELDSPAR_SITE_LIBRARY_HEADER) != 0,
                                           {0}};
    void* expected = nullptr;
    // Two threads may arrive with different offsets, say 0 and 8: the first exchange wins, and
    // both get its record.
    if (__atomic_compare_exchange_n(&site->cache, &expected, built, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
        LockGuard_s guard(RuntimeLock::siteRecords);
        builtRecords().push_back({site, built});
        return *built;
    }
    // Never published, so no other thread can hold it; the failed exchange left the winner's
    // record in expected.
    delete built;
    return *static_cast<SiteRecord_s*>(expected);
}

void freeSiteRecordsIn(uintptr_t low, uintptr_t high) {
    LockGuard_s guard(RuntimeLock::siteRecords);
    std::vector<BuiltRecord_s>& built = builtRecords();
    auto kept = built.begin();
    for (const BuiltRecord_s& entry : built) {
        uintptr_t at = reinterpret_cast<uintptr_t>(entry.site);
        // Kept entries are compacted in place; kept never passes the entry being read.
        if (at < low || at >= high) {
            *kept++ = entry;
            continue;
        }
        // This writes to the module's own data, which must still be mapped.
        __atomic_store_n(&entry.site->cache, nullptr, __ATOMIC_RELEASE);
        delete entry.record;
    }
    built.erase(kept, built.end());
}
