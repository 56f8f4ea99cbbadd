/* What instrumented code hands the runtime: the binary interface between the
 * instrumentation pass and libveldspar.so.
 *
 * The pass emits one record per access site (a private, writable global) and
 * brackets every instrumented access with a check inlined around it:
 *
 *     called = !(__veldspar_thread.countdown > 1 &&
 *                (site.seen_by & __veldspar_thread.site_bit) != 0 &&
 *                (write ? slot == 0 : (slot >> 16) == 0));
 *     if (called)
 *         __veldspar_before(&site, addr, base);
 *     else
 *         --__veldspar_thread.countdown;
 *     <the load, store or memory intrinsic>
 *     if (called && __veldspar_thread.flight_site != NULL)
 *         __veldspar_after(&site, addr);
 *
 * where slot is __veldspar_flights[VELDSPAR_FLIGHT_SLOT(addr)], or for an
 * access that may cover more than two granules the slots it tests (below)
 * ORed together. A memory intrinsic of
 * unknown length, or longer than 32 bytes, has no inline check: it calls
 * __veldspar_before_range(&site, addr, base, length) and the runtime makes
 * the tests itself. Reads and
 * writes both count down. A site's first access in each thread reaches the
 * runtime (its bit in seen_by is still clear), and so does a read only when a
 * write may be in flight at its address, a write when any access may be. Most
 * accesses so never call the runtime. The before-call, when made, comes
 * straight from the access's code: its return address is the access's
 * position. The runtime keeps the countdown at 0 while it wants every access.
 * It changes the countdown and site_bit only inside its calls: instrumented
 * code keeps copies of both in registers between calls.
 * Only a before-call opens an access's flight, so an access that made none
 * skips the after-check; where the check cannot know (out of line, or with
 * the before-check in a block of its own), it tests flight_site alone, and
 * the runtime passes over an after-call for a site not in flight.
 *
 * An atomic access (a site flagged VELDSPAR_SITE_ATOMIC: an atomic load, or
 * an atomic store, read-modify-write or compare-exchange, which are writes)
 * is bracketed the same way, between the release check before it and the
 * record of the epoch after it (both below), but its check tests the site's
 * bit and the flight slot, never the countdown, which it leaves alone: it
 * calls the runtime for the site's first access in the thread, which opens
 * the atomic's flight, and when a flight may conflict with it. It sets
 * flight_site at the before-call when it saw another thread's plain flight,
 * and decides at the after-call, once the atomic has taken effect, whether
 * the access met it (runtime/atomics.h). An atomic's record takes a cache
 * line of its own: its check reads seen_by at every atomic.
 *
 * A delivered access may stay open in flight until its thread's next release
 * point: a point after which another thread's access could be ordered after
 * the thread's earlier ones by happens-before (an atomic instruction, a
 * fence, inline assembly, a call that may reach code not built with the
 * wrappers, the return of a function such code may call). Before each one the
 * pass emits
 *
 *     if (__veldspar_thread.open_flights != 0)
 *         __veldspar_release();
 *
 * and the runtime closes the thread's open flights there, and whatever is
 * still open when the thread exits.
 *
 * A loop without calls whose checks are inlined comes in three versions
 * (pass/loop_versions.h), chosen at the loop's entry and at each iteration:
 *
 *  - plain, with no check at all, from the loop's entry to its exit, when the
 *    loop is entered while (__veldspar_running & VELDSPAR_RUNNING_MASK) == 1;
 *  - fast, while every site of the loop has its bit in seen_by and the
 *    countdown exceeds the loop's k accesses by more than one: the iteration
 *    first tests the flight slot of each address it will access (as above,
 *    one test per address, a write's where one writes there), then charges
 *    all k to the countdown at once and runs with no other check;
 *  - checked, as above, access by access, for an iteration the fast version
 *    may not run or whose slot test hit.
 *
 * So the runtime sees the same calls as from the checked loop, except none
 * from a plain one, and a thread's countdown may drop by k at a time (never
 * to 1 or below).
 *
 * After every point where the thread may have acquired (after an atomic, a
 * fence, inline assembly or a call that may reach code not built with the
 * wrappers or synchronise, including the calls that only acquire; at the
 * entry of a function such code may call; at a landing pad) the pass emits
 *
 *     __veldspar_acquired_epoch = __veldspar_epoch;   (both relaxed atomics)
 *
 * where `uint64_t __veldspar_epoch` is the runtime's and the thread-local
 * `uint64_t __veldspar_acquired_epoch` (initial-exec) the thread's record: a
 * flight may then linger past its thread's release for the threads whose
 * record predates it (runtime/lingering.h).
 *
 * Outside loops, and in functions with many checks, the pass moves each check
 * into a small function of the module that tail-calls the runtime, so the
 * before-call's and the release call's return address is still the position
 * in the instrumented function.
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
 *
 * After each call to an allocation function (malloc, calloc, realloc,
 * reallocarray, aligned_alloc, memalign, valloc, posix_memalign, every form of
 * operator new) the pass emits
 *
 *     __veldspar_heap_block(block, size, &heap_site);
 *
 * with the block returned (null when the call failed) and the bytes asked
 * for. The runtime keeps the block, and forgets it when free or realloc is
 * called on it, whoever calls them: it defines both, so a block freed and
 * reused by an allocation it did not see never keeps the old name.
 *
 * An allocation in library code (not inlined into the program's) calls
 *
 *     __veldspar_library_heap_block(block, size, &heap_site);
 *
 * instead, and each call of the program's own code to a library function of
 * its module that may allocate stores a record of the call (its place and
 * function, no type) in the thread-local `struct veldspar_heap_site*
 * __veldspar_program_call` (initial-exec) before it and puts the caller's
 * own value back after it: such a block is named by the call's place and
 * the allocation's type.
 *
 * A named local whose address escapes its function (a thread's argument, an
 * OpenMP region's shared variable) is kept the same way, so that an access
 * through a pointer to it names it: where its lifetime starts (at the
 * function's entry without lifetime markers) the pass emits
 *
 *     __veldspar_stack_object(slot, size, &local);
 *
 * with a record whose `variable` is the local's name, `function` the
 * function declaring it and `type` its type (an array's element type), and
 * where its lifetime ends (before each return and resume without markers)
 *
 *     __veldspar_stack_object_end(slot, &local);
 */
#pragma once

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
    /* An atomic instruction; checked as the contract above says. */
    VELDSPAR_SITE_ATOMIC = 4,
    /* An atomic that may acquire: a load or read-modify-write with acquire
     * or stronger order, a compare-exchange with either order so. */
    VELDSPAR_SITE_ACQUIRE = 8,
};

struct veldspar_site {
    const char* file;  /* as recorded in debug info, joined with its directory; "" without */
    const char* name;  /* source name, qualified in C++; "" for heap and unknown objects */
    const char* type;  /* the type as it reads in source; "" when unknown */
    void* cache;       /* the runtime's; null in the emitted record */
    int32_t line;      /* 0 without debug info */
    uint32_t size;     /* bytes accessed; a memory intrinsic's length when constant, else 0 */
    uint32_t flags;    /* VELDSPAR_SITE_* */
    uint32_t reserved; /* 0 */
    uint64_t seen_by;  /* bit (tid % 64) of every thread whose access here the runtime has seen; 0 in the
                          emitted record */
};

struct veldspar_global {
    const void* start;
    uint64_t size;    /* bytes */
    const char* name; /* as in struct veldspar_site */
    const char* type;
    /* For a record or an array: what it holds and its members, as for a
     * heap block (below); null otherwise. */
    const struct veldspar_heap_site* layout;
};

/* A member of an allocated type, flattened: nested records' members are
 * listed themselves ("inner.count"), an array member once with its element
 * size. */
struct veldspar_heap_member {
    uint64_t offset; /* bytes from the start of the type */
    uint64_t size;
    uint64_t element_size; /* for an array member; 0 otherwise */
    const char* name;
};

struct veldspar_heap_site {
    const char* file;     /* as in struct veldspar_site */
    const char* function; /* the function making the call, qualified in C++ */
    const char* type;     /* the type a block holds, as it reads in source; "" when unknown */
    int32_t line;
    uint32_t header;       /* bytes ahead of the first element (array new's count) */
    uint64_t type_size;    /* bytes of one element of `type`; 0 when unknown */
    uint64_t member_count; /* of `members`, by offset */
    const struct veldspar_heap_member* members;
    const char* variable; /* a local's name (its record as a stack object); null for a heap block */
    uint64_t number;      /* the runtime's; 0 in the emitted record */
};

/* The runtime exports the head of each thread's state as the thread-local
 * `__veldspar_thread`, reached with the initial-exec model (libveldspar.so is
 * loaded at start-up, so a dlopened library may use that model too), and the
 * flight table as `uint32_t __veldspar_flights[1 << VELDSPAR_FLIGHT_SLOT_BITS]`:
 * the low 16 bits of a slot count the read flights of the addresses hashed
 * there, the high 16 bits the write flights. */
struct veldspar_thread {
    uint64_t countdown;                      /* accesses left to pass over */
    const struct veldspar_site* flight_site; /* the access between its before- and after-call, or NULL */
    uint64_t open_flights; /* delivered accesses kept in flight until the next release point */
    uint64_t site_bit;     /* 1 << (tid % 64) once the thread is set up, 0 before */
};

/* Appended to a function's name by the pass for its own copy of an inline
 * function or template instance; frames there are shown under the name. */
#define VELDSPAR_OWN_COPY_SUFFIX ".veldspar"

/* Slots are by 8-byte granule: a flight is counted in the slot of each
 * granule it covers (its first 64 at most) and of the granule before it, so
 * that one slot tells for an access within two granules (any of at most 8
 * bytes, 16 aligned to 8); a longer access tests one slot every 16 bytes
 * and the slot of its last byte (a memory intrinsic whose length is not
 * known or exceeds 32 bytes leaves it to the runtime). The hash multiplies
 * the address of the granule's first byte rather than the granule's number,
 * so that the check of an access aligned to 8 multiplies its own address: in
 * a loop that hash is as strided as the address, one add an iteration. */
#define VELDSPAR_FLIGHT_SLOT_BITS 13
#define VELDSPAR_GRANULE_SHIFT 3
#define VELDSPAR_GRANULE_MASK (~((1ull << VELDSPAR_GRANULE_SHIFT) - 1))
#define VELDSPAR_FLIGHT_HASH 0x9e3779b97f4a7c15ull
#define VELDSPAR_FLIGHT_SLOT(addr)                                                   \
    ((uint32_t)((((uint64_t)(addr)&VELDSPAR_GRANULE_MASK) * VELDSPAR_FLIGHT_HASH) >> \
                (64 - VELDSPAR_FLIGHT_SLOT_BITS)))

/* The runtime's count of threads that may be executing (running_threads.cpp
 * owns its protocol), in the low 21 bits; the rest is the runtime's. While it
 * is 1 no other thread can meet anything, and a loop without calls may run a
 * plain clone, with no checks, from its entry to its exit. */
extern uint64_t __veldspar_running;
#define VELDSPAR_RUNNING_MASK ((1ull << 21) - 1)

void __veldspar_before(struct veldspar_site* site, void* addr, const void* base);
/* For a memory intrinsic checked by range: its `length` bytes from addr. */
void __veldspar_before_range(struct veldspar_site* site, void* addr, const void* base, uint64_t length);
void __veldspar_after(struct veldspar_site* site, void* addr);
/* Called at a release point while open_flights != 0. */
void __veldspar_release(void);

void __veldspar_heap_block(void* block, uint64_t size, struct veldspar_heap_site* site);
void __veldspar_library_heap_block(void* block, uint64_t size, struct veldspar_heap_site* site);
void __veldspar_stack_object(void* start, uint64_t size, struct veldspar_heap_site* local);
void __veldspar_stack_object_end(void* start, struct veldspar_heap_site* local);

/* `table` stays valid until it is unregistered. */
void __veldspar_register_globals(const struct veldspar_global* table, size_t count);
void __veldspar_unregister_globals(const struct veldspar_global* table);

#ifdef __cplusplus
}
#endif
