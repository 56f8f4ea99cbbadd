// How often an access where no flight is still leaves the fast path: with
// THREADS threads holding FLIGHTS open flights each at random addresses of a
// 256 MiB heap, the share of other random addresses whose flight slot is
// taken (the inline check calls the runtime) and whose filter slot is taken
// too (the runtime goes on to the exact check). The same hashes as the
// runtime's (site.h, flights.h), each 8-byte flight counted in the slots of
// its granule and the one before, in the filter's of its granule
// (overlap.h).
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "flights.h"
#include "overlap.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flight_filter FLIGHTS_PER_THREAD\n");
        return 2;
    }
    int flightsPerThread = std::atoi(argv[1]);
    const uint64_t heap = 0x7f0000000000ull;
    const uint64_t heapWords = (256ull << 20) / 8;
    const int probes = 2000000;
    std::printf("threads  flights  inline slot hits  past the filter\n");
    for (int threads : {1, 4, 8, 16, 64}) {
        std::mt19937_64 random(threads);
        std::vector<uint32_t> slots(1u << VELDSPAR_FLIGHT_SLOT_BITS), filter(1u << kFilterSlotBits);
        std::set<uint64_t> flights;
        while (flights.size() < static_cast<size_t>(threads * flightsPerThread)) {
            uint64_t addr = heap + 8 * (random() % heapWords);
            if (!flights.insert(addr).second) continue;
            Granules_s counted = countedGranules(addr, 8);
            for (uint64_t g = counted.first; g < counted.first + counted.count; ++g)
                ++slots[VELDSPAR_FLIGHT_SLOT(g << VELDSPAR_GRANULE_SHIFT)];
            ++filter[filterSlotIndex(addr)];
        }
        int slotHits = 0, filterHits = 0;
        for (int i = 0; i < probes; ++i) {
            uint64_t addr = heap + 8 * (random() % heapWords);
            if (flights.count(addr) != 0 || slots[VELDSPAR_FLIGHT_SLOT(addr)] == 0) continue;
            ++slotHits;
            if (filter[filterSlotIndex(addr)] != 0) ++filterHits;
        }
        std::printf("%7d  %7zu  %15.3f%%  %14.4f%%\n", threads, flights.size(), 100.0 * slotHits / probes,
                    100.0 * filterHits / probes);
    }
    return 0;
}
