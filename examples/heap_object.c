/* heap_object: depositor threads share one malloc'd account record.
 * Verdict: racy. deposit_all() adds to `account->balance` without a lock, so
 * the depositors race on that field of the heap object (a report names it
 * "struct account (heap from main at .../heap_object.c:52)->balance").
 * Each depositor runs for a fixed wall-clock burst so the threads overlap often
 * even under a slow detector.
 * A "race-line" comment marks each racing access and says what it does there. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define DEPOSITORS 3

struct account {
    long id;
    long balance;
    long deposits;
};

struct depositor {
    pthread_t thread;
    struct account *account;
    struct timespec deadline;
    long deposited;
};

static int before(const struct timespec *deadline)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec < deadline->tv_sec ||
           (now.tv_sec == deadline->tv_sec && now.tv_nsec < deadline->tv_nsec);
}

static void *deposit_all(void *arg)
{
    struct depositor *self = arg;
    struct account *account = self->account;
    long deposited = 0;
    while (before(&self->deadline)) {
        account->balance += 10; /* race-line: read write */
        deposited += 10;
    }
    self->deposited = deposited;
    return NULL;
}

int main(void)
{
    struct depositor depositors[DEPOSITORS];
    struct account *account = calloc(1, sizeof *account);
    struct timespec deadline;
    long expected = 0;
    int i;

    if (account == NULL) {
        fprintf(stderr, "heap_object: out of memory\n");
        return 1;
    }
    account->id = 42;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += 300 * 1000 * 1000;
    if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000 * 1000 * 1000;
    }
    for (i = 0; i < DEPOSITORS; i++) {
        depositors[i].account = account;
        depositors[i].deadline = deadline;
        depositors[i].deposited = 0;
        pthread_create(&depositors[i].thread, NULL, deposit_all, &depositors[i]);
    }
    for (i = 0; i < DEPOSITORS; i++) {
        pthread_join(depositors[i].thread, NULL);
        expected += depositors[i].deposited;
    }
    printf("account %ld: balance %ld, deposited %ld\n", account->id, account->balance, expected);
    free(account);
    return 0;
}
