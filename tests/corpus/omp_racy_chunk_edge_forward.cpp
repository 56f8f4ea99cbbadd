// verdict: race  lines: 18 18
// Each thread runs a recurrence over its static chunk: its first iteration
// reads the last cell of the previous thread's chunk, which that thread's
// last iteration writes. Each side of a boundary runs once, the loop takes
// well under a millisecond, and every iteration calls the maths library.
#include <cmath>
#include <cstdio>

enum { N = 1000 };

static double cells[N + 1];

int main()
{
    for (int i = 0; i <= N; i++)
        cells[i] = i;
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= N; i++)
        cells[i] = cells[i - 1] * 0.5 + std::sin(i);
    std::printf("%.1f\n", cells[N]);
    return 0;
}
