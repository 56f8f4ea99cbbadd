// verdict: race-free
// A routing table read under std::shared_lock and updated under std::unique_lock.
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

// One thread rewrites the 32 routes over 200 updates while three others sum them, each into its
// own slot of sums.
static std::vector<int> routes(32);
static std::shared_mutex routes_mutex;

static long route_lookups(int id)
{
    long sum = 0;
    for (int i = 0; i < 2000; i++) {
        // The lock lasts for one iteration, which gives the writer chances to get in between
        // lookups.
        std::shared_lock<std::shared_mutex> lock(routes_mutex);
        sum += routes[(i + id) % routes.size()];
    }
    return sum;
}

static void reroute()
{
    for (int u = 0; u < 200; u++) {
        std::unique_lock<std::shared_mutex> lock(routes_mutex);
        routes[u % routes.size()] = u;
    }
}

int main()
{
    std::vector<long> sums(3);
    std::vector<std::thread> threads;
    threads.emplace_back(reroute);
    for (int r = 0; r < 3; r++)
        threads.emplace_back([r, &sums] { sums[r] = route_lookups(r); });
    for (auto &thread : threads)
        thread.join();
    // Route 5 is last written at u = 197 (6 * 32 + 5), so that value is printed whatever the
    // interleaving.
    std::printf("route 5: %d (%d)\n", routes[5], sums[0] >= 0);
    return 0;
}
