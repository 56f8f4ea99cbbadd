// verdict: race-free
// A work queue with std::condition_variable; the predicate is always
// changed and tested under the mutex.
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

static std::mutex queue_mutex;
static std::condition_variable queue_changed;
static std::deque<int> queue;
// Guarded by queue_mutex like the queue itself; being static, it starts out false.
static bool closed;

static long drain()
{
    long sum = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(queue_mutex);
        queue_changed.wait(lock, [] { return closed || !queue.empty(); });
        // The wait ended with nothing queued, so closed is set. A closed queue that still has
        // items keeps being drained.
        if (queue.empty())
            return sum;
        int item = queue.front();
        queue.pop_front();
        // The item is already copied out and sum is local, so the addition needs no lock.
        lock.unlock();
        sum += item;
    }
}

int main()
{
    std::vector<long> sums(3);
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; w++)
        workers.emplace_back([w, &sums] { sums[w] = drain(); });
    for (int i = 1; i <= 2000; i++) {
        std::lock_guard<std::mutex> guard(queue_mutex);
        queue.push_back(i);
        queue_changed.notify_one();
    }
    {
        std::lock_guard<std::mutex> guard(queue_mutex);
        closed = true;
    }
    // Every worker has to wake and see closed, or its join would never return.
    queue_changed.notify_all();
    for (auto &worker : workers)
        worker.join();
    std::printf("sum %ld\n", sums[0] + sums[1] + sums[2]);
    return 0;
}
