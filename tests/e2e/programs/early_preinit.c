// An instrumented function in .preinit_array runs before any constructor,
// the runtime's own among them.
#include <stdio.h>

#include "support.h"

long early_value;

static void early(void) { early_value = 1; }

__attribute__((section(".preinit_array"), used)) static void (*const run_early)(void) = early;

int main(void) {
    printf("%ld %ld\n", early_value, count_in_two_threads());
    return 0;
}
