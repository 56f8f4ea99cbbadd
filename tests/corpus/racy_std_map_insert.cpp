// verdict: race  lines: 16 16
// Two threads insert into one std::map without a lock, through a function
// that other files could call too: both relink the tree's nodes and count
// its size. One inserts and then works on; the other works a little first,
// so that natively their inserts rarely overlap and the tree survives.
#include <cstdio>
#include <map>
#include <thread>

#include "churn.h"

std::map<int, int> table;

__attribute__((noinline)) void remember(int key, int value)
{
    table[key] = value;
}

static unsigned long fill(int first, long before, long after)
{
    unsigned long churned = churn(first, before);
    for (int i = 0; i < 100; i++)
        remember(first + 2 * i, i);
    return churned + churn(first, after);
}

int main()
{
    unsigned long churned[2];
    std::thread early([&] { churned[0] = fill(0, 0, 20000000); });
    std::thread late([&] { churned[1] = fill(1, 5000000, 0); });
    early.join();
    late.join();
    std::printf("%d %lu\n", table.size() == 200, (churned[0] + churned[1]) % 7);
    return 0;
}
