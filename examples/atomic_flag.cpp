// atomic_flag: a producer hands a series of messages to a consumer through one
// mailbox, announced by a std::atomic<bool> with release/acquire ordering.
// Verdict: race-free. The producer fills `mailbox` only while `full` is false
// and the consumer reads it only while `full` is true; the release store and
// the acquire load of `full` order the plain accesses to `mailbox`.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

constexpr int kMessages = 20000;

struct Message {
    int sequence;
    char text[28];
};

Message mailbox;
std::atomic<bool> full{false};

void produce()
{
    for (int i = 1; i <= kMessages; ++i) {
        while (full.load(std::memory_order_acquire))
            std::this_thread::yield();
        Message message{i, {}};
        std::snprintf(message.text, sizeof message.text, "message %d", i);
        mailbox = message;
        full.store(true, std::memory_order_release);
    }
}

void consume(long* checksum)
{
    for (int i = 1; i <= kMessages; ++i) {
        while (!full.load(std::memory_order_acquire))
            std::this_thread::yield();
        Message received = mailbox;
        *checksum += received.sequence + static_cast<long>(std::strlen(received.text));
        full.store(false, std::memory_order_release);
    }
}

int main()
{
    long checksum = 0;
    std::thread consumer(consume, &checksum);
    std::thread producer(produce);
    producer.join();
    consumer.join();
    std::printf("%d messages, checksum %ld\n", kMessages, checksum);
    return 0;
}
