// verdict: race  lines: 22 23
// A memo table filled on demand: two threads may compute the same entry and
// one reads it while the other stores it.
#include <cstdio>
#include <thread>
#include <vector>

static long memo[64];

static long collatz_steps(long n)
{
    long steps = 0;
    while (n != 1) {
        n = n % 2 ? 3 * n + 1 : n / 2;
        steps++;
    }
    return steps;
}

static long steps_cached(int n)
{
    if (memo[n] == 0)
        memo[n] = collatz_steps(n) + 1;
    return memo[n] - 1;
}

int main()
{
    std::vector<std::thread> threads;
    std::vector<long> totals(3);
    for (int t = 0; t < 3; t++)
        threads.emplace_back([t, &totals] {
            for (int round = 0; round < 20; round++)
                for (int n = 1; n < 64; n++)
                    totals[t] += steps_cached((n * (t + 1)) % 63 + 1);
        });
    for (auto &thread : threads)
        thread.join();
    std::printf("%ld\n", totals[0]);
    return 0;
}
