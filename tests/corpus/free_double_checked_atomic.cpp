// verdict: race-free
// Double-checked locking done right: the pointer is a std::atomic loaded with
// acquire and stored with release.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

struct Settings {
    int verbosity;
    int retries;
};

static std::atomic<Settings *> instance{nullptr};
static std::mutex instance_mutex;

static Settings &settings()
{
    // Pairs with the release store below: a thread that sees the pointer also sees both fields
    // filled in.
    Settings *current = instance.load(std::memory_order_acquire);
    if (current == nullptr) {
        std::lock_guard<std::mutex> guard(instance_mutex);
        // Another thread may have created the object while this one waited for the mutex. Relaxed
        // is enough here, as the mutex already orders that store before this load.
        current = instance.load(std::memory_order_relaxed);
        if (current == nullptr) {
            current = new Settings{2, 5};
            instance.store(current, std::memory_order_release);
        }
    }
    return *current;
}

int main()
{
    std::vector<std::thread> threads;
    std::vector<int> seen(4);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&seen, t] { seen[t] = settings().retries; });
    for (auto &thread : threads)
        thread.join();
    std::printf("retries: %d\n", seen[0] + seen[3]);
    // All threads that hold references to the object have been joined by now.
    delete instance.load();
    return 0;
}
