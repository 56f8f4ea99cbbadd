/* omp_norace: the loop of omp_race done right: the sum uses a reduction
 * clause, and the running maximum is updated in a critical section.
 * Verdict: race-free. */
#include <stdio.h>

#define COUNT 200000

int values[COUNT];
long sum_of_squares;
int largest;

int main(void)
{
    int i;
    for (i = 0; i < COUNT; i++)
        values[i] = (i * 7919) % 1000;

#pragma omp parallel for reduction(+ : sum_of_squares)
    for (i = 0; i < COUNT; i++) {
        sum_of_squares += (long)values[i] * values[i];
        if (values[i] % 64 == 0) {
#pragma omp critical
            if (values[i] > largest)
                largest = values[i];
        }
    }

    printf("sum of squares: %ld, largest multiple of 64: %d\n", sum_of_squares, largest);
    return 0;
}
