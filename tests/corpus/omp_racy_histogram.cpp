// verdict: race  lines: 14 14
// Parallel histogram without atomic updates of the bins.
#include <cstdio>
#include <vector>

int main()
{
    std::vector<unsigned> pixels(20000);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned>(i * 2654435761u) >> 24;
    std::vector<int> bins(16);
#pragma omp parallel for
    for (size_t i = 0; i < pixels.size(); i++)
        bins[pixels[i] / 16]++;
    std::printf("bin 0: %d\n", bins[0] > 0);
    return 0;
}
