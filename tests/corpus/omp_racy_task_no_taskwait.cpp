// verdict: race  lines: 22 25
// The result of a task is read without a taskwait.
#include <cstdio>
#include <vector>

static long checksum(const std::vector<int> &data)
{
    long sum = 0;
    for (int v : data)
        sum = sum * 31 + v;
    return sum;
}

int main()
{
    std::vector<int> data(3000, 7);
    long first = 0, second = 0;
#pragma omp parallel
#pragma omp single
    {
#pragma omp task shared(first, data)
        first = checksum(data);
#pragma omp task shared(second, data)
        second = checksum(data);
        std::printf("early %d\n", first == second);
    }
    std::printf("%d\n", first == second);
    return 0;
}
