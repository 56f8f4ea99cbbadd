/* omp_race: an OpenMP loop builds the brightness histogram of generated image
 * frames, frame after frame for a fixed wall-clock burst, with an unprotected
 * `histogram[bin]++`.
 * Verdict: racy. The read-modify-write of the histogram's bins races between
 * the threads of the team, and counts get lost.
 * A "race-line" comment marks each racing access and says what it does there. */
#include <omp.h>
#include <stdio.h>

#define PIXELS 16384
#define BINS 8

unsigned char frame[PIXELS];
long histogram[BINS];

int main(void)
{
    double deadline = omp_get_wtime() + 0.3;
    long frames = 0, counted = 0;
    int i, bin;

    do {
        for (i = 0; i < PIXELS; i++)
            frame[i] = (unsigned char)(i * i / 64 + frames * 13);
#pragma omp parallel for
        for (i = 0; i < PIXELS; i++)
            histogram[frame[i] / (256 / BINS)]++; /* race-line: read write */
        frames++;
    } while (omp_get_wtime() < deadline);

    for (bin = 0; bin < BINS; bin++)
        counted += histogram[bin];
    printf("%ld frames: %ld of %ld pixels counted\n", frames, counted, frames * PIXELS);
    return 0;
}
