// A library with 2,000 globals loaded and unloaded 800 times, as its
// constructor and destructor register and unregister them: the process must
// not grow with the rounds.
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "support.h"

struct veldspar_global {
    const void* start;
    uint64_t size;
    const char* name;
    const char* type;
    const void* layout;
};

void __veldspar_register_globals(const struct veldspar_global* table, size_t count);
void __veldspar_unregister_globals(const struct veldspar_global* table);

enum { kGlobals = 2000, kRounds = 800 };
static long values[kGlobals];
static struct veldspar_global table[kGlobals];
static char names[kGlobals][40];

int main(void) {
    for (int i = 0; i < kGlobals; ++i) {
        snprintf(names[i], sizeof names[i], "a_library_global_of_some_length_%d", i);
        table[i] = (struct veldspar_global){&values[i], sizeof values[i], names[i], "long", NULL};
    }
    long before = resident_kb();
    for (int round = 0; round < kRounds; ++round) {
        __veldspar_register_globals(table, kGlobals);
        __veldspar_unregister_globals(table);
    }
    long grown = resident_kb() - before;
    printf("%s\n", grown < 32 * 1024 ? "bounded" : "grew");
    if (grown >= 32 * 1024) fprintf(stderr, "grew by %ld kB over %d rounds\n", grown, kRounds);
    return grown < 32 * 1024 ? 0 : 1;
}
