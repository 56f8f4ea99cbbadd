// The matrix multiply of matmul.cpp with its kernel written out in a main
// that does much else in loops besides (set-up, checks of the result, a
// summary), on the main thread alone: a hot loop inside a large function.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "workload_args.h"

// Fills two n by n matrices, stored row by row in flat vectors, from fixed formulas, so a given N
// always gets the same input. Their product accumulates in c, and the later loops only read c or
// the sums taken from it. Both printed lines depend on those results, the checksum first and the
// summary after it.
int main(int argc, char** argv) {
    const char* usage = "matmul_in_main N";
    requireArguments(argc, 1, usage);
    long n = positiveArgument(argv[1], "N", usage);

    std::vector<double> a(n * n), b(n * n), c(n * n, 0.0);
    std::vector<long> hits(97, 0);
    for (long i = 0; i < n * n; ++i) {
        a[i] = static_cast<double>((i * 31) % 97) / 97.0;
        b[i] = static_cast<double>((i * 17) % 89) / 89.0;
        ++hits[(i * 31) % 97];
    }
    for (long i = 0; i < n; ++i) a[i * n + i] += 1.0;

    // The i-k-j order lets the inner loop walk one row of b and one of c in consecutive elements;
    // c must start at zero because each k adds to it.
    for (long i = 0; i < n; ++i)
        for (long k = 0; k < n; ++k) {
            double aik = a[i * n + k];
            for (long j = 0; j < n; ++j) c[i * n + j] += aik * b[k * n + j];
        }

    std::vector<double> rowSums(n, 0.0), columnSums(n, 0.0);
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < n; ++j) {
            rowSums[i] += c[i * n + j];
            columnSums[j] += c[i * n + j];
        }
    // Starting from c[0] is valid because n is at least 1.
    double trace = 0, largest = c[0], smallest = c[0], asymmetry = 0;
    long aboveMean = 0;
    for (long i = 0; i < n; ++i) trace += c[i * n + i];
    for (long i = 0; i < n * n; ++i) {
        largest = std::max(largest, c[i]);
        smallest = std::min(smallest, c[i]);
    }
    for (long i = 0; i < n; ++i)
        for (long j = i + 1; j < n; ++j) {
            double d = c[i * n + j] - c[j * n + i];
            asymmetry += d < 0 ? -d : d;
        }
    double mean = 0;
    for (double sum : rowSums) mean += sum;
    // The row sums cover each element of c once, hence n * n.
    mean /= static_cast<double>(n * n);
    for (long i = 0; i < n * n; ++i) aboveMean += c[i] > mean;
    double rowSpread = 0, columnSpread = 0;
    for (long i = 0; i < n; ++i) {
        // Row 0 contributes 0, so the spread never goes negative; sums 5, 3, 9 give 4.
        rowSpread = std::max(rowSpread, rowSums[i] - rowSums[0]);
        columnSpread = std::max(columnSpread, columnSums[i] - columnSums[0]);
    }
    // With N = 10, the first 97 of 100 elements hit each bin once and three repeat, giving 2.
    long mostHits = 0;
    for (long h : hits) mostHits = std::max(mostHits, h);

    double checksum = 0;
    for (double value : c) checksum += value;
    std::printf("checksum %.6e\n", checksum);
    std::printf("trace %.6e range %.6e..%.6e asymmetry %.6e above mean %ld spread %.3e %.3e hits %ld\n", trace,
                smallest, largest, asymmetry, aboveMean, rowSpread, columnSpread, mostHits);
    return 0;
}
