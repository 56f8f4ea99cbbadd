// An IFUNC resolver runs while the dynamic linker relocates the program,
// before libc is initialised.
#include <stdio.h>

static int resolutions;

static int seven(void) { return 7; }

static int (*resolve_answer(void))(void) {
    resolutions = resolutions + 1;
    return seven;
}

int answer(void) __attribute__((ifunc("resolve_answer")));

int main(void) {
    printf("%d after %d resolution\n", answer(), resolutions);
    return 0;
}
