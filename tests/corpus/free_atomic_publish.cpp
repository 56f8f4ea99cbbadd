// verdict: race-free
// A configuration object published through std::atomic<bool> with
// release/acquire; readers only touch it after seeing the flag.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

struct Config {
    std::string name;
    int threads = 0;
    double ratio = 0.0;
};

static Config config;
static std::atomic<bool> config_ready{false};

int main()
{
    std::vector<std::thread> readers;
    std::vector<size_t> seen(3);
    for (int r = 0; r < 3; r++)
        readers.emplace_back([r, &seen] {
            while (!config_ready.load(std::memory_order_acquire))
                std::this_thread::yield();
            seen[r] = config.name.size() + static_cast<size_t>(config.threads);
        });
    config.name = "production";
    config.threads = 8;
    config.ratio = 0.75;
    config_ready.store(true, std::memory_order_release);
    for (auto &reader : readers)
        reader.join();
    std::printf("%zu\n", seen[0] + seen[1] + seen[2]);
    return 0;
}
