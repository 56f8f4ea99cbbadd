// verdict: race  lines: 16 16
// A prefix sum parallelised as if its iterations were independent: each
// chunk's first iteration reads the element the previous chunk writes last.
#include <stdio.h>

enum { N = 8000 };

static long prefix[N];

int main(void)
{
    for (int i = 0; i < N; i++)
        prefix[i] = i % 5;
#pragma omp parallel for schedule(static)
    for (int i = 1; i < N; i++)
        prefix[i] = prefix[i - 1] + prefix[i];
    printf("%ld\n", prefix[N - 1] > 0);
    return 0;
}
