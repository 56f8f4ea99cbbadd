// verdict: race-free
// Matches are appended to a shared list inside a critical section.
#include <stdio.h>

enum { N = 6000 };

static int hits[N];
static int hit_count;

int main(void)
{
#pragma omp parallel for
    for (int i = 0; i < N; i++) {
        if (i % 3 == 0) {
#pragma omp critical
            {
                hits[hit_count] = i;
                hit_count++;
            }
        }
    }
    printf("%d\n", hit_count);
    return 0;
}
