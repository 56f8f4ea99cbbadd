// THREADS threads bin pseudo-random numbers into histograms of their own and
// merge them into one shared histogram under a lock.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "workload_args.h"

namespace {

constexpr int kBins = 256;

std::mutex g_mergeLock;
// Starts at zero, changes only under g_mergeLock, and is read without it once the workers are
// joined.
std::vector<uint64_t> g_histogram(kBins);

// A xorshift step that advances the caller's state in place. A zero state would stay zero, so the
// seed must not be zero.
uint64_t nextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Counting into a local vector needs no lock, so each thread takes g_mergeLock once rather than
// once per sample.
void binAndMerge(long samples, uint64_t seed) {
    std::vector<uint64_t> local(kBins);
    uint64_t state = seed;
    for (long i = 0; i < samples; ++i) ++local[nextRandom(state) % kBins];
    std::lock_guard<std::mutex> hold(g_mergeLock);
    for (int bin = 0; bin < kBins; ++bin) g_histogram[bin] += local[bin];
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "histogram SAMPLES_PER_THREAD THREADS";
    requireArguments(argc, 2, usage);
    long samples = positiveArgument(argv[1], "SAMPLES_PER_THREAD", usage);
    long threads = positiveArgument(argv[2], "THREADS", usage);

    std::vector<std::thread> workers;
    for (long t = 0; t < threads; ++t) workers.emplace_back(binAndMerge, samples, 0x9e3779b97f4a7c15ULL + t);
    for (std::thread& worker : workers) worker.join();

    uint64_t checksum = 0;
    // The weight makes the sum depend on where counts fall: 3 and 1 in the first two bins give 5,
    // 1 and 3 give 7.
    for (int bin = 0; bin < kBins; ++bin) checksum += g_histogram[bin] * (bin + 1);
    std::printf("checksum %llu\n", static_cast<unsigned long long>(checksum));
    return 0;
}
