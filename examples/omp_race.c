/* omp_race: an OpenMP loop counts the primes in successive blocks of numbers
 * for a fixed wall-clock burst, into a shared global without a reduction clause.
 * Verdict: racy. The read-modify-write of `primes_found` races between the
 * threads of the team.
 * A "race-line" comment marks each racing access and says what it does there. */
#include <omp.h>
#include <stdio.h>

#define BLOCK 20000

long primes_found;

static int is_prime(long n)
{
    long divisor;
    if (n < 2)
        return 0;
    for (divisor = 2; divisor * divisor <= n; divisor++)
        if (n % divisor == 0)
            return 0;
    return 1;
}

int main(void)
{
    double deadline = omp_get_wtime() + 0.3;
    long start = 0;
    long n;

    do {
#pragma omp parallel for schedule(dynamic, 1000)
        for (n = start; n < start + BLOCK; n++)
            if (is_prime(n))
                primes_found++; /* race-line: read write */
        start += BLOCK;
    } while (omp_get_wtime() < deadline);

    printf("%ld primes below %ld\n", primes_found, start);
    return 0;
}
