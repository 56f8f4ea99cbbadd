/* A stand-in for libveldspar.so that wants every access: its countdown stays
 * 0, and its flight site is set while any access is open. It prints each as
 * kind|file|line|name|type|offset|size|return address (relative to the
 * executable's start), kind R or W, AR or AW for an atomic access, on
 * standard error, and aborts when the calls do not pair
 * up as nested before/after brackets on each thread, or when one access is
 * bracketed twice. An access with a null base inside a registered global
 * prints that global's name and type and "@offset"; one outside any prints the
 * site's and "-". Registrations print as "registered|TABLE|COUNT" and
 * "unregistered|TABLE". Its threads always have flights open, so every release
 * check calls it; each call prints as "release|return address". */
#define _GNU_SOURCE
#include "site.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

enum { kMaxOpen = 8, kMaxTables = 16 };

__thread struct veldspar_thread __veldspar_thread = {.open_flights = 1};
/* Every slot counts read and write flights, so every atomic's check calls. */
uint32_t __veldspar_flights[1 << VELDSPAR_FLIGHT_SLOT_BITS] = {[0 ...(1 << VELDSPAR_FLIGHT_SLOT_BITS) - 1] = 0x10001};
/* Never one thread alone, so no loop runs its plain clone. */
uint64_t __veldspar_running = 2;
uint64_t __veldspar_epoch = 1;
__thread uint64_t __veldspar_acquired_epoch;

static __thread struct {
    struct veldspar_site* site;
    void* addr;
} open_accesses[kMaxOpen];
static __thread int open_count;

/* Changed only by constructors and destructors, on one thread. */
static struct {
    const struct veldspar_global* table;
    size_t count;
} tables[kMaxTables];
static int table_count;

static void fail(const char* what, const struct veldspar_site* site)
{
    fprintf(stderr, "VIOLATION %s at %s:%d\n", what, site->file, (int)site->line);
    abort();
}

void __veldspar_register_globals(const struct veldspar_global* table, size_t count)
{
    if (table_count == kMaxTables || count == 0) {
        fprintf(stderr, "VIOLATION registering %zu globals as table %d\n", count, table_count);
        abort();
    }
    tables[table_count].table = table;
    tables[table_count].count = count;
    ++table_count;
    fprintf(stderr, "registered|%p|%zu\n", (const void*)table, count);
}

/* The block comes straight from its allocation, on the call's line. */
void __veldspar_heap_block(void* block, uint64_t size, struct veldspar_heap_site* site)
{
    (void)size;
    if (site->line == 0 || site->file[0] == '\0' || site->function[0] == '\0') {
        fprintf(stderr, "VIOLATION heap block %p without its allocation site\n", block);
        abort();
    }
}

/* A local (a temporary: named "") has its function, and ends where it was
 * kept. */
void __veldspar_stack_object(void* start, uint64_t size, struct veldspar_heap_site* local)
{
    if (size == 0 || local->variable == NULL || local->function[0] == '\0') {
        fprintf(stderr, "VIOLATION stack object %p without its function\n", start);
        abort();
    }
    fprintf(stderr, "local|%s|%s|%s|%llu\n", local->variable, local->function, local->type,
            (unsigned long long)size);
}

void __veldspar_stack_object_end(void* start, struct veldspar_heap_site* local)
{
    (void)start;
    fprintf(stderr, "localend|%s\n", local->variable);
}

void __veldspar_unregister_globals(const struct veldspar_global* table)
{
    for (int i = 0; i < table_count; ++i)
        if (tables[i].table == table) {
            tables[i] = tables[--table_count];
            fprintf(stderr, "unregistered|%p\n", (const void*)table);
            return;
        }
    fprintf(stderr, "VIOLATION unregistering table %p, which is not registered\n", (const void*)table);
    abort();
}

static const struct veldspar_global* global_at(const char* addr)
{
    for (int i = 0; i < table_count; ++i)
        for (size_t j = 0; j < tables[i].count; ++j) {
            const char* start = tables[i].table[j].start;
            if (addr >= start && addr < start + tables[i].table[j].size)
                return &tables[i].table[j];
        }
    return NULL;
}

/* The call's address relative to its image's start: the byte before the
 * return address lies in the call instruction. */
static size_t call_address(const void* return_address, const struct veldspar_site* site)
{
    const char* call = (const char*)return_address - 1;
    Dl_info image;
    if (!dladdr(call, &image))
        fail("call outside any image", site);
    return (size_t)(call - (const char*)image.dli_fbase);
}

static void trace_before(struct veldspar_site* site, void* addr, const void* base, void* return_address)
{
    const uint32_t known = VELDSPAR_SITE_WRITE | VELDSPAR_SITE_ATOMIC | VELDSPAR_SITE_ACQUIRE;
    if (site->cache || site->reserved || site->seen_by || (site->flags & ~known) ||
        ((site->flags & VELDSPAR_SITE_ACQUIRE) && !(site->flags & VELDSPAR_SITE_ATOMIC)))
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
    __veldspar_thread.flight_site = site;
    const char* name = site->name;
    const char* type = site->type;
    const struct veldspar_global* global = base ? NULL : global_at(addr);
    char offset[32] = "-";
    if (base) {
        snprintf(offset, sizeof offset, "%td", (const char*)addr - (const char*)base);
    } else if (global) {
        name = global->name;
        type = global->type;
        snprintf(offset, sizeof offset, "@%td", (const char*)addr - (const char*)global->start);
    }
    size_t call = call_address(return_address, site);
    fprintf(stderr, "%s%c|%s|%d|%s|%s|%s|%u|0x%zx\n", (site->flags & VELDSPAR_SITE_ATOMIC) ? "A" : "",
            (site->flags & VELDSPAR_SITE_WRITE) ? 'W' : 'R', site->file, (int)site->line, name, type, offset, (unsigned)site->size, call);
}

void __veldspar_before(struct veldspar_site* site, void* addr, const void* base)
{
    trace_before(site, addr, base, __builtin_return_address(0));
}

void __veldspar_before_range(struct veldspar_site* site, void* addr, const void* base, uint64_t length)
{
    if (site->size != 0 && length != site->size)
        fail("range length differs from the site's", site);
    if (length == 0)
        fail("range of no bytes", site);
    trace_before(site, addr, base, __builtin_return_address(0));
}

void __veldspar_after(struct veldspar_site* site, void* addr)
{
    if (open_count == 0)
        fail("after-call without before-call", site);
    --open_count;
    if (open_accesses[open_count].site != site || open_accesses[open_count].addr != addr)
        fail("after-call does not close the latest before-call", site);
    __veldspar_thread.flight_site = open_count ? open_accesses[open_count - 1].site : NULL;
}

void __veldspar_release(void)
{
    static const struct veldspar_site none = {"", "", "", NULL, 0, 0, 0, 0, 0};
    if (open_count != 0)
        fail("release check inside an access's brackets", open_accesses[open_count - 1].site);
    fprintf(stderr, "release|0x%zx\n", call_address(__builtin_return_address(0), &none));
}
