/* What instrumented code hands the runtime: the binary interface between the
 * instrumentation pass and libveldspar.so.
 *
 * The pass emits one record per access site (a private, writable global) and
 * brackets every instrumented access with a check inlined around it:
 *
 *     if (__veldspar_thread.countdown > 1 && site.cache != NULL &&
 *         __veldspar_flights[VELDSPAR_FLIGHT_SLOT(addr)] == 0)
 *         --__veldspar_thread.countdown;
 *     else
 *         __veldspar_before(&site, addr, base);
 *     <the load, store or memory intrinsic>
 *     if (__veldspar_thread.flight_site != NULL)
 *         __veldspar_after(&site, addr);
 *
 * for a write; for a read the first test is countdown != 0 and nothing is
 * counted down: only writes are ever chosen, so only writes count. Most
 * accesses so never call the runtime. The before-call, when made,
 * comes straight from the access's code: its return address is the access's
 * position. The runtime keeps the countdown at 0 while it wants every access.
 *
 * `base` is the start of the named variable the access falls in (a global, a
 * static local or an escaping local), or null for heap and unknown objects;
 * the runtime computes the variable's offset as addr - base.
 *
 * Each module also lists its named, writable globals (struct veldspar_global)
 * and registers the list from a constructor that runs before the program's
 * own, unregistering it from a destructor: an access that reaches a global
 * through a pointer or `this` has a null base, and the runtime finds its
 * variable by address instead.
 */
#ifndef VELDSPAR_SITE_H
#define VELDSPAR_SITE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VELDSPAR_SITE_WRITE = 1,
    /* The site lies in a header of the compiler's or the system's include
     * directories (inline library code), as the wrappers tell the pass. */
    VELDSPAR_SITE_LIBRARY_HEADER = 2,
};

struct veldspar_site {
    const char* file;  /* as recorded in debug info, joined with its directory; "" without */
    const char* name;  /* source name, qualified in C++; "" for heap and unknown objects */
    const char* type;  /* the type as it reads in source; "" when unknown */
    void* cache;       /* the runtime's; null in the emitted record */
    int32_t line;      /* 0 without debug info */
    uint32_t size;     /* bytes accessed; for memory intrinsics the constant length, else 0 */
    uint32_t flags;    /* VELDSPAR_SITE_* */
    uint32_t reserved; /* 0 */
};

struct veldspar_global {
    const void* start;
    uint64_t size;    /* bytes */
    const char* name; /* as in struct veldspar_site */
    const char* type;
};

/* The runtime exports the head of each thread's state as the thread-local
 * `__veldspar_thread`, reached with the initial-exec model (libveldspar.so is
 * loaded at start-up, so a dlopened library may use that model too), and the
 * flight table as `uint32_t __veldspar_flights[1 << VELDSPAR_FLIGHT_SLOT_BITS]`,
 * whose slots are non-zero while a chosen access to an address hashed there
 * is in flight. */
struct veldspar_thread {
    uint64_t countdown;                      /* accesses left to pass over */
    const struct veldspar_site* flight_site; /* the delivered access in flight, or NULL */
};

#define VELDSPAR_FLIGHT_SLOT_BITS 12
#define VELDSPAR_FLIGHT_HASH 0x9e3779b97f4a7c15ull
#define VELDSPAR_FLIGHT_SLOT(addr) \
    ((uint32_t)(((uint64_t)(addr) * VELDSPAR_FLIGHT_HASH) >> (64 - VELDSPAR_FLIGHT_SLOT_BITS)))

void __veldspar_before(struct veldspar_site* site, void* addr, const void* base);
void __veldspar_after(struct veldspar_site* site, void* addr);

/* `table` stays valid until it is unregistered. */
void __veldspar_register_globals(const struct veldspar_global* table, size_t count);
void __veldspar_unregister_globals(const struct veldspar_global* table);

#ifdef __cplusplus
}
#endif

#endif
