// verdict: race-free
// Two threads share one object through std::shared_ptr copies: each writes
// its own field and drops its copy, and the last one out reads both fields in
// the destructor. The reference count's decrements order the writes before
// the destructor.
#include <cstdio>
#include <memory>
#include <thread>

struct Tally {
    long left = 0;
    long right = 0;
    ~Tally() { std::printf("%ld %ld\n", left, right); }
};

// Work with no synchronisation in it.
static unsigned long churn(unsigned long seed)
{
    for (long i = 0; i < 30000000; i++)
        seed = seed * 6364136223846793005ul + 1442695040888963407ul;
    return seed;
}

int main()
{
    auto tally = std::make_shared<Tally>();
    unsigned long churned[2] = {0, 0};
    std::thread left([copy = tally, &churned]() mutable {
        copy->left = 3;
        copy.reset();
        churned[0] = churn(1);
    });
    std::thread right([copy = tally, &churned]() mutable {
        copy->right = 4;
        copy.reset();
        churned[1] = churn(2);
    });
    tally.reset();
    left.join();
    right.join();
    std::printf("%lu\n", (churned[0] + churned[1]) % 1000);
    return 0;
}
