// verdict: race  lines: 16 19
// nowait removes the barrier between the two loops, but the second loop reads
// elements that other threads produce in the first.
#include <stdio.h>

enum { N = 8000 };

static double field[N], reversed[N];

int main(void)
{
#pragma omp parallel
    {
#pragma omp for nowait
        for (int i = 0; i < N; i++)
            field[i] = i * 0.25;
#pragma omp for
        for (int i = 0; i < N; i++)
            reversed[i] = field[N - 1 - i];
    }
    printf("%.2f\n", reversed[0]);
    return 0;
}
