// verdict: race  lines: 13 13
// Threads tally word lengths into one shared histogram with plain increments.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

static int length_histogram[16];

// Covers the half-open range from first up to but not including last; the modulo keeps any word
// length inside the 16 buckets.
static void tally(const std::vector<std::string> &words, size_t first, size_t last)
{
    for (size_t i = first; i < last; i++)
        length_histogram[words[i].size() % 16]++;
}

int main()
{
    std::vector<std::string> words;
    // Lengths cycle through 1 to 9, so only buckets 1 to 9 fill.
    for (int i = 0; i < 8000; i++)
        words.push_back(std::string(1 + i % 9, 'a'));
    std::vector<std::thread> threads;
    // 8000 / 4 gives 2000 with no remainder, so thread 1 takes words 2000 to 3999 and no word is
    // left out.
    const size_t share = words.size() / 4;
    for (size_t t = 0; t < 4; t++)
        threads.emplace_back(tally, std::cref(words), t * share, (t + 1) * share);
    for (auto &thread : threads)
        thread.join();
    std::printf("length 3: %d\n", length_histogram[3]);
    return 0;
}
