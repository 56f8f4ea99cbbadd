// verdict: race-free
// Two threads share one object through std::shared_ptr copies: each writes
// its own field and drops its copy, and the last one out reads both fields in
// the destructor. The reference count's decrements order the writes before
// the destructor.
#include <cstdio>
#include <memory>
#include <thread>

#include "churn.h"

struct Tally {
    long left = 0;
    long right = 0;
    ~Tally() { std::printf("%ld %ld\n", left, right); }
};

int main()
{
    auto tally = std::make_shared<Tally>();
    unsigned long churned[2] = {0, 0};
    std::thread left([copy = tally, &churned]() mutable {
        copy->left = 3;
        copy.reset();
        churned[0] = churn(1, 30000000);
    });
    std::thread right([copy = tally, &churned]() mutable {
        copy->right = 4;
        copy.reset();
        churned[1] = churn(2, 30000000);
    });
    tally.reset();
    left.join();
    right.join();
    std::printf("%lu\n", (churned[0] + churned[1]) % 1000);
    return 0;
}
