// verdict: race  lines: 19 22
// Double-checked locking with a plain pointer: the unlocked first check
// reads the pointer while another thread may be storing it.
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

struct Settings {
    int verbosity;
    int retries;
};

static Settings *instance;
static std::mutex instance_mutex;

static Settings &settings()
{
    if (instance == nullptr) {
        std::lock_guard<std::mutex> guard(instance_mutex);
        if (instance == nullptr)
            instance = new Settings{2, 5};
    }
    return *instance;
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
    delete instance;
    return 0;
}
