// A payload handed from producer to consumer through a std::atomic<bool>
// stored with release and loaded with acquire order: plain moves on x86-64.
#include <atomic>
#include <cstdlib>
#include <thread>

std::atomic<bool> ready{false};
long payload;

int main() {
    for (int round = 0; round < 50; ++round) {
        ready.store(false, std::memory_order_relaxed);
        std::thread consumer([round] {
            while (!ready.load(std::memory_order_acquire)) {
            }
            if (payload != round) std::abort();
        });
        std::thread producer([round] {
            payload = round;
            ready.store(true, std::memory_order_release);
        });
        producer.join();
        consumer.join();
    }
    return 0;
}
