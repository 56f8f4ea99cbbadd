// verdict: race  lines: 19 29
// The caller reads the worker's result before joining it.
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

struct Summary {
    long count = 0;
    long sum = 0;
};

// Adds up in a local and writes to out only at the end, count before sum.
static void summarise(const std::vector<int> *values, Summary *out)
{
    long sum = 0;
    for (int v : *values)
        sum += v;
    out->count = static_cast<long>(values->size());
    out->sum = sum;
}

int main()
{
    std::vector<int> values(2000);
    for (size_t i = 0; i < values.size(); i++)
        values[i] = static_cast<int>(i % 13);
    auto summary = std::make_unique<Summary>();
    // The thread holds raw pointers to values and summary, so both must outlive the join.
    std::thread worker(summarise, &values, summary.get());
    std::printf("progress: %ld of %zu\n", summary->sum, values.size());
    worker.join();
    // 2000 values make 153 full cycles of 0 to 12 (78 each) plus 0 to 10, so 11934 + 55 = 11989.
    std::printf("sum %ld\n", summary->sum);
    return 0;
}
