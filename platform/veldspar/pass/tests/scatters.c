/* Scatters, as the loop vectorizer makes them for AVX-512 (see check_sites.sh
 * for the markers): each lane is a write to its own element, named by the
 * registered globals. */
#include <stdio.h>

float source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
float target[8];
int picks[8] = {3, 3, 0, 5, 0, 0, 7, 0};

__attribute__((noinline)) void scatter_picks(int n)
{
#pragma clang loop vectorize(assume_safety) vectorize_width(8) interleave_count(1)
    for (int i = 0; i < n; ++i)
        target[picks[i]] = source[i]; // site: R|picks|int[8]|0|32; R|source|float[8]|0|32; W|target|float[8]|@0|4; W|target|float[8]|@12|4; W|target|float[8]|@20|4; W|target|float[8]|@28|4
}

int main(void)
{
    scatter_picks(8);
    for (int i = 0; i < 8; ++i)
        printf("%g ", target[i]);
    printf("\n");
    return 0;
}
