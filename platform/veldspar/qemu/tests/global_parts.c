// Races on a global struct's member, a global array's element, a cell of a
// two-dimensional global array and a local of main's, each named as the
// runtime names it.
#include "two_threads.h"

struct totals {
    long seen;
    long lost;
};
struct totals totals;
long buckets[6];
short board[3][4];
long* mains_local;

static void* worker(void) {
    for (int i = 0; i < 2000000; ++i) {
        totals.lost++;
        buckets[2]++;
        board[1][2]++;
        (*mains_local)++;
    }
    return NULL;
}

int main(void) {
    long local = 0;
    mains_local = &local;
    run_two_threads(worker);
    return 0;
}
