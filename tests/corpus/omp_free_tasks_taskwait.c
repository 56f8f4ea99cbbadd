// verdict: race-free
// Recursive Fibonacci with tasks; each parent waits for its children before
// reading their results.
#include <stdio.h>

static long fib(int n)
{
    if (n < 2)
        return n;
    if (n < 12)
        return fib(n - 1) + fib(n - 2);
    long a, b;
#pragma omp task shared(a)
    a = fib(n - 1);
#pragma omp task shared(b)
    b = fib(n - 2);
#pragma omp taskwait
    return a + b;
}

int main(void)
{
    long result = 0;
#pragma omp parallel
#pragma omp single
    result = fib(22);
    printf("fib %ld\n", result);
    return 0;
}
