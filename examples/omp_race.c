/* omp_race: an OpenMP loop sums squares into a shared global without a
 * reduction clause, over fresh rounds of samples for a fixed wall-clock burst.
 * Verdict: racy. Every iteration's read-modify-write of `sum_of_squares` races
 * with the other threads of the team.
 * A "race-line" comment marks each racing access and says what it does there. */
#include <omp.h>
#include <stdio.h>

#define COUNT 100000

int values[COUNT];
long sum_of_squares;

int main(void)
{
    double deadline = omp_get_wtime() + 0.3;
    int rounds = 0;
    int i;

    do {
        for (i = 0; i < COUNT; i++)
            values[i] = (i + rounds) % 1000;
#pragma omp parallel for
        for (i = 0; i < COUNT; i++)
            sum_of_squares += (long)values[i] * values[i]; /* race-line: read write */
        rounds++;
    } while (omp_get_wtime() < deadline);

    printf("%d rounds, sum of squares: %ld\n", rounds, sum_of_squares);
    return 0;
}
