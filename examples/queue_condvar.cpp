// queue_condvar: two producers hand numbered jobs to two consumers through a
// bounded queue guarded by a std::mutex and two std::condition_variables.
// Verdict: race-free. The queue and the `producers_left` count are only touched
// with `lock` held; each consumer's sum is its own until the threads are joined.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <queue>
#include <thread>

constexpr int kJobsPerProducer = 10000;
constexpr std::size_t kCapacity = 16;

struct JobQueue {
    std::mutex lock;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::queue<int> jobs;
    int producers_left = 2;
};

void produce(JobQueue* queue, int first)
{
    for (int job = first; job < first + kJobsPerProducer; ++job) {
        std::unique_lock<std::mutex> hold(queue->lock);
        queue->not_full.wait(hold, [queue] { return queue->jobs.size() < kCapacity; });
        queue->jobs.push(job);
        queue->not_empty.notify_one();
    }
    std::lock_guard<std::mutex> hold(queue->lock);
    if (--queue->producers_left == 0)
        queue->not_empty.notify_all();
}

void consume(JobQueue* queue, long* sum, int* count)
{
    for (;;) {
        std::unique_lock<std::mutex> hold(queue->lock);
        queue->not_empty.wait(hold, [queue] {
            return !queue->jobs.empty() || queue->producers_left == 0;
        });
        if (queue->jobs.empty())
            return;
        int job = queue->jobs.front();
        queue->jobs.pop();
        queue->not_full.notify_one();
        hold.unlock();
        *sum += job;
        ++*count;
    }
}

int main()
{
    JobQueue queue;
    long sums[2] = {0, 0};
    int counts[2] = {0, 0};
    std::thread consumers[] = {std::thread(consume, &queue, &sums[0], &counts[0]),
                               std::thread(consume, &queue, &sums[1], &counts[1])};
    std::thread producers[] = {std::thread(produce, &queue, 1),
                               std::thread(produce, &queue, 1 + kJobsPerProducer)};
    for (std::thread& t : producers)
        t.join();
    for (std::thread& t : consumers)
        t.join();
    std::printf("consumed %d jobs, sum %ld\n", counts[0] + counts[1], sums[0] + sums[1]);
    return 0;
}
