// verdict: race-free
// nowait between two static loops of the same length: OpenMP gives each thread
// the same iterations in both, so every element is read by its writer.
#include <stdio.h>

enum { N = 8000 };

static double field[N], squared[N];

int main(void)
{
#pragma omp parallel
    {
#pragma omp for schedule(static) nowait
        for (int i = 0; i < N; i++)
            field[i] = i * 0.25;
#pragma omp for schedule(static)
        for (int i = 0; i < N; i++)
            squared[i] = field[i] * field[i];
    }
    printf("%.2f\n", squared[N - 1]);
    return 0;
}
