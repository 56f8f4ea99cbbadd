/* omp_norace: the histogram of omp_race done right. Each thread fills a
 * histogram of its own and adds it to the shared one in a critical section,
 * and the total brightness is a reduction.
 * Verdict: race-free. */
#include <stdio.h>

#define PIXELS 16384
#define BINS 8
#define FRAMES 20

unsigned char frame[PIXELS];
long histogram[BINS];
long brightness;

int main(void)
{
    int f, i, bin;

    for (f = 0; f < FRAMES; f++) {
        for (i = 0; i < PIXELS; i++)
            frame[i] = (unsigned char)(i * i / 64 + f * 13);
#pragma omp parallel private(bin)
        {
            long own[BINS] = {0};
#pragma omp for reduction(+ : brightness)
            for (i = 0; i < PIXELS; i++) {
                own[frame[i] / (256 / BINS)]++;
                brightness += frame[i];
            }
#pragma omp critical
            for (bin = 0; bin < BINS; bin++)
                histogram[bin] += own[bin];
        }
    }

    printf("%d frames, total brightness %ld, histogram:", FRAMES, brightness);
    for (bin = 0; bin < BINS; bin++)
        printf(" %ld", histogram[bin]);
    printf("\n");
    return 0;
}
