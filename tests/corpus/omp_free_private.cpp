// verdict: race-free
// The scratch value is private to each iteration's thread; a firstprivate
// offset is copied into each thread.
#include <cstdio>
#include <vector>

int main()
{
    std::vector<int> input(10000), output(10000);
    for (size_t i = 0; i < input.size(); i++)
        input[i] = static_cast<int>(i);
    int scaled = 0;
    int offset = 1;
#pragma omp parallel for private(scaled) firstprivate(offset)
    for (size_t i = 0; i < input.size(); i++) {
        scaled = input[i] * 3;
        output[i] = scaled + offset;
    }
    std::printf("%d\n", output.back());
    return 0;
}
