// verdict: race  lines: 23 25
// The thread that entered the region writes its shared local once after its
// chunk of a nowait loop; the others read it after theirs, which are shorter.
#include <omp.h>
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static unsigned long churned[N];
static unsigned long seen[64];

static unsigned long run(void)
{
    unsigned long total = 0;
#pragma omp parallel
    {
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            churned[i] = churn(i, i < N / 4 ? 800 : 400);
        if (omp_get_thread_num() == 0)
            total = churned[0];
        else
            seen[omp_get_thread_num() % 64] = total;
    }
    return total;
}

int main(void)
{
    unsigned long total = run();
    printf("%lu %lu\n", total % 7, seen[1] % 7);
    return 0;
}
