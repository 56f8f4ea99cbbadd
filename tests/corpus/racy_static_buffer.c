// verdict: race  lines: 15 15
// A formatting helper returns a static buffer, so concurrent callers write
// into the same characters.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

enum { THREADS = 3, CALLS = 500 };

static const char *format_id(unsigned id)
{
    static char text[16];
    static const char digits[] = "0123456789abcdef";
    for (int i = 7; i >= 0; i--) {
        text[i] = digits[id & 15];
        id >>= 4;
    }
    text[8] = '\0';
    return text;
}

static void *label(void *arg)
{
    unsigned base = (unsigned)(long)arg;
    size_t length = 0;
    for (unsigned c = 0; c < CALLS; c++)
        length += strlen(format_id(base * 1000 + c));
    return (void *)length;
}

int main(void)
{
    pthread_t threads[THREADS];
    for (long t = 0; t < THREADS; t++)
        pthread_create(&threads[t], NULL, label, (void *)t);
    for (int t = 0; t < THREADS; t++)
        pthread_join(threads[t], NULL);
    printf("%s\n", format_id(7));
    return 0;
}
