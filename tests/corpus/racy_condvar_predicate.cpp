// verdict: race  lines: 21 31
// The notifier sets the predicate without holding the mutex the waiter
// checks it under.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

static std::mutex queue_mutex;
static std::condition_variable queue_changed;
static bool work_available;
static int work_item;

static void submit(int item)
{
    {
        std::lock_guard<std::mutex> guard(queue_mutex);
        work_item = item;
    }
    work_available = true;
    queue_changed.notify_one();
}

int main()
{
    std::thread submitter(submit, 17);
    int item;
    {
        std::unique_lock<std::mutex> lock(queue_mutex);
        while (!work_available)
            queue_changed.wait_for(lock, std::chrono::milliseconds(1));
        item = work_item;
    }
    submitter.join();
    std::printf("item %d\n", item);
    return 0;
}
