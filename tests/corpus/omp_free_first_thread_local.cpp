// verdict: race-free
// The thread that enters the region sets a local of its function, shared
// with the team, before the region starts; every thread reads it once, in
// its own first iteration. Each iteration calls the maths library.
#include <cmath>
#include <cstdio>

enum { N = 2000 };

static double cells[N];

static void run()
{
    double scale = 1;
    scale += std::cos(double(N)) > 2;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < N; i++) {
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
