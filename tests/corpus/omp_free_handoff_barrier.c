// verdict: race-free
// Each thread fills its slot, waits at a barrier, then rewrites its
// neighbour's slot and works on.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

static long slots[64];
static unsigned long churned[64];

int main(void)
{
#pragma omp parallel
    {
        int id = omp_get_thread_num() % 64;
        int team = omp_get_num_threads();
        slots[id] = id + 1;
#pragma omp barrier
        slots[(id + 1) % team % 64] *= 10;
        churned[id] = churn(id, 20000000);
    }
    printf("%ld %lu\n", slots[0], churned[0] % 1000);
    return 0;
}
