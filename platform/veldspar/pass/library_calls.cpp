#include "library_calls.h"

#include <llvm/ADT/StringSet.h>

using namespace llvm;

// A quiet entry that could release makes a synchronised access a false
// report through an open flight, one that could acquire through a lingering
// flight: the list stays short.
bool isQuietCall(StringRef name) {
    static const StringSet<> names = {
        "memcpy",
        "memmove",
        "memset",
        "memcmp",
        "strlen",
        "strcmp",
        "sqrt",
        "sqrtf",
        "fabs",
        "fabsf",
        "floor",
        "ceil",
        // libm's functions compute from their arguments alone; errno is the
        // thread's own.
        "sin",
        "sinf",
        "cos",
        "cosf",
        "tan",
        "tanf",
        "asin",
        "acos",
        "atan",
        "atanf",
        "atan2",
        "atan2f",
        "sinh",
        "cosh",
        "tanh",
        "tanhf",
        "exp",
        "expf",
        "exp2",
        "log",
        "logf",
        "log2",
        "log10",
        "pow",
        "powf",
        "fmod",
        "hypot",
        "cbrt",
        "round",
        "trunc",
        // libstdc++'s red-black tree steps behind std::map and std::set:
        // they only follow and relink the nodes they are given.
        "_ZSt29_Rb_tree_insert_and_rebalancebPSt18_Rb_tree_node_baseS0_RS_",
        "_ZSt28_Rb_tree_rebalance_for_erasePSt18_Rb_tree_node_baseRS_",
        "_ZSt18_Rb_tree_incrementPSt18_Rb_tree_node_base",
        "_ZSt18_Rb_tree_incrementPKSt18_Rb_tree_node_base",
        "_ZSt18_Rb_tree_decrementPSt18_Rb_tree_node_base",
        "_ZSt18_Rb_tree_decrementPKSt18_Rb_tree_node_base",
        // Sleeping and reading the clock or the process id order nothing:
        // a thread that sleeps or looks at the time has not synchronised.
        "usleep",
        "nanosleep",
        "sleep",
        "clock_gettime",
        "gettimeofday",
        "time",
        "getpid",
        // libomp's (LLVM's): the thread number is read from the thread's own
        // descriptor, the time from gettimeofday, with no lock on any path.
        // The other queries (omp_get_num_threads, omp_in_parallel, ...) may
        // register the calling thread under libomp's lock first.
        "omp_get_thread_num",
        "omp_get_wtime",
        // Also libomp's: a static loop's bounds are computed from the team
        // the fork set up, the end of a master, masked or single block only
        // checks the construct's nesting when asked to, a num_threads clause
        // is kept in the thread's own descriptor; the only other paths are an
        // OMPT tool's or ITT collector's callbacks and the KMP_*_DEBUG
        // traces, which docs/design.md lists.
        "__kmpc_for_static_init_4",
        "__kmpc_for_static_init_4u",
        "__kmpc_for_static_init_8",
        "__kmpc_for_static_init_8u",
        "__kmpc_for_static_fini",
        "__kmpc_end_master",
        "__kmpc_end_masked",
        "__kmpc_end_single",
        "__kmpc_push_num_threads",
    };
    return names.count(name) != 0;
}

bool isAcquireOnlyCall(StringRef name) {
    static const StringSet<> names = {
        "pthread_mutex_lock",
        "pthread_mutex_trylock",
        "pthread_join",
        "sem_wait",
        // An allocation is ordered after the deallocation of the storage it
        // returns, and orders nothing of its own thread before others.
        "malloc",
        "calloc",
        "aligned_alloc",
        "_Znwm",
        "_Znam",
        "_ZnwmRKSt9nothrow_t",
        "_ZnamRKSt9nothrow_t",
        "_ZnwmSt11align_val_t",
        "_ZnamSt11align_val_t",
    };
    return names.count(name) != 0;
}
