// verdict: race-free
// Thread 0's write reaches thread 1 through the program's OpenMP tool: the
// callbacks of a nowait loop hand it over (plain/omp_free_tool_handoff.c),
// inside libomp's entry points that otherwise neither release nor acquire.
#include <omp.h>
#include <stdio.h>

static unsigned long value;
static unsigned long sums[2];

int main(void)
{
#pragma omp parallel num_threads(2)
    {
        int me = omp_get_thread_num();
        if (me == 0)
            value = 42;
#pragma omp for schedule(static) nowait
        for (int i = 0; i < 2; i++)
            sums[i] += (unsigned long)i;
        if (me == 1)
            printf("value %lu\n", value);
    }
    return 0;
}
