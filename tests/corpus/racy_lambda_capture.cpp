// verdict: race  lines: 13 15
// The thread lambdas capture the loop index by reference, so they read it
// while the loop goes on incrementing it.
#include <cstdio>
#include <thread>
#include <vector>

static int squares[8];

int main()
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&] {
            int slot = i % 8;
            squares[slot] = slot * slot;
        });
    for (auto &thread : threads)
        thread.join();
    std::printf("%d\n", squares[1] + squares[2] + squares[3] >= 0);
    return 0;
}
