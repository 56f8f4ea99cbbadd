/* Locals of main shared with an OpenMP team: the outlined function reaches
 * them through pointers, and names them as main does.
 * expect-flags: -fopenmp
 * expect-variable: int a[17]
 * expect-variable: long total */
#include <stdio.h>
#include "../programs/deadline.h"
int main(void) {
    int a[1000] = {0};
    long total = 0;
    start_burst(300);
#pragma omp parallel num_threads(2)
    while (before_deadline()) {
        a[17]++; /* race-line: read write */
        total++; /* race-line: read write */
    }
    printf("%d\n", a[17] + (int)total == -1);
    return 0;
}
