// A library of 2,000 sites and a table of globals loaded and unloaded 300
// times: the process must not grow with the rounds.
#include <dlfcn.h>
#include <stdio.h>
#include <unistd.h>

#include "support.h"

static int load_and_unload(const char* path) {
    void* library = dlopen(path, RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 0;
    }
    dlclose(library);
    return 1;
}

int main(int argc, char* argv[]) {
    if (argc < 2 || !load_and_unload(argv[1])) return 2;
    long before = resident_kb();
    for (int round = 0; round < 300; ++round)
        if (!load_and_unload(argv[1])) return 2;
    long grown = resident_kb() - before;
    printf("%s\n", grown < 16 * 1024 ? "bounded" : "grew");
    if (grown >= 16 * 1024) fprintf(stderr, "grew by %ld kB over 300 rounds\n", grown);
    return grown < 16 * 1024 ? 0 : 1;
}
