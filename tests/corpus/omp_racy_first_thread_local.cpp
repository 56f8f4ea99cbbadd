// verdict: race  lines: 18 20
// The thread that runs the loop's first iteration sets a local of the
// function that enters the region, shared with the team, once; every thread
// reads it once, in its own first iteration. Each iteration calls the maths
// library, and the run takes a few milliseconds.
#include <cmath>
#include <cstdio>

enum { N = 2000 };

static double cells[N];

static void run()
{
    double scale = 1;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < N; i++) {
        if (i == 0)
            scale = 3;
        if (i % (N / 4) == 0)
            cells[i] = scale;
        cells[i] += std::sin(i);
    }
}

int main()
{
    run();
    double sum = 0;
    for (int i = 0; i < N; i++)
        sum += cells[i];
    std::printf("%d\n", sum > -N);
    return 0;
}
