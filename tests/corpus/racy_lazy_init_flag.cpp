// verdict: race  lines: 13 16
// Lazy initialisation guarded by a plain bool: a second thread may see the
// flag set while the table is still being filled, or fill it again.
#include <cstdio>
#include <thread>
#include <vector>

static double sine_table[256];
static bool sine_table_ready;

static double fast_sine(int step)
{
    if (!sine_table_ready) {
        for (int i = 0; i < 256; i++)
            sine_table[i] = i / 256.0 * (1.0 - i / 256.0);
        sine_table_ready = true;
    }
    return sine_table[step & 255];
}

int main()
{
    std::vector<double> sums(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([t, &sums] {
            for (int s = 0; s < 500; s++)
                sums[t] += fast_sine(s * (t + 1));
        });
    for (auto &thread : threads)
        thread.join();
    std::printf("%.2f\n", sums[0]);
    return 0;
}
