// verdict: race  lines: 18 18
// Each thread shifts its static chunk down by one cell: its last iteration
// reads the first cell of the next thread's chunk, which that thread's first
// iteration writes. Each side of a boundary runs once, the loop takes well
// under a millisecond, and every iteration calls the maths library.
#include <cmath>
#include <cstdio>

enum { N = 1000 };

static double cells[N + 1];

int main()
{
    for (int i = 0; i <= N; i++)
        cells[i] = i;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < N; i++)
        cells[i] = cells[i + 1] * 0.5 + std::sin(i);
    std::printf("%.1f\n", cells[0]);
    return 0;
}
