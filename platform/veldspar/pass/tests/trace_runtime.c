/* A stand-in for libveldspar.so: prints every access as
 * kind|file|line|name|type|offset|size|return address (relative to the
 * executable's start) on standard error and aborts when the calls do not pair
 * up as nested before/after brackets on each thread, or when one access is
 * bracketed twice. */
#define _GNU_SOURCE
#include "site.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

enum { kMaxOpen = 8 };

static __thread struct {
    struct veldspar_site* site;
    void* addr;
} open_accesses[kMaxOpen];
static __thread int open_count;

static void fail(const char* what, const struct veldspar_site* site)
{
    fprintf(stderr, "VIOLATION %s at %s:%d\n", what, site->file, (int)site->line);
    abort();
}

void __veldspar_before(struct veldspar_site* site, void* addr, const void* base)
{
    if (site->cache || site->reserved || site->flags > VELDSPAR_SITE_WRITE)
        fail("malformed site record", site);
    if (open_count == kMaxOpen)
        fail("before-calls nested too deep", site);
    /* Only a memory transfer nests, and its two sides differ in kind. */
    for (int i = 0; i < open_count; ++i)
        if (open_accesses[i].addr == addr && open_accesses[i].site->flags == site->flags)
            fail("access bracketed twice", site);
    open_accesses[open_count].site = site;
    open_accesses[open_count].addr = addr;
    ++open_count;
    char offset[32] = "-";
    if (base)
        snprintf(offset, sizeof offset, "%td", (const char*)addr - (const char*)base);
    /* The byte before the return address lies in the call instruction. */
    const char* call = (const char*)__builtin_return_address(0) - 1;
    Dl_info image;
    if (!dladdr(call, &image))
        fail("call outside any image", site);
    fprintf(stderr, "%c|%s|%d|%s|%s|%s|%u|0x%tx\n", (site->flags & VELDSPAR_SITE_WRITE) ? 'W' : 'R',
            site->file, (int)site->line, site->name, site->type, offset, (unsigned)site->size,
            call - (const char*)image.dli_fbase);
}

void __veldspar_after(struct veldspar_site* site, void* addr)
{
    if (open_count == 0)
        fail("after-call without before-call", site);
    --open_count;
    if (open_accesses[open_count].site != site || open_accesses[open_count].addr != addr)
        fail("after-call does not close the latest before-call", site);
}
