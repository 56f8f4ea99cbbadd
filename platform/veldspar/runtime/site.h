/* What instrumented code hands the runtime: the binary interface between the
 * instrumentation pass and libveldspar.so.
 *
 * The pass emits one record per access site (a private, writable global) and
 * brackets every instrumented access with two calls:
 *
 *     __veldspar_before(&site, addr, base);
 *     <the load, store or memory intrinsic>
 *     __veldspar_after(&site, addr);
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

enum { VELDSPAR_SITE_WRITE = 1 };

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

void __veldspar_before(struct veldspar_site* site, void* addr, const void* base);
void __veldspar_after(struct veldspar_site* site, void* addr);

/* `table` stays valid until it is unregistered. */
void __veldspar_register_globals(const struct veldspar_global* table, size_t count);
void __veldspar_unregister_globals(const struct veldspar_global* table);

#ifdef __cplusplus
}
#endif

#endif
