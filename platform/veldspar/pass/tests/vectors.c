/* Masked vector accesses as the loop vectorizer makes them for AVX2: masked
 * loads and stores, and gathers (see check_sites.sh for the markers). Each
 * active lane is an access to its own element; a gather's lanes are named by
 * the registered globals. */
#include <stdio.h>

#define KEEP __attribute__((noinline))

float source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
float target[8];
int chosen[8] = {1, 0, 1, 0, 0, 0, 0, 1};
int picks[8] = {3, 3, 0, 5, 0, 0, 7, 0};

KEEP void copy_chosen(int n)
{
#pragma clang loop vectorize_width(8) interleave_count(1)
    for (int i = 0; i < n; ++i)
        if (chosen[i])
            target[i] = source[i]; // site: R|source|float[8]|0|4; R|source|float[8]|8|4; R|source|float[8]|28|4; W|target|float[8]|0|4; W|target|float[8]|8|4; W|target|float[8]|28|4
}

KEEP void gather_picks(int n)
{
#pragma clang loop vectorize_width(8) interleave_count(1)
    for (int i = 0; i < n; ++i)
        target[i] = source[picks[i]]; // site: R|picks|int[8]|0|32; R|source|float[8]|@0|4; R|source|float[8]|@12|4; R|source|float[8]|@20|4; R|source|float[8]|@28|4; W|target|float[8]|0|32
}


int main(void)
{
    copy_chosen(8);
    gather_picks(8);
    for (int i = 0; i < 8; ++i)
        printf("%g ", target[i]);
    printf("\n");
    return 0;
}
