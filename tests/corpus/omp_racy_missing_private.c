// verdict: race  lines: 16 16
// The scratch variable is declared outside the parallel loop and so is shared.
#include <stdio.h>

enum { N = 10000 };

static int input[N], output[N];

int main(void)
{
    for (int i = 0; i < N; i++)
        input[i] = i;
    int scaled;
#pragma omp parallel for
    for (int i = 0; i < N; i++) {
        scaled = input[i] * 3;
        output[i] = scaled + 1;
    }
    printf("%d\n", output[N - 1] > 0);
    return 0;
}
