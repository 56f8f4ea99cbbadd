#include "site_record.h"

namespace {

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

SiteRecord_s& buildSiteRecord(veldspar_site* site, uint32_t offset) {
    SiteRecord_s* built = new SiteRecord_s{{orEmpty(site->name), orEmpty(site->type), offset},
                                           {orEmpty(site->file), site->line},
                                           (site->flags & VELDSPAR_SITE_LIBRARY_HEADER) != 0,
                                           {0}};
    void* expected = nullptr;
    if (__atomic_compare_exchange_n(&site->cache, &expected, built, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        return *built;
    delete built;
    return *static_cast<SiteRecord_s*>(expected);
}
