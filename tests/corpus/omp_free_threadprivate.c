// verdict: race-free
// A threadprivate scratch counter, combined under critical at the end.
#include <stdio.h>

enum { N = 8000 };

static long local_work;
#pragma omp threadprivate(local_work)
static long total_work;

int main(void)
{
#pragma omp parallel
    {
        local_work = 0;
#pragma omp for
        for (int i = 0; i < N; i++)
            local_work += i % 7;
#pragma omp critical
        total_work += local_work;
    }
    printf("%ld\n", total_work);
    return 0;
}
