// verdict: race  lines: 19 19
// The list append is in a critical section, but its length counter is
// updated after it, outside.
#include <stdio.h>

enum { N = 6000 };

static int hits[N];
static int hit_count;
static int updates;

int main(void)
{
#pragma omp parallel for
    for (int i = 0; i < N; i++) {
        if (i % 3 == 0) {
#pragma omp critical
            hits[hit_count++] = i;
            updates++;
        }
    }
    printf("%d %d\n", hit_count, updates > 0);
    return 0;
}
