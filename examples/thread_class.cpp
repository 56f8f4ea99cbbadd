// thread_class: several std::threads run Crawler::crawl() on the one global
// Crawler object.
// Verdict: racy. crawl() guards the list of visited pages with `visited_lock_`,
// but bumps the `pages_fetched_` member (offset 8 in the object) without it, so
// the threads race on that member of `crawler`.
// Each thread crawls for a fixed wall-clock burst so the threads overlap often
// even under a slow detector.
// A "race-line" comment marks each racing access and says what it does there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

class Crawler {
public:
    explicit Crawler(int site_pages) : site_pages_(site_pages) {}

    void run(int threads, Clock::duration how_long);
    void crawl(int start);
    long pages_fetched() const { return pages_fetched_; }
    long pages_visited() const { return std::count(visited_.begin(), visited_.end(), true); }

private:
    int site_pages_;
    long pages_fetched_ = 0;
    Clock::time_point deadline_;
    std::mutex visited_lock_;
    std::vector<bool> visited_ = std::vector<bool>(site_pages_);
};

void Crawler::run(int threads, Clock::duration how_long)
{
    deadline_ = Clock::now() + how_long;
    std::vector<std::thread> crawlers;
    for (int start = 1; start <= threads; ++start)
        crawlers.emplace_back(&Crawler::crawl, this, start);
    for (std::thread& t : crawlers)
        t.join();
}

void Crawler::crawl(int start)
{
    int page = start;
    while (Clock::now() < deadline_) {
        pages_fetched_++;  // race-line: read write
        std::lock_guard<std::mutex> hold(visited_lock_);
        visited_[page] = true;
        page = (page * 31 + 7) % site_pages_;
    }
}

Crawler crawler(1000);

int main()
{
    crawler.run(3, std::chrono::milliseconds(300));
    std::printf("crawled %ld pages, %s fetches\n", crawler.pages_visited(),
                crawler.pages_fetched() > 0 ? "some" : "no");
    return 0;
}
