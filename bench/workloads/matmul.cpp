// Dense matrix multiply, C = A * B, rows of C split among the threads.
#include <cstdio>
#include <thread>
#include <vector>

#include "workload_args.h"

namespace {

// Fills rows firstRow up to but not including endRow. It adds to c, which must therefore start at
// zero, and needs no lock as long as the row ranges of the threads do not overlap.
void multiplyRows(const std::vector<double>& a, const std::vector<double>& b,
                  std::vector<double>& c, long n, long firstRow, long endRow) {
    for (long i = firstRow; i < endRow; ++i)
        for (long k = 0; k < n; ++k) {
            // With j innermost, b and c are both walked along a row, through adjacent memory.
            double aik = a[i * n + k];
            for (long j = 0; j < n; ++j) c[i * n + j] += aik * b[k * n + j];
        }
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "matmul N THREADS";
    requireArguments(argc, 2, usage);
    long n = positiveArgument(argv[1], "N", usage);
    long threads = positiveArgument(argv[2], "THREADS", usage);

    std::vector<double> a(n * n), b(n * n), c(n * n, 0.0);
    for (long i = 0; i < n * n; ++i) {
        a[i] = static_cast<double>((i * 31) % 97) / 97.0;
        b[i] = static_cast<double>((i * 17) % 89) / 89.0;
    }

    std::vector<std::thread> workers;
    // Each range ends where the next begins: 10 rows on 4 threads split at 0, 2, 5, 7 and 10. With
    // more threads than rows some ranges are empty.
    for (long t = 0; t < threads; ++t)
        workers.emplace_back(multiplyRows, std::cref(a), std::cref(b), std::ref(c), n,
                             n * t / threads, n * (t + 1) / threads);
    for (std::thread& worker : workers) worker.join();

    double checksum = 0;
    for (double value : c) checksum += value;
    std::printf("checksum %.6e\n", checksum);
    return 0;
}
