// verdict: race-free
// Dot product with a reduction clause.
#include <stdio.h>

enum { N = 20000 };

static double x[N], y[N];

int main(void)
{
    for (int i = 0; i < N; i++) {
        x[i] = i % 10;
        y[i] = 0.5;
    }
    double dot = 0.0;
#pragma omp parallel for reduction(+ : dot)
    for (int i = 0; i < N; i++)
        dot += x[i] * y[i];
    printf("dot %.1f\n", dot);
    return 0;
}
