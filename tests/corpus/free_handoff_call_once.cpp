// verdict: race-free
// Both threads call std::call_once on one flag: the one that runs the
// initialiser fills the table and works on; the other returns from call_once
// after it and rewrites the table.
#include <cstdio>
#include <mutex>
#include <thread>

static long table[4];
static std::once_flag filled;

// Work with no synchronisation in it.
static unsigned long churn(unsigned long seed)
{
    for (long i = 0; i < 30000000; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

static void fill()
{
    for (int i = 0; i < 4; i++)
        table[i] = i + 1;
}

int main()
{
    unsigned long churned = 0;
    std::thread first([&] {
        std::call_once(filled, fill);
        churned = churn(1);
    });
    std::thread second([] {
        std::call_once(filled, fill);
        for (int i = 0; i < 4; i++)
            table[i] *= 10;
    });
    first.join();
    second.join();
    std::printf("%ld %ld %lu\n", table[0], table[3], churned % 1000);
    return 0;
}
