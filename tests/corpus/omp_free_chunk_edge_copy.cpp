// verdict: race-free
// Each thread shifts its static chunk down by one cell into a second array:
// its last iteration reads the first cell of the next thread's chunk of the
// source, which nobody writes in the loop.
#include <cmath>
#include <cstdio>

enum { N = 1000 };

static double cells[N + 1];
static double shifted[N];

int main()
{
    for (int i = 0; i <= N; i++)
        cells[i] = i;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < N; i++)
        shifted[i] = cells[i + 1] * 0.5 + std::sin(i);
    std::printf("%.1f\n", shifted[0]);
    return 0;
}
