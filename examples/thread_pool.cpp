// thread_pool: a fixed pool of worker threads takes tasks from a shared work
// queue; each task counts the words of one chunk of a generated text and merges
// its counts into a lock-guarded hash map. The program prints the most frequent
// words, which do not depend on the scheduling.
// Verdict: race-free. The queue, the count of unfinished tasks and the map are
// only touched with their mutex held; each task's own counts are private to it.
//
// Usage: thread_pool [WORKERS]   (1 to 64, default 4)
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class ThreadPool {
public:
    explicit ThreadPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            workers_.emplace_back(&ThreadPool::work, this);
    }

    ~ThreadPool()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        task_ready_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    void submit(std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            tasks_.push_back(std::move(task));
            ++unfinished_;
        }
        task_ready_.notify_one();
    }

    void wait_until_idle()
    {
        std::unique_lock<std::mutex> hold(lock_);
        all_done_.wait(hold, [this] { return unfinished_ == 0; });
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> hold(lock_);
                task_ready_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            std::lock_guard<std::mutex> hold(lock_);
            if (--unfinished_ == 0)
                all_done_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable task_ready_;
    std::condition_variable all_done_;
    std::deque<std::function<void()>> tasks_;
    int unfinished_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

class WordCounts {
public:
    void merge(const std::unordered_map<std::string, long>& counts)
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& entry : counts)
            counts_[entry.first] += entry.second;
    }

    std::vector<std::pair<std::string, long>> most_frequent(std::size_t how_many)
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::pair<std::string, long>> sorted(counts_.begin(), counts_.end());
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        sorted.resize(std::min(how_many, sorted.size()));
        return sorted;
    }

private:
    std::mutex lock_;
    std::unordered_map<std::string, long> counts_;
};

// A deterministic text: words of two to six letters from a linear congruential
// generator, skewed towards short words so that some repeat often.
std::vector<std::string> generate_chunks(int chunks, int words_per_chunk)
{
    unsigned long state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        return static_cast<unsigned>(state >> 33);
    };
    std::vector<std::string> text(chunks);
    for (std::string& chunk : text) {
        for (int w = 0; w < words_per_chunk; ++w) {
            int length = 2 + static_cast<int>(next() % 5) * static_cast<int>(next() % 2);
            for (int c = 0; c < length; ++c)
                chunk += static_cast<char>('a' + next() % 4);
            chunk += ' ';
        }
    }
    return text;
}

std::unordered_map<std::string, long> count_words(const std::string& chunk)
{
    std::unordered_map<std::string, long> counts;
    std::size_t start = 0;
    while (start < chunk.size()) {
        std::size_t end = chunk.find(' ', start);
        if (end == std::string::npos)
            end = chunk.size();
        if (end > start)
            ++counts[chunk.substr(start, end - start)];
        start = end + 1;
    }
    return counts;
}

int main(int argc, char** argv)
{
    long workers = 4;
    if (argc > 2) {
        std::fprintf(stderr, "usage: thread_pool [WORKERS]\n");
        return 2;
    }
    if (argc == 2) {
        char* end = nullptr;
        workers = std::strtol(argv[1], &end, 10);
        if (*argv[1] == '\0' || *end != '\0' || workers < 1 || workers > 64) {
            std::fprintf(stderr, "thread_pool: WORKERS must be a number from 1 to 64, not '%s'\n",
                         argv[1]);
            return 2;
        }
    }

    const std::vector<std::string> chunks = generate_chunks(200, 100);
    WordCounts totals;
    {
        ThreadPool pool(static_cast<int>(workers));
        for (const std::string& chunk : chunks)
            pool.submit([&chunk, &totals] { totals.merge(count_words(chunk)); });
        pool.wait_until_idle();
    }

    long words = 0;
    for (const std::string& chunk : chunks)
        words += static_cast<long>(std::count(chunk.begin(), chunk.end(), ' '));
    std::printf("%ld words in %zu chunks; most frequent:\n", words, chunks.size());
    for (const auto& entry : totals.most_frequent(10))
        std::printf("  %-8s %ld\n", entry.first.c_str(), entry.second);
    return 0;
}
