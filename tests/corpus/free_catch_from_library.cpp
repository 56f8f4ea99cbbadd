// verdict: race-free
// The worker fills in why it failed and hands the failure over through a
// promise; the waiting thread catches it as it comes out of the library's
// future and reads the reason. The promise orders the two.
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

#include "churn.h"

static long reason[4];
static unsigned long churned[2];

int main()
{
    std::promise<void> failure;
    std::future<void> failed = failure.get_future();
    std::thread worker([&failure] {
        churned[0] = churn(1, 2000000);
        for (int i = 0; i < 4; i++)
            reason[i] = i + 1;
        failure.set_exception(std::make_exception_ptr(std::runtime_error("failed")));
        churned[0] = churn(churned[0], 30000000);
    });
    long sum = 0;
    try {
        failed.get();
    } catch (const std::runtime_error&) {
        for (int i = 0; i < 4; i++)
            sum += reason[i];
    }
    churned[1] = churn(2, 1000000);
    worker.join();
    std::printf("%ld %lu\n", sum, (churned[0] + churned[1]) % 7);
    return 0;
}
