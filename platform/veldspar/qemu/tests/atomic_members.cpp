// Atomics on the heap and the stack, stored with release and loaded with
// acquire order: plain moves that only the debug information's inlined
// std::atomic code tells from a race.
#include <atomic>
#include <cstdlib>
#include <thread>

struct Box {
    std::atomic<bool> ready{false};
    long payload = 0;
};

int main() {
    for (int round = 0; round < 50; ++round) {
        Box* box = new Box;
        std::atomic<int> done{0};
        std::thread consumer([box, &done] {
            while (!box->ready.load(std::memory_order_acquire)) {
            }
            if (box->payload != 7) std::abort();
            done.store(1, std::memory_order_release);
        });
        std::thread producer([box] {
            box->payload = 7;
            box->ready.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire)) {
        }
        producer.join();
        consumer.join();
        delete box;
    }
    return 0;
}
