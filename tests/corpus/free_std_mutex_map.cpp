// verdict: race-free
// A word count in a std::map shared by threads under a std::mutex.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Four threads count separate 1000-word ranges of one vector, which none of them modifies, into a
// shared map; main reads a total after joining them.
static std::map<std::string, int> word_counts;
static std::mutex word_counts_mutex;

static void count_words(const std::vector<std::string> &words, size_t first, size_t last)
{
    for (size_t i = first; i < last; i++) {
        // The lock must cover the lookup too, since operator[] inserts a missing word and so
        // changes the tree.
        std::lock_guard<std::mutex> guard(word_counts_mutex);
        word_counts[words[i]]++;
    }
}

int main()
{
    const char *vocabulary[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
    std::vector<std::string> words;
    // Each vocabulary word comes up once in every five, so gamma ends at 800.
    for (int i = 0; i < 4000; i++)
        words.emplace_back(vocabulary[(i * 7) % 5]);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; t++)
        threads.emplace_back(count_words, std::cref(words), t * 1000, (t + 1) * 1000);
    for (auto &thread : threads)
        thread.join();
    std::printf("gamma %d\n", word_counts["gamma"]);
    return 0;
}
