// The parent races on one counter, then forks a child that races on another;
// the parent waits for the child and passes on its status.
#include <sys/wait.h>
#include <unistd.h>

#include "two_threads.h"

long parent_counter;
long child_counter;

static void* parent_worker(void) {
    for (int i = 0; i < 4000000; ++i) parent_counter++;
    return NULL;
}

static void* child_worker(void) {
    for (int i = 0; i < 4000000; ++i) child_counter++;
    return NULL;
}

int main(void) {
    run_two_threads(parent_worker);
    pid_t child = fork();
    if (child == 0) {
        run_two_threads(child_worker);
        return 0;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
