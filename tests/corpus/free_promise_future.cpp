// verdict: race-free
// Results handed back through std::promise and std::future.
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

// Three threads each count 3000 generated numbers into a local histogram and hand it over through
// a promise, while main adds up bin 0 from the matching futures.
struct Histogram {
    int bins[8] = {};
};

static void fill(std::promise<Histogram> result, unsigned seed)
{
    Histogram h;
    for (int i = 0; i < 3000; i++) {
        seed = seed * 1664525u + 1013904223u;
        // The top three bits of a 32-bit unsigned give 0 to 7, matching the eight bins.
        h.bins[seed >> 29]++;
    }
    result.set_value(h);
}

int main()
{
    std::vector<std::future<Histogram>> futures;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 3; t++) {
        std::promise<Histogram> promise;
        futures.push_back(promise.get_future());
        threads.emplace_back(fill, std::move(promise), t + 1);
    }
    int total = 0;
    for (auto &future : futures)
        total += future.get().bins[0];
    for (auto &thread : threads)
        thread.join();
    std::printf("bin 0: %d\n", total);
    return 0;
}
