// verdict: race  lines: 16 19
// master has no implied barrier: the other threads may use the step size
// before the master thread has set it.
#include <stdio.h>

enum { N = 4000 };

static double grid[N];
static double step;

int main(void)
{
#pragma omp parallel
    {
#pragma omp master
        step = 1.0 / N;
#pragma omp for
        for (int i = 0; i < N; i++)
            grid[i] = i * step;
    }
    printf("%.3f\n", grid[N - 1]);
    return 0;
}
