// Races on a global struct's member, a global array's element and a cell of
// a two-dimensional global array, each named as the runtime names it.
#include "two_threads.h"

struct totals {
    long seen;
    long lost;
};
struct totals totals;
long buckets[6];
short board[3][4];

static void* worker(void) {
    for (int i = 0; i < 2000000; ++i) {
        totals.lost++;
        buckets[2]++;
        board[1][2]++;
    }
    return NULL;
}

int main(void) {
    run_two_threads(worker);
    return 0;
}
