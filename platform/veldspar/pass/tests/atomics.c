/* Atomic accesses of each kind and order. The line above each function
 *   atomic: KIND [acquire]
 * gives the one atomic access it makes on `cell`: its kind as the runtime
 * sees it (a read-modify-write or compare-exchange is a write) and whether
 * it may acquire. check_acquires.sh checks both in its site's flags, and the
 * order of its checks. */
#include <stdatomic.h>

#define KEEP __attribute__((noinline))

long cell;
atomic_long flag;

/* atomic: read */
KEEP long load_relaxed(void) { return __atomic_load_n(&cell, __ATOMIC_RELAXED); }
/* atomic: read acquire */
KEEP long load_acquire(void) { return __atomic_load_n(&cell, __ATOMIC_ACQUIRE); }
/* atomic: read acquire */
KEEP long load_seq_cst(void) { return __atomic_load_n(&cell, __ATOMIC_SEQ_CST); }
/* atomic: write */
KEEP void store_release(long value) { __atomic_store_n(&cell, value, __ATOMIC_RELEASE); }
/* atomic: write */
KEEP void store_seq_cst(long value) { __atomic_store_n(&cell, value, __ATOMIC_SEQ_CST); }
/* atomic: write */
KEEP long add_relaxed(void) { return __atomic_fetch_add(&cell, 1, __ATOMIC_RELAXED); }
/* atomic: write */
KEEP long add_release(void) { return __atomic_fetch_add(&cell, 1, __ATOMIC_RELEASE); }
/* atomic: write acquire */
KEEP long exchange_acq_rel(long value) { return __atomic_exchange_n(&cell, value, __ATOMIC_ACQ_REL); }
/* atomic: write acquire */
KEEP long sync_add(void) { return __sync_fetch_and_add(&cell, 1); }
/* atomic: write */
KEEP int compare_relaxed(long old) { return __atomic_compare_exchange_n(&cell, &old, 1, 0, __ATOMIC_RELAXED, __ATOMIC_RELAXED); }
/* atomic: write acquire */
KEEP int compare_failing_acquire(long old) { return __atomic_compare_exchange_n(&cell, &old, 1, 0, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE); }
/* atomic: write */
KEEP void add_in_loop(int n) { for (int i = 0; i < n; ++i) __atomic_fetch_add(&cell, 1, __ATOMIC_RELAXED); }
