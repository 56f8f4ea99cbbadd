// verdict: race-free
// Parallel histogram whose bins are updated with omp atomic.
#include <cstdio>
#include <vector>

int main()
{
    std::vector<unsigned> pixels(20000);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned>(i * 2654435761u) >> 24;
    std::vector<int> bins(16);
#pragma omp parallel for
    for (size_t i = 0; i < pixels.size(); i++) {
#pragma omp atomic
        bins[pixels[i] / 16]++;
    }
    std::printf("bin 0: %d\n", bins[0]);
    return 0;
}
