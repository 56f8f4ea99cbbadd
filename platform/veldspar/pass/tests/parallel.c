/* OpenMP's outlined parallel regions are instrumented like any function; see
 * check_sites.sh for the markers. */
#include <stdio.h>

long total;
long atomic_total;

int main(void)
{
#pragma omp parallel num_threads(4)
    {
#pragma omp critical // release
        total += 1; // site: R|total|long|0|8; W|total|long|0|8
#pragma omp atomic
        atomic_total += 1; // site: AW|atomic_total|long|0|8
    }
    printf("%ld %ld\n", total, atomic_total);
    return 0;
}
