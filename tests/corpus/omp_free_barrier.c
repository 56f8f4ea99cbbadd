// verdict: race-free
// The master thread sets the step size, and an explicit barrier orders it
// before every use.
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
#pragma omp barrier
#pragma omp for
        for (int i = 0; i < N; i++)
            grid[i] = i * step;
    }
    printf("%.3f\n", grid[N - 1]);
    return 0;
}
