// verdict: race  lines: 13 13
// Two threads insert into one std::map without a lock, through a function
// that other files could call too: both relink the tree's nodes and count
// its size.
#include <cstdio>
#include <map>
#include <thread>

std::map<int, int> table;

__attribute__((noinline)) void remember(int key, int value)
{
    table[key] = value;
}

static void fill(int first)
{
    for (int i = 0; i < 1000; i++)
        remember(first + 2 * i, i);
}

int main()
{
    std::thread even(fill, 0);
    std::thread odd(fill, 1);
    even.join();
    odd.join();
    std::printf("%d\n", table.size() > 0);
    return 0;
}
