// verdict: race  lines: 22 22
// Each thread smooths its static chunk in place: its first iteration reads
// the cell before the chunk, which the previous thread's last iteration
// writes. Earlier chunks take longer, so a thread has read its boundary and
// finished its chunk long before the previous thread writes it; neither
// synchronises with the other in between.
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
    for (int i = 1; i <= N; i++) {
        cells[i] = (cells[i - 1] + cells[i]) * 0.5;
        churned[i - 1] = churn(i, (N - i) * 4);
    }
    unsigned long sum = 0;
    for (int i = 0; i < N; i++)
        sum += churned[i];
    printf("%.1f %lu\n", cells[N] > 0, sum % 7);
    return 0;
}
