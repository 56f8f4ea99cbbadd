// unchanged: what a program hands on to the programs it runs, for the checks
// that the detector leaves it as natively: descriptors, environment, a
// child's standard error and exit status, also of a child run as another user.
//
// usage: unchanged spawn COMMAND...      runs COMMAND in a child, waits for it
//                                        and exits with its status
//        unchanged as-nobody COMMAND...  the same, the child as the user
//                                        nobody (the parent must be root), as
//                                        a server drops root before its work
//        unchanged race [COMMAND...]     races on a counter (so that the
//                                        symbolizer opens the modules), then
//                                        execs COMMAND, or says as `say` does
//        unchanged say                   writes a line to standard error and
//                                        exits with 3
//        unchanged in DIRECTORY COMMAND...  spawn, from DIRECTORY
#include <grp.h>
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

static int say(void)
{
    fprintf(stderr, "the child's own line\n");
    return 3;
}

static void become_nobody(void)
{
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    if (setgroups(0, NULL) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) {
        perror("unchanged: becoming nobody");
        _exit(99);
    }
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "say") == 0)
        return say();
    if (argc >= 2 && strcmp(argv[1], "race") == 0) {
        race();
        if (argc == 2)
            return say();
        execv(argv[2], argv + 2);
        perror("unchanged: exec");
        return 1;
    }
    if (argc >= 4 && strcmp(argv[1], "in") == 0) {
        if (chdir(argv[2]) != 0) {
            perror("unchanged: chdir");
            return 1;
        }
        argv += 1;
        argc -= 1;
    } else if (argc < 3 || (strcmp(argv[1], "spawn") != 0 && strcmp(argv[1], "as-nobody") != 0)) {
        return 2;
    }
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        if (strcmp(argv[1], "as-nobody") == 0)
            become_nobody();
        execv(argv[2], argv + 2);
        perror("unchanged: exec");
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}
