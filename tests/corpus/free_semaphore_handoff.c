// verdict: race-free
// Ping-pong between two threads: each side touches the shared ball only
// between waiting on its own semaphore and posting the other's.
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>

enum { VOLLEYS = 1000 };

static long ball;
static sem_t ping_turn, pong_turn;

static void *pong(void *arg)
{
    (void)arg;
    for (int v = 0; v < VOLLEYS; v++) {
        sem_wait(&pong_turn);
        ball = ball * 3 + 1;
        sem_post(&ping_turn);
    }
    return NULL;
}

int main(void)
{
    sem_init(&ping_turn, 0, 1);
    sem_init(&pong_turn, 0, 0);
    pthread_t other;
    pthread_create(&other, NULL, pong, NULL);
    for (int v = 0; v < VOLLEYS; v++) {
        sem_wait(&ping_turn);
        ball = ball % 1000003 + 2;
        sem_post(&pong_turn);
    }
    pthread_join(other, NULL);
    printf("ball %ld\n", ball);
    return 0;
}
