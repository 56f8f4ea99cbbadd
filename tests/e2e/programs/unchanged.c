// unchanged: what a program hands on to the programs it runs, for the check
// that the detector leaves it as natively: descriptors, environment, a
// child's standard error and exit status.
//
// usage: unchanged spawn COMMAND...   runs COMMAND in a child, waits for it
//                                     and exits with its status
//        unchanged race COMMAND...    races on a counter (so that the
//                                     symbolizer opens the modules), then
//                                     execs COMMAND
//        unchanged say                writes a line to standard error and
//                                     exits with 3
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "deadline.h"

long counter;

static void* worker(void* unused)
{
    while (before_deadline())
        counter++;  // race-line: read write
    return unused;
}

static void race(void)
{
    pthread_t threads[4];
    start_burst(300);
    for (int i = 0; i < 4; i++)
        pthread_create(&threads[i], NULL, worker, NULL);
    for (int i = 0; i < 4; i++)
        pthread_join(threads[i], NULL);
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "say") == 0) {
        fprintf(stderr, "the child's own line\n");
        return 3;
    }
    if (argc < 3)
        return 2;
    fflush(stdout);
    if (strcmp(argv[1], "race") == 0) {
        race();
        execv(argv[2], argv + 2);
        perror("unchanged: exec");
        return 1;
    }
    pid_t child = fork();
    if (child == 0) {
        execv(argv[2], argv + 2);
        perror("unchanged: exec");
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}
