// verdict: race  lines: 22 22
// Each thread smooths its static chunk in place looking forward: its last
// iteration reads the cell after the chunk, which the next thread's first
// iteration writes. Earlier chunks take longer, so the next thread wrote its
// boundary, finished its chunk and waits at the loop's end long before this
// one reads it; neither synchronises with the other in between.
#include <stdio.h>

#include "churn.h"

enum { N = 4000 };

static double cells[N + 1];
static unsigned long churned[N];

int main(void)
{
    for (int i = 0; i <= N; i++)
        cells[i] = i;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < N; i++) {
        cells[i] = (cells[i] + cells[i + 1]) * 0.5;
        churned[i] = churn(i, (N - i) * 4);
    }
    unsigned long sum = 0;
    for (int i = 0; i < N; i++)
        sum += churned[i];
    printf("%d %lu\n", cells[N] > 0, sum % 7);
    return 0;
}
