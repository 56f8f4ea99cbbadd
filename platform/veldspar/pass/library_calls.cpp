#include "library_calls.h"

#include <llvm/ADT/StringSet.h>

using namespace llvm;

// A quiet entry that could release makes a synchronised access a false
// report through an open flight, one that could acquire through a lingering
// flight: the list stays short.
bool isQuietCall(StringRef name) {
    static const StringSet<> names = {
        "memcpy", "memmove", "memset", "memcmp", "strlen", "strcmp",
        "sqrt",   "sqrtf",   "fabs",   "fabsf",  "floor",  "ceil",
    };
    return names.count(name) != 0;
}

bool isAcquireOnlyCall(StringRef name) {
    static const StringSet<> names = {
        "pthread_mutex_lock",
        "pthread_mutex_trylock",
        "pthread_join",
        "sem_wait",
    };
    return names.count(name) != 0;
}
