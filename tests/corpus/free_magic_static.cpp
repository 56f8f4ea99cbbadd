// verdict: race-free
// A function-local static initialised on first use; C++11 makes the
// initialisation thread-safe.
#include <cstdio>
#include <thread>
#include <vector>

// Four threads call registry() at about the same time, one of them builds the table of 100
// squares, and each then sums remainders into its own slot of sums.
struct Registry {
    std::vector<int> codes;
    Registry()
    {
        for (int i = 0; i < 100; i++)
            codes.push_back(i * i);
    }
};

static const Registry &registry()
{
    // Threads arriving during construction block here until the constructor has finished.
    static const Registry instance;
    return instance;
}

int main()
{
    std::vector<std::thread> threads;
    std::vector<long> sums(4);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t, &sums] {
            for (int code : registry().codes)
                sums[t] += code % (t + 2);
        });
    for (auto &thread : threads)
        thread.join();
    std::printf("%ld\n", sums[0] + sums[3]);
    return 0;
}
