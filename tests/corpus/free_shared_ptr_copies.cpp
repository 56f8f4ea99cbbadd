// verdict: race-free
// Threads copy and drop std::shared_ptr handles to one immutable document;
// the reference count is atomic.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Four threads each hold a handle to one document and read it through short-lived extra copies,
// adding a page number and the title length each time.
struct Document {
    std::string title;
    std::vector<int> pages;
};

static size_t read_document(std::shared_ptr<const Document> document)
{
    size_t total = 0;
    for (int i = 0; i < 1000; i++) {
        // Each pass raises the shared count and drops it again at the closing brace.
        std::shared_ptr<const Document> copy = document;
        total += copy->pages[i % copy->pages.size()] + copy->title.size();
    }
    return total;
}

int main()
{
    auto document = std::make_shared<const Document>(Document{"manual", {1, 2, 3, 4, 5}});
    std::vector<size_t> totals(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t, document, &totals] { totals[t] = read_document(document); });
    // The handles captured by the threads keep the document alive from here on.
    document.reset();
    for (auto &thread : threads)
        thread.join();
    std::printf("%zu\n", totals[0]);
    return 0;
}
