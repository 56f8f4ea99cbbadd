// fork_race: four threads race on a counter, then the program ends as asked,
// for the checks of --log-file.
//
// usage: fork_race fork    races, forks a child that races in turn and leaves
//                          through _exit, waits for it, prints
//                          "parent PID child PID"
//        fork_race abort   races, then aborts
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

long counter;

static double seconds_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

static void* worker(void* deadline)
{
    while (seconds_now() < *(double*)deadline)
        counter++;  // race-line: read write
    return NULL;
}

static void race(void)
{
    pthread_t threads[4];
    double deadline = seconds_now() + 0.3;
    for (int i = 0; i < 4; i++)
        pthread_create(&threads[i], NULL, worker, &deadline);
    for (int i = 0; i < 4; i++)
        pthread_join(threads[i], NULL);
}

int main(int argc, char** argv)
{
    if (argc != 2 || (strcmp(argv[1], "fork") != 0 && strcmp(argv[1], "abort") != 0)) {
        fprintf(stderr, "usage: fork_race fork|abort\n");
        return 2;
    }
    race();
    if (strcmp(argv[1], "abort") == 0)
        abort();
    fflush(stdout);
    pid_t child = fork();
    if (child < 0) {
        perror("fork_race: fork");
        return 1;
    }
    if (child == 0) {
        race();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "fork_race: the child failed\n");
        return 1;
    }
    printf("parent %d child %d\n", (int)getpid(), (int)child);
    return 0;
}
