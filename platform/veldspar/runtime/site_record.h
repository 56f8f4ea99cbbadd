// What the runtime keeps per access site, built on the site's first delivery
// and hung on site->cache for the rest of the run.
#pragma once

#include "site.h"
#include "veldspar.h"

#include <atomic>

struct SiteRecord_s {
    Variable_s variable;  // offset: the one of the site's first delivery
    Location_s location;
    // The site is inline code of a library header (VELDSPAR_SITE_LIBRARY_HEADER).
    bool inSystemCode;
    // How often the site has been chosen (capped): a candidate at it is
    // chosen with a chance of 2^-backoffLevel.
    std::atomic<uint32_t> backoffLevel;
};

inline bool isWrite(const veldspar_site* site) { return (site->flags & VELDSPAR_SITE_WRITE) != 0; }
inline bool isAtomic(const veldspar_site* site) { return (site->flags & VELDSPAR_SITE_ATOMIC) != 0; }
inline bool mayAcquire(const veldspar_site* site) { return (site->flags & VELDSPAR_SITE_ACQUIRE) != 0; }

SiteRecord_s& buildSiteRecord(veldspar_site* site, uint32_t offset);

// Frees the records of the sites in [low, high), a module being unloaded, and
// clears their caches: no thread may be running the module's code.
void freeSiteRecordsIn(uintptr_t low, uintptr_t high);

// The record of a site that has been delivered.
inline const SiteRecord_s& builtRecord(const veldspar_site* site) {
    return *static_cast<const SiteRecord_s*>(__atomic_load_n(&site->cache, __ATOMIC_ACQUIRE));
}

inline SiteRecord_s& siteRecord(veldspar_site* site, uint32_t offset) {
    void* cached = __atomic_load_n(&site->cache, __ATOMIC_ACQUIRE);
    if (__builtin_expect(cached != nullptr, 1)) return *static_cast<SiteRecord_s*>(cached);
    return buildSiteRecord(site, offset);
}
