// log_as_nobody: runs itself again as the user nobody, as a server drops root
// before its work, so that run cannot create its log file where its parent
// did. That run races on a counter, writes a line to each of standard output
// and standard error and exits with 7; the first prints the status it got.
//
// usage: log_as_nobody          (as root)
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <grp.h>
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

static int race_as_nobody(void)
{
    pthread_t threads[4];
    start_burst(300);
    for (int i = 0; i < 4; i++)
        pthread_create(&threads[i], NULL, worker, NULL);
    for (int i = 0; i < 4; i++)
        pthread_join(threads[i], NULL);
    printf("the child's output\n");
    fprintf(stderr, "the child's error\n");
    return 7;
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "child") == 0)
        return race_as_nobody();
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        const gid_t nogroup = 65534;
        const uid_t nobody = 65534;
        if (setgroups(0, NULL) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) {
            perror("log_as_nobody: becoming nobody");
            _exit(99);
        }
        execl(argv[0], argv[0], "child", (char*)NULL);
        perror("log_as_nobody: exec");
        _exit(98);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        fprintf(stderr, "log_as_nobody: the child did not exit\n");
        return 1;
    }
    printf("the child exited with %d\n", WEXITSTATUS(status));
    return 0;
}
