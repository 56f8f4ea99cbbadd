// verdict: race  lines: 21 29
// The worker reads its limit once, as it starts; the creator, busy with
// something else first, sets the limit a while after starting it.
#include <cstdio>
#include <thread>

static long limit = 10;

// Work with no synchronisation in it.
static unsigned long churn(unsigned long seed, long rounds)
{
    for (long i = 0; i < rounds; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

static long result;

static void work()
{
    long bound = limit;
    result = bound + static_cast<long>(churn(3, 60000000) % 7);
}

int main()
{
    std::thread worker(work);
    unsigned long churned = churn(1, 20000000);
    limit = 20;
    worker.join();
    std::printf("%ld %lu\n", result, churned % 1000);
    return 0;
}
