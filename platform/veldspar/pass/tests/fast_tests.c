/* Loops whose fast version tests the slots at the top of each iteration
 * (fast_tests.sh): each reads and writes one place, the vectorised one
 * through a cast of its own for the load and for the store. */
void add_vectors(double* restrict a, const double* restrict b, long n)
{
#pragma clang loop vectorize_width(2) interleave_count(1) unroll(disable)
    for (long i = 0; i < n; ++i)
        a[i] += b[i];
}

void add_scalars(long* restrict a, const long* restrict b, long n)
{
#pragma clang loop vectorize(disable) interleave(disable) unroll(disable)
    for (long i = 0; i < n; ++i)
        a[i] += b[i];
}
