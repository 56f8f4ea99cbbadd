// verdict: race-free
// Handlers are registered before the workers start; each invocation writes
// only the slot of the worker that runs it, and totals are atomic.
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

static std::vector<std::function<void(int, int)>> handlers;
static std::atomic<long> events_handled{0};
static long last_event[4];

int main()
{
    handlers.push_back([](int worker, int event) { last_event[worker] = event; });
    handlers.push_back([](int, int) { events_handled.fetch_add(1, std::memory_order_relaxed); });
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
        workers.emplace_back([w] {
            for (int e = 0; e < 2000; e++)
                for (auto &handler : handlers)
                    handler(w, e);
        });
    for (auto &worker : workers)
        worker.join();
    std::printf("%ld %ld\n", events_handled.load(), last_event[2]);
    return 0;
}
